#pragma once
// Small routines shared across the program: message boxes and questions,
// the one-line input dialog, the discard-changes question, the lost-connection
// rule every database error passes through, age in days, date helpers, the
// rounded percentage, table filters and condition tidying.
//
// Message boxes go through a replaceable handler: the windowed program
// installs one that shows real dialogs, tests install one that records what
// was shown and answers questions.

#include <QDate>
#include <QLocale>
#include <QString>
#include <exception>
#include <functional>

namespace tolvane {

class Database;
class Dataset;
class DbError;

extern const char *const kApplicationTitle; // "Tolvane"

enum class MsgIcon { None, Information, Warning, Error, Question };
enum MsgButton { MsgOk = 0x1, MsgCancel = 0x2, MsgYes = 0x4, MsgNo = 0x8 };

struct MessageRequest {
    QString title;
    QString text;
    MsgIcon icon = MsgIcon::None;
    int buttons = MsgOk;
    int defaultButton = MsgOk;
};

class MessageHandler {
public:
    virtual ~MessageHandler() = default;
    // Shows the message and returns the button pressed.
    virtual int show(const MessageRequest &request) = 0;
    // The one-line input dialog; returns false on Cancel.
    virtual bool inputText(const QString &caption, const QString &prompt, QString &text) = 0;
    // The same for a password: what is typed is not shown.
    virtual bool inputPassword(const QString &caption, const QString &prompt, QString &text)
    {
        return inputText(caption, prompt, text);
    }
};

// Installs a handler (not owned); nullptr restores the default, which writes
// to standard error and answers with the default button.
void SetMessageHandler(MessageHandler *handler);
MessageHandler *CurrentMessageHandler();

int ShowMessageBox(const QString &text, MsgIcon icon, int buttons, int defaultButton);
void ShowInformation(const QString &text);
void ShowError(const QString &text);
void ShowWarning(const QString &text);
// OK/Cancel or Yes/No; the second button is preselected.
bool Confirm(const QString &text, bool okCancel = false);
bool ConfirmWarning(const QString &text);
// On OK the text becomes the typed text trimmed; on Cancel it becomes empty.
bool InputText(const QString &caption, const QString &prompt, QString &text);
// A password, kept as typed (blanks too); on Cancel it becomes empty.
bool InputPassword(const QString &caption, const QString &prompt, QString &text);

// Close actions a window proposes; the discard question may turn one into
// "keep the window open".
enum class CloseAction { None, Hide, Free, Minimize };
extern const char *const kDiscardChangesText;
CloseAction ConfirmDiscardChanges(CloseAction proposed);

[[noreturn]] void RaiseError(const QString &text);

// The lost-connection rule. For an error that says the database may be
// unreachable, probes the database (the file must still be the one opened
// and answer a query); when the probe fails, shows "Program lost connection
// to database. Program closing.", asks the application to end and returns
// true. Every other error is shown with what it means (DatabaseErrorText)
// and false returned: an error never passes without a message.
void SetLostConnectionDatabase(Database *db);
bool HandleDatabaseError(const DbError &error);
// The probe alone, as a save runs it before writing: true when the database
// could not be reached, after the message was shown and the end was asked.
bool LostConnection();
// What a database error means for the user: a damaged file (restore the last
// back-up), a read-only file or folder, a full disk, a busy database, a
// replaced file; other errors keep their own text.
QString DatabaseErrorText(const DbError &error);
bool HandleDatabaseError(const std::exception &error);
// Opens the database at logon and checks the pages of what logon and the
// lists read (StartupPageCheck); the rest of the file is checked in the
// background (BackgroundPageCheck), and every write waits for that check. A
// damaged file is never written to: damage found at logon is told and the
// user may open the file read-only or close (false when the user chose to
// close; the database then stays closed); damage found in the background is
// told with DamageFoundWhileWorkingText, posted to the application's event
// loop, and every write is refused from then on. A file that cannot be
// written opens view-only (the database is then read-only) after a warning
// that says so. Errors while opening propagate as DbError.
bool OpenDatabaseForLogon(Database &db, const QString &filePath, const QString &key);
QString DamageFoundWhileWorkingText(const QString &filePath, const QString &problem);
bool ApplicationClosing();
void SetApplicationClosing(bool closing);
extern const char *const kLostConnectionText;

int AgeInDays(int age, const QString &unit);
QString AgeInDaysText(const QString &age, const QString &unit);

// Dates as the user's short date format writes them; the format and the
// separator default to the system's.
QString FormatShortDate(const QDate &date, const QString &format, QChar separator);
QString FormatShortDate(const QDate &date);
// The locale's short date; a locale without usable formats of its own (the C
// or POSIX locale) gives the program's "dd-MMM-yyyy".
QString FormatShortDate(const QDate &date, const QLocale &locale);
// The locale's short time format with seconds; the C or POSIX locale gives
// 24-hour "HH:mm:ss".
QString ShortTimeFormatWithSeconds(const QLocale &locale);
bool LocaleHasUsableFormats(const QLocale &locale);
QString FormatShortDateParts(int year, int month, int day, const QString &format, QChar separator);
QString FormatShortDateParts(int year, int month, int day);
QDate ShortDatePartsDate(int year, int month, int day);
int DaysInMonth(int year, int month);
// First and last incident dates of the database, clamped to 1 January 2000
// and today.
void EventDateRange(Database &db, QDate &first, QDate &last);

int Percent(int part, int whole);

void ApplyTableFilter(Dataset &view, const QString &condition, const QVariantMap &params = {});
void ClearTableFilter(Dataset &view);

QString TrimTrailingComma(const QString &text);
QString TidyCondition(const QString &text);

// Process set-up shared by the program and its tools: names the local time
// zone file explicitly, so that the C library does not look the file up
// again for every date-time it converts (a large cost when listing
// thousands of rows).
void PrepareProcessEnvironment();

bool FileInUse(const QString &fileName);
QString CurrentOsUserName();
QString ProgramFileVersion();
QString ProgramProductVersion();
QString ProgramLegalCopyright();
int SuperUserCount(Database &db);

} // namespace tolvane
