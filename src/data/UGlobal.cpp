/*
 * Gives the program its message boxes, its handling of database errors and its small date, number
 * and condition helpers. Boxes and questions go through ShowMessageBox to the installed handler,
 * or to a fallback on standard error; the input dialogs ask that handler directly. Database errors
 * go through HandleDatabaseError, which may probe the registered database, end the application or
 * show the text DatabaseErrorText builds. The handler, the probed database and the closing flag
 * are process-wide, so SetLostConnectionDatabase has to run before an error can be judged
 * properly. The remaining helpers keep no state; those that reject their input throw AppError.
 */
#include "data/UGlobal.h"
#include "data/PageCheck.h"

#include "data/Database.h"
#include "data/Dataset.h"
#include "data/sharedTables.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTextStream>

#include <climits>
#include <fcntl.h>
#include <cstdio>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

namespace tolvane {

const char *const kApplicationTitle = "Tolvane";
const char *const kDiscardChangesText = "Record Not Saved.\rDiscard changes?";
const char *const kLostConnectionText = "Program lost connection to database. Program closing.";

namespace {

// Stands in while no handler is installed, so code without a user interface never blocks on a
// question. Passwords are refused too, because the inherited inputPassword forwards to inputText.
class StderrHandler : public MessageHandler {
public:
    int show(const MessageRequest &r) override
    {
        std::fprintf(stderr, "[%s] %s\n", qPrintable(r.title), qPrintable(r.text));
        // Confirm, ConfirmWarning and ConfirmDiscardChanges preselect the refusing button, so an
        // unattended run answers them all with no.
        return r.defaultButton;
    }
    bool inputText(const QString &, const QString &, QString &text) override
    {
        text.clear();
        return false;
    }
};

// The pointers below are only borrowed: nothing here deletes what they point to, so the owner must
// reset them before destroying the object. The flag and pointers have no lock.
StderrHandler g_stderrHandler;
MessageHandler *g_handler = nullptr;
Database *g_lostConDb = nullptr;
bool g_closing = false;

} // namespace

void SetMessageHandler(MessageHandler *handler) { g_handler = handler; }

MessageHandler *CurrentMessageHandler() { return g_handler ? g_handler : &g_stderrHandler; }

// The title and the default button travel with the request, so a handler can answer without
// knowing who asked. The result is whatever button value the handler returns, and callers compare
// it with the one they accept.
int ShowMessageBox(const QString &text, MsgIcon icon, int buttons, int defaultButton)
{
    MessageRequest r;
    r.title = QString::fromLatin1(kApplicationTitle);
    r.text = text;
    r.icon = icon;
    r.buttons = buttons;
    r.defaultButton = defaultButton;
    return CurrentMessageHandler()->show(r);
}

void ShowInformation(const QString &text) { ShowMessageBox(text, MsgIcon::Information, MsgOk, MsgOk); }
void ShowError(const QString &text) { ShowMessageBox(text, MsgIcon::Error, MsgOk, MsgOk); }
void ShowWarning(const QString &text) { ShowMessageBox(text, MsgIcon::Warning, MsgOk, MsgOk); }

// Only the accepting button counts as consent; any other value the handler returns is a no.
bool Confirm(const QString &text, bool okCancel)
{
    if (okCancel)
        return ShowMessageBox(text, MsgIcon::Question, MsgOk | MsgCancel, MsgCancel) == MsgOk;
    return ShowMessageBox(text, MsgIcon::Question, MsgYes | MsgNo, MsgNo) == MsgYes;
}

bool ConfirmWarning(const QString &text)
{
    return ShowMessageBox(text, MsgIcon::Warning, MsgYes | MsgNo, MsgNo) == MsgYes;
}

// The handler edits a copy that starts with the caller's text and is taken over only on OK. On
// Cancel the caller's earlier value is lost, so keep a copy if it is still needed. Unlike
// InputText, nothing is trimmed, since blanks can be part of a password.
bool InputPassword(const QString &caption, const QString &prompt, QString &text)
{
    QString t = text;
    if (CurrentMessageHandler()->inputPassword(caption, prompt, t)) {
        text = t;
        return true;
    }
    text.clear();
    return false;
}

bool InputText(const QString &caption, const QString &prompt, QString &text)
{
    QString t = text;
    if (CurrentMessageHandler()->inputText(caption, prompt, t)) {
        text = t.trimmed();
        return true;
    }
    text.clear();
    return false;
}

// Only Yes lets the proposed action through; None tells the window to stay open with its changes.
CloseAction ConfirmDiscardChanges(CloseAction proposed)
{
    const int r = ShowMessageBox(QString::fromLatin1(kDiscardChangesText), MsgIcon::Question, MsgYes | MsgNo, MsgNo);
    return r == MsgYes ? proposed : CloseAction::None;
}

void RaiseError(const QString &text) { throw AppError(text); }

void SetLostConnectionDatabase(Database *db) { g_lostConDb = db; }
bool ApplicationClosing() { return g_closing; }
void SetApplicationClosing(bool closing) { g_closing = closing; }

namespace {
// Checks the cheap conditions first and then runs a real query, because an open handle alone does
// not prove that the file still answers. With no database registered the result is false, which
// LostConnection treats as a lost connection.
bool connectionAlive()
{
    if (!g_lostConDb || !g_lostConDb->isOpen() || g_lostConDb->fileReplaced())
        return false;
    try {
        Query probe(*g_lostConDb, QStringLiteral(" SELECT * FROM ProvinceState "));
        probe.exec();
        return true;
    } catch (const DbError &e) {
        // A file locked by another copy answered: it is reachable.
        return e.kind() == DbErrorKind::Busy;
    }
}

QString databaseFileName()
{
    return g_lostConDb && !g_lostConDb->filePath().isEmpty() ? QDir::toNativeSeparators(g_lostConDb->filePath())
                                                              : QStringLiteral("the database file");
}
} // namespace

// Kinds with a known cause get a sentence saying what happened and what to do; constraint,
// complexity and other errors keep the engine's own text, or a text with the code when that is
// empty. A prefix test recognises messages already worded for users, so changing those openings in
// the data layer would wrap them in a second explanation.
QString DatabaseErrorText(const DbError &error)
{
    const QString engine = error.message().trimmed();
    // Messages the data layer already wrote for a user stay as they are.
    const bool explained = engine.startsWith(QLatin1String("The folder ")) || engine.startsWith(QLatin1String("The database ")) ||
                           engine.startsWith(QLatin1String("The back-up"));
    switch (error.kind()) {
    case DbErrorKind::Corrupt:
    case DbErrorKind::NotADatabase:
        if (explained)
            return engine;
        // Both values go into one arg call, which fills the places in a single pass; a "%1" inside
        // a file name is therefore not taken for a place to fill.
        return QStringLiteral("The database file %1 is damaged (%2). Nothing more can be saved in it safely: please close "
                              "Tolvane and restore the last back-up of the database.")
            .arg(databaseFileName(), engine);
    case DbErrorKind::ReadOnly:
    case DbErrorKind::CantOpen:
        if (explained)
            return engine;
        if (error.kind() == DbErrorKind::ReadOnly)
            return QStringLiteral("The database cannot be changed: the file %1 or its folder is read-only (%2). Nothing was "
                                  "saved. Ask your IT department for write permission, then try again.")
                .arg(databaseFileName(), engine);
        return QStringLiteral("The database file %1 or its journal cannot be opened (%2). Nothing was saved. Check that the "
                              "folder exists and may be written, then try again.")
            .arg(databaseFileName(), engine);
    case DbErrorKind::DiskFull:
        return QStringLiteral("The disk holding %1 is full: nothing was saved. Free some space on it, then try again.")
            .arg(databaseFileName());
    case DbErrorKind::Busy:
        return QStringLiteral("The database is in use by another program or another copy of Tolvane (%1). Nothing was "
                              "saved; please try again in a moment.")
            .arg(engine);
    case DbErrorKind::IoError:
        return QStringLiteral("The database file %1 could not be read or written (%2). Check the disk or the network "
                              "connection, then try again.")
            .arg(databaseFileName(), engine);
    case DbErrorKind::Unreachable:
        if (explained)
            return engine;
        return QStringLiteral("The database server cannot be reached (%1). Nothing was saved; check the network "
                              "connection, then try again.")
            .arg(engine);
    case DbErrorKind::LogonRefused:
        // The engine's text is left out here, so the user sees the same words whatever the server
        // reported.
        return QStringLiteral("Invalid user name and password");
    case DbErrorKind::Replaced:
        return QStringLiteral("The database file %1 was moved or replaced while Tolvane was running. Nothing was saved: "
                              "please close Tolvane and start it again.")
            .arg(databaseFileName());
    case DbErrorKind::Constraint:
    case DbErrorKind::TooComplex:
    case DbErrorKind::Other:
        break;
    }
    if (engine.isEmpty())
        return QStringLiteral("The database reported an error without a description (code %1).").arg(error.code());
    return engine;
}

// True means the message was shown and the end requested, yet control still returns here, so the
// caller must stop its work itself. The closing flag is set before exit is called, which lets
// ClearTableFilter skip reopening tables while the program winds down.
bool LostConnection()
{
    if (connectionAlive())
        return false;
    ShowError(QString::fromLatin1(kLostConnectionText));
    g_closing = true;
    if (QCoreApplication::instance())
        QCoreApplication::exit(1);
    return true;
}

bool HandleDatabaseError(const DbError &error)
{
    // Only an error that may mean the file is out of reach runs the probe,
    // and only a failed probe ends the program.
    if ((error.isConnectionClass() || error.kind() == DbErrorKind::Replaced) && LostConnection())
        return true;
    // Errors that are not about the state of the file or server appear without the error icon. The
    // result is false here, meaning that the program goes on, not that the operation succeeded.
    const DbErrorKind kind = error.kind();
    if (kind == DbErrorKind::Other || kind == DbErrorKind::Constraint || kind == DbErrorKind::TooComplex)
        ShowMessageBox(DatabaseErrorText(error), MsgIcon::None, MsgOk, MsgOk);
    else
        ShowError(DatabaseErrorText(error));
    return false;
}

QString DamageFoundWhileWorkingText(const QString &filePath, const QString &problem)
{
    return QStringLiteral("The database file %1 is damaged (%2).\r\rTolvane will not write to a damaged file: nothing "
                          "can be added or changed from now on. Incidents can still be looked at, searched and printed. "
                          "Please close Tolvane and restore the last back-up of the database.")
        .arg(QDir::toNativeSeparators(filePath), problem.section('\n', 0, 0));
}

// Opens the file normally, checks the start-up pages and, when they are good, starts the
// background check. On damage the file is closed before the user is asked, and reopened only in
// read-only mode, so no writable connection exists while the question is on screen. True means the
// database is open, perhaps only for reading; callers that write must ask isReadOnly.
bool OpenDatabaseForLogon(Database &db, const QString &filePath, const QString &key)
{
    db.open(filePath, key);
    // What logon and the lists read is checked now; the incidents, analyses
    // and revision rows are checked in the background while the user works,
    // and every write waits for that check.
    const QString check = StartupPageCheck(db);
    if (check == QLatin1String("ok")) {
        BackgroundPageCheck::Start(db, key, [filePath](const QString &problem) {
            QCoreApplication *app = QCoreApplication::instance();
            if (!app)
                return;
            // The text is built before posting and captured by value, so it does not depend on the
            // check's data when the event loop shows it later. Queuing makes the box appear on the
            // application object's thread, whichever thread reports the problem.
            const QString text = DamageFoundWhileWorkingText(filePath, problem);
            QMetaObject::invokeMethod(app, [text] { ShowWarning(text); }, Qt::QueuedConnection);
        },
            [](bool wait) {
                // A write in the first seconds after logon waits for the
                // check: the pointer says the program is busy meanwhile.
                const auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
                // Cursors may be changed only on the GUI thread, and a tool without a GUI
                // application has none; both cases are skipped.
                if (!gui || QThread::currentThread() != gui->thread())
                    return;
                // Override cursors form a stack, so each call with true needs a matching call with
                // false, or the wait pointer stays.
                if (wait)
                    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
                else
                    QGuiApplication::restoreOverrideCursor();
            });
        if (db.isReadOnly())
            ShowWarning(QStringLiteral("The database file %1 is read-only: Tolvane opens it view-only.\r\rIncidents can be "
                                       "looked at, searched and printed, but nothing can be added or changed. Ask your IT "
                                       "department for write permission on the file to work with it again.")
                            .arg(QDir::toNativeSeparators(filePath)));
        return true;
    }
    db.close();
    const QString question =
        QStringLiteral("The database file %1 is damaged (%2).\r\rTolvane will not write to a damaged file. Please restore the "
                       "last back-up of the database.\r\rOpen the database read-only to look at its incidents?")
            .arg(QDir::toNativeSeparators(filePath), check.section('\n', 0, 0));
    if (ShowMessageBox(question, MsgIcon::Warning, MsgYes | MsgNo, MsgNo) != MsgYes)
        return false;
    db.open(filePath, key, Database::OpenMode::ReadOnly);
    return true;
}

// Sorts a general exception by its real type, so that a DbError caught as std::exception still
// gets the lost-connection probe. Other exceptions are just shown and never end the program.
bool HandleDatabaseError(const std::exception &error)
{
    if (const auto *db = dynamic_cast<const DbError *>(&error))
        return HandleDatabaseError(*db);
    if (const auto *app = dynamic_cast<const AppError *>(&error)) {
        ShowMessageBox(app->message(), MsgIcon::None, MsgOk, MsgOk);
        return false;
    }
    ShowMessageBox(QString::fromUtf8(error.what()), MsgIcon::None, MsgOk, MsgOk);
    return false;
}

// Only the first letter of the unit counts, in either case, so "m" and "Months" are the same. A
// year is 365 days without leap days, and a month a twelfth of that, rounded down.
int AgeInDays(int age, const QString &unit)
{
    if (age < 0)
        throw AppError(QStringLiteral("Negative age found in age calculation"));
    if (unit.isEmpty())
        throw AppError(QStringLiteral("Missing age type for age calculation"));
    switch (unit.at(0).toUpper().unicode()) {
    case 'D':
        return age;
    case 'M':
        // Multiplying before dividing keeps the fraction until the end: 7 months give 2555 / 12 =
        // 212 days, and 12 months exactly 365. The wider type keeps the product from overflowing.
        return static_cast<int>(static_cast<qint64>(age) * 365 / 12);
    case 'Y':
        return static_cast<int>(static_cast<qint64>(age) * 365);
    default:
        throw AppError(QStringLiteral("Invalid age type for age calculation"));
    }
}

// Blanks around the number are accepted, anything else that is not a whole number throws. "2" with
// "Y" gives "730".
QString AgeInDaysText(const QString &age, const QString &unit)
{
    bool ok = false;
    const int a = age.trimmed().toInt(&ok);
    if (!ok)
        throw AppError(QStringLiteral("'%1' is not a valid age").arg(age));
    return QString::number(AgeInDays(a, unit));
}

// Does not interpret the format fully: its first letter picks the order of the parts, and its
// length or a later letter picks their width. For 7 March 2024, "dd/MM/yyyy" gives 07/03/2024,
// "dd.MM.yy" 07.03.24, "d/M/yyyy" 7/3/24, "yyyy-MM-dd" 2024-03-07 and "M/d/yy" 3/07/24, each with
// its own separator passed in. Lower-casing lets "MM" and "mm" count alike.
QString FormatShortDate(const QDate &date, const QString &format, QChar sep)
{
    const QString f = format.toLower();
    const int d = date.day(), m = date.month(), y = date.year();
    const QString dd = QStringLiteral("%1").arg(d, 2, 10, QLatin1Char('0'));
    const QString mm = QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0'));
    const QString yy = QString::number(y % 100);
    const QString yyyy = QString::number(y);
    const QString s(sep);
    if (f.startsWith('d')) {
        if (f.size() < 2 || f.at(1) != 'd')
            return QString::number(d) + s + QString::number(m) + s + yy;
        if (f.size() < 10)
            return dd + s + mm + s + yy;
        return dd + s + mm + s + yyyy;
    }
    if (f.startsWith('y')) {
        if (f.size() >= 4 && f.at(3) == 'y')
            return yyyy + s + mm + s + dd;
        return yy + s + mm + s + dd;
    }
    return QString::number(m) + s + dd + s + yy;
}

bool LocaleHasUsableFormats(const QLocale &locale)
{
    // The C locale's formats ("d MMM yyyy" with blanks) are the library's
    // placeholders, not a user's choice.
    return locale.language() != QLocale::C;
}

QString FormatShortDate(const QDate &date, const QLocale &locale)
{
    if (!LocaleHasUsableFormats(locale))
        return QLocale::c().toString(date, QStringLiteral("dd-MMM-yyyy"));
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    // The first character that is not a letter serves between all parts, so "dd.MM.yyyy" gives a
    // dot; the slash remains when the format has letters only.
    QChar separator = QLatin1Char('/');
    for (const QChar c : format)
        if (!c.isLetter()) {
            separator = c;
            break;
        }
    return FormatShortDate(date, format, separator);
}

QString FormatShortDate(const QDate &date) { return FormatShortDate(date, QLocale::system()); }

QString ShortTimeFormatWithSeconds(const QLocale &locale)
{
    if (!LocaleHasUsableFormats(locale))
        return QStringLiteral("HH:mm:ss");
    // Seconds are added when the format has none: changes saved within one
    // minute must still read apart.
    QString f = locale.timeFormat(QLocale::ShortFormat);
    if (!f.contains(QLatin1Char('s'))) {
        // Inserting straight after the last "mm" keeps an AM/PM mark at the end: "h:mm AP" becomes
        // "h:mm:ss AP". A format without "mm" offers no such place and is replaced as a whole.
        const int m = f.lastIndexOf(QLatin1String("mm"));
        if (m >= 0)
            f.insert(m + 2, QStringLiteral(":ss"));
        else
            f = QStringLiteral("HH:mm:ss");
    }
    return f;
}

// Two-digit years turn at 90: 89 becomes 2089 and 90 becomes 1990, while 100 and above stay as
// given. Parts that form no real date, such as 30 February, give 1 January 2000 instead of an
// invalid date.
QDate ShortDatePartsDate(int year, int month, int day)
{
    if (year >= 0 && year < 90)
        year += 2000;
    else if (year >= 90 && year <= 99)
        year += 1900;
    const QDate d(year, month, day);
    return d.isValid() ? d : QDate(2000, 1, 1);
}

QString FormatShortDateParts(int year, int month, int day, const QString &format, QChar separator)
{
    return FormatShortDate(ShortDatePartsDate(year, month, day), format, separator);
}

QString FormatShortDateParts(int year, int month, int day)
{
    return FormatShortDate(ShortDatePartsDate(year, month, day));
}

// The default branch is meant for February but takes any other number too, so the month must
// already be between 1 and 12.
int DaysInMonth(int year, int month)
{
    switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12:
        return 31;
    case 4: case 6: case 9: case 11:
        return 30;
    default:
        return QDate::isLeapYear(year) ? 29 : 28;
    }
}

void EventDateRange(Database &db, QDate &first, QDate &last)
{
    const QDate today = QDate::currentDate();
    // With an index led by EventDate, two single-aggregate subqueries each
    // read one end of it; min and max together would scan the table, which
    // is what a read-only database without that index still does, once.
    Query q(db, ProgramIndexAvailable(db, QLatin1String(kMederrDescriptionsIndex))
                    ? QStringLiteral("SELECT (SELECT min(EventDate) FROM Mederr) AS FirstEvent, "
                                     "(SELECT max(EventDate) FROM Mederr) AS LastEvent")
                    : QStringLiteral("SELECT min(EventDate) AS FirstEvent, max(EventDate) AS LastEvent FROM Mederr"));
    first = last = today;
    // On an empty table min returns one row holding NULL, so the test for NULL, not the row count,
    // keeps both dates at today. A stored value that cannot be read as a date also falls back to
    // today.
    if (q.next() && !q.isNull(0)) {
        first = storedToDate(q.text(0));
        last = storedToDate(q.text(1));
        if (!first.isValid())
            first = today;
        if (!last.isValid())
            last = today;
    }
    if (first < QDate(2000, 1, 1))
        first = QDate(2000, 1, 1);
    if (last > today)
        last = today;
}

// Adding half of the whole before the integer division rounds to the nearest percent for counts of
// zero or more: 2 of 3 gives (200 + 1) / 3 = 67, 1 of 3 gives 101 / 3 = 33. The range test looks
// at the sum before dividing, so a part above about 21.4 million throws whatever the percentage
// would be.
int Percent(int part, int whole)
{
    if (whole == 0)
        throw AppError(QStringLiteral("Division by zero in percentage"));
    const qint64 r = static_cast<qint64>(part) * 100 + whole / 2;
    if (r > INT_MAX || r < INT_MIN)
        throw AppError(QStringLiteral("Integer overflow in percentage"));
    return static_cast<int>(r / whole);
}

// The view is closed first so that the new condition and its bound values take effect on
// reopening. A database error is reported here rather than thrown, so the caller gets no sign of
// it and the view may be left closed. An empty condition takes the other path, outside the try
// block.
void ApplyTableFilter(Dataset &view, const QString &condition, const QVariantMap &params)
{
    if (condition.isEmpty()) {
        ClearTableFilter(view);
        return;
    }
    try {
        view.close();
        view.setFilter(condition, params);
        view.setFiltered(true);
        view.open();
    } catch (const DbError &e) {
        HandleDatabaseError(e);
    }
}

void ClearTableFilter(Dataset &view)
{
    // While the program is ending the view is left as it was, so no new query is sent to a
    // database that may be out of reach.
    if (ApplicationClosing())
        return;
    view.close();
    view.setFilter(QString());
    view.setFiltered(false);
    view.open();
}

// Removes one comma at most, after trimming: "a, b, " becomes "a, b".
QString TrimTrailingComma(const QString &text)
{
    QString s = text.trimmed();
    if (s.endsWith(','))
        s.chop(1);
    return s;
}

// Cleans up a condition assembled piece by piece. OR is tested before AND, so "x = 1 AND OR" loses
// first OR, then AND, and returns "x = 1" with a blank on either side, ready to be joined to other
// SQL. An empty text stays empty, without the blanks.
QString TidyCondition(const QString &text)
{
    if (text.isEmpty())
        return text;
    // Blanks between the removed pieces are dropped too, so that "... AND OR"
    // loses both connectors.
    QString s = TrimTrailingComma(text);
    if (s.toUpper().endsWith(QLatin1String("OR")))
        s = s.chopped(2).trimmed();
    if (s.toUpper().endsWith(QLatin1String("AND")))
        s = s.chopped(3).trimmed();
    return ' ' + s + ' ';
}

void PrepareProcessEnvironment()
{
    // A TZ chosen by the user wins. The leading colon marks the value as a file name rather than a
    // zone rule. Call this before other threads start, since changing the environment is not
    // thread-safe.
    if (!qEnvironmentVariableIsSet("TZ") && QFileInfo::exists(QStringLiteral("/etc/localtime")))
        qputenv("TZ", ":/etc/localtime");
}

// Tries to take the exclusive lock itself without waiting; failure means someone holds one. A
// missing file is not in use, while one that cannot be opened for reading and writing counts as in
// use, even if only permission is lacking. The answer holds just for that moment, because the lock
// is given back at once. Another descriptor opened in this same process conflicts as well.
bool FileInUse(const QString &fileName)
{
    if (!QFileInfo::exists(fileName))
        return false;
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_RDWR);
    if (fd < 0)
        return true;
    // Another program holding the file open for writing keeps a lock on it.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (!locked)
        ::flock(fd, LOCK_UN);
    ::close(fd);
    return locked;
}

// The account database is asked first, by effective user, and the USER variable serves only when
// it has no entry. Names are cut to 260 characters.
QString CurrentOsUserName()
{
    if (const passwd *pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name).left(260);
    const QByteArray env = qgetenv("USER");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env).left(260);
    throw AppError(QStringLiteral("The operating system could not give the user name."));
}

// The three macros come from the build and must be string literals, because QStringLiteral does
// not accept a variable.
QString ProgramFileVersion() { return QStringLiteral(TOLVANE_FILE_VERSION); }
QString ProgramProductVersion() { return QStringLiteral(TOLVANE_PRODUCT_VERSION); }
QString ProgramLegalCopyright() { return QStringLiteral(TOLVANE_LEGAL_COPYRIGHT); }

// Compares the stored role with the exact text "SuperUser", so renaming that role in the table
// requires a change here too.
int SuperUserCount(Database &db)
{
    Query q(db, QStringLiteral("SELECT count(*) AS AdminCount FROM UserInfo WHERE Security = :s"));
    q.bind(QStringLiteral(":s"), QStringLiteral("SuperUser"));
    return q.next() ? static_cast<int>(q.integer(0)) : 0;
}

} // namespace tolvane
