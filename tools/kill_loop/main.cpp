// Saves incidents and analyses without end ("work"), so that a script can
// kill it at random moments, and checks a database afterwards ("check"):
// the engine's integrity check, and that every save was all or nothing
// (an analysis's incident says "analysed"; the last history row of each
// recorded field holds the stored value; the analyzer mirror matches its
// incident).
//
// With the local VELM server, the same for submissions: "submit" adds a few
// incidents waiting to be sent and presses Submit once (answering "send them
// again" or "decide later" when an interrupted submission is found, and
// logging which incidents each "send again" lets go out again);
// "submit-check" compares what the server received with the database.
//
//   tolvane_killloop create <folder>
//   tolvane_killloop work <folder> <seed>
//   tolvane_killloop check <folder>
//   tolvane_killloop submit-setup <folder> <server port> <CA file>
//   tolvane_killloop submit <folder> <seed>
//   tolvane_killloop submit-check <folder> <requests folder>
//
// When TOLVANE_KILL_LOOP_SERVER holds a connection string, the database is
// that server database instead of the folder's file (the folder still holds
// the settings and logs), and the integrity check is the server's own
// (amcheck over every table and index).

#include "analyzer/core/AnalyzerEditor.h"
#include "common/core/RecordLocks.h"
#include "common/core/UIniFile.h"
#include "exchange/core/HttpUtil.h"
#include "exchange/core/Submission.h"
#include "exchange/core/SubmissionRecord.h"
#include "data/DVELM.h"
#include "data/Database.h"
#include "data/Secrets.h"
#include "data/UGlobal.h"
#include "data/sharedTables.h"
#include "incident/core/IncidentEditor.h"
#include "revisions/core/RevisionRecorder.h"

#include "DatabaseIntegrity.h"
#include "HttpWire.h"
#include "VelmServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QSet>
#include <QTextStream>

#include <cstdio>
#include <sys/stat.h>

using namespace tolvane;

namespace {

// Answers every question with its default and keeps quiet about the rest.
class QuietMessages : public MessageHandler {
public:
    int show(const MessageRequest &r) override
    {
        if (r.icon == MsgIcon::Error || r.icon == MsgIcon::None)
            std::fprintf(stderr, "message: %s\n", qPrintable(r.text));
        return r.defaultButton;
    }
    bool inputText(const QString &, const QString &, QString &) override { return false; }
};

QString dbPath(const QString &folder) { return QDir(folder).filePath(QStringLiteral("Tolvane.db")); }

// The folder's file, or the server database when one is named.
void openDatabase(Database &db, const QString &folder, bool create = false)
{
    const QString server = qEnvironmentVariable("TOLVANE_KILL_LOOP_SERVER");
    if (!server.isEmpty())
        db.openServer(server);
    else
        db.open(dbPath(folder), TablePassword(), create);
}

int create(const QString &folder)
{
    QDir().mkpath(folder);
    Database db;
    openDatabase(db, folder, true);
    CreateBlankDatabase(db);
    db.execBatch(QStringLiteral("INSERT INTO Hospital (HospitalNo, Name, Province) VALUES (0, 'General', 'ON');"
                                "INSERT INTO NursingUnitMap VALUES ('4 West', 'Medical', 0);"));
    return 0;
}

int work(const QString &folder, quint32 seed)
{
    QuietMessages quiet;
    SetMessageHandler(&quiet);
    QRandomGenerator rnd(seed);
    Database db;
    openDatabase(db, folder);
    SetLostConnectionDatabase(&db);
    TdmVELM dm(db);
    dm.SetCurrentUser(QStringLiteral("super"), QStringLiteral("Administrator"), 0);
    RecordLockService locks(db, QStringLiteral("super"));
    const QStringList outcomes{"A", "B", "C", "D", "E", "F"};
    for (quint64 round = 0;; ++round) {
        IncidentEditor ed(dm, &locks);
        ed.harmNotifier = [](int, int) {};
        const int count = scalar(db, QStringLiteral("SELECT count(*) FROM Mederr")).toInt();
        const bool fresh = count < 5 || rnd.bounded(4) == 0;
        if (fresh) {
            ed.Open(true);
        } else {
            const int n = scalar(db, QStringLiteral("SELECT IncidenceNo FROM Mederr ORDER BY random() LIMIT 1")).toInt();
            ed.Open(false, n);
            if (ed.viewOnly())
                continue;
        }
        ed.SetField(QStringLiteral("Comments"), QStringLiteral("round %1 of %2").arg(round).arg(seed));
        ed.OutcomeChosen(outcomes.at(rnd.bounded(int(outcomes.size()))));
        ed.Save();
        if (!ed.lastSaveWritten() || rnd.bounded(2) == 0)
            continue;
        // An analysis of the same incident, as "Possible Causes" opens it.
        AnalyzerEditor an(dm, ed.row());
        an.Open();
        for (int k = 0; k < 6; ++k) {
            const int answer = 1 + rnd.bounded(62);
            an.SetAnswer(answer, !an.answer(answer));
        }
        an.Save();
    }
}

int check(const QString &folder)
{
    Database db;
    openDatabase(db, folder);
    const QString integrity = DatabaseIntegrity(db);
    if (integrity != QLatin1String("ok"))
        std::fprintf(stderr, "integrity: %s\n", qPrintable(integrity));
    int bad = 0;
    auto report = [&bad](const QString &what) {
        ++bad;
        std::fprintf(stderr, "inconsistent: %s\n", qPrintable(what));
    };
    // Every analysis belongs to an incident that says it was analysed.
    {
        Query q(db, QStringLiteral("SELECT a.IncidenceNo, m.AnalyserDataEntered FROM AQData a "
                                   "LEFT JOIN Mederr m ON m.IncidenceNo = a.IncidenceNo WHERE a.IncidenceNo IS NOT NULL"));
        while (q.next())
            if (q.integer(1) != 1)
                report(QStringLiteral("analysis of incident %1 whose incident is not marked analysed").arg(q.integer(0)));
    }
    // The mirror of the outcome matches the incident.
    {
        Query q(db, QStringLiteral("SELECT m.IncidenceNo FROM Mederr m JOIN AQData a ON a.IncidenceNo = m.IncidenceNo "
                                   "WHERE coalesce(a.Outcome, '') <> coalesce(m.Outcome, '')"));
        while (q.next())
            report(QStringLiteral("analyzer mirror of incident %1 differs from the incident").arg(q.integer(0)));
    }
    // The last history row of each recorded field holds the stored value.
    {
        Query h(db, QStringLiteral("SELECT r.IncidenceNo, r.ChangeTable, r.FieldName, r.OldValue FROM RevisionHistory r "
                                   "WHERE ((r.ChangeTable = 'Mederr' AND r.FieldName = 'Comments') "
                                   "OR (r.ChangeTable = 'AQData' AND r.FieldName LIKE 'AQ%')) "
                                   "AND r.rowid = (SELECT max(x.rowid) FROM RevisionHistory x WHERE x.IncidenceNo = r.IncidenceNo "
                                   "AND x.ChangeTable = r.ChangeTable AND x.FieldName = r.FieldName)"));
        while (h.next()) {
            const int n = int(h.integer(0));
            const QString table = h.text(1), field = h.text(2), recorded = h.text(3);
            Query v(db, QStringLiteral("SELECT \"%1\" FROM %2 WHERE IncidenceNo = :n").arg(field, table));
            v.bind(QStringLiteral(":n"), n);
            const QString stored = v.next() ? FieldValueText(v.value(0)) : QString();
            if (stored != recorded)
                report(QStringLiteral("%1.%2 of incident %3 is \"%4\" but its history says \"%5\"")
                           .arg(table, field)
                           .arg(n)
                           .arg(stored, recorded));
        }
    }
    // What the killed workers managed to save, so a run shows it did work.
    const qint64 incidents = scalar(db, QStringLiteral("SELECT count(*) FROM Mederr")).toLongLong();
    const qint64 analyses = scalar(db, QStringLiteral("SELECT count(*) FROM AQData")).toLongLong();
    const qint64 revisions = scalar(db, QStringLiteral("SELECT count(*) FROM RevisionHistory")).toLongLong();
    QTextStream(stdout) << "incidents=" << incidents << " analyses=" << analyses << " revisions=" << revisions
                        << " inconsistencies=" << bad << " integrity=" << (integrity == QLatin1String("ok") ? "ok" : "failed")
                        << Qt::endl;
    return 0;
}

// --- Submission ------------------------------------------------------------

QString answersLog(const QString &folder) { return QDir(folder).filePath(QStringLiteral("answers.log")); }

void useProgramFolder(const QString &folder)
{
    SetProgramFilePath(QDir(folder).filePath(QStringLiteral("Tolvane")));
    SetSettingsUsable(true);
}

int submitSetup(const QString &folder, const QString &port, const QString &caFile)
{
    create(folder);
    useProgramFolder(folder);
    WriteSetting(QString::fromLatin1(kVelmHostSetting), QStringLiteral("127.0.0.1:") + port);
    WriteSetting(QString::fromLatin1(kCaCertificatesSetting), caFile);
    return 0;
}

// Answers the interrupted-submission question as a user who wants the rows
// sent, now or later, and notes which incidents a "send again" lets go out
// once more; other messages go to the error stream.
class SubmitAnswers : public MessageHandler {
public:
    SubmitAnswers(Database &db, const QString &folder, QRandomGenerator &rnd) : m_db(db), m_folder(folder), m_rnd(rnd) {}
    int show(const MessageRequest &r) override
    {
        if (!r.text.startsWith(QLatin1String("A submission of "))) {
            std::fprintf(stderr, "message: %s\n", qPrintable(r.text));
            return r.defaultButton;
        }
        if (m_rnd.bounded(5) == 0)
            return MsgCancel;
        for (const OpenSubmission &record : OpenSubmissions(m_db)) {
            if (InterruptedSubmissionText(record) != r.text)
                continue;
            QStringList numbers;
            for (const qint64 n : record.incidents)
                numbers << QString::number(n);
            QFile log(answersLog(m_folder));
            if (!log.open(QIODevice::Append) || log.write(("again " + numbers.join(',') + '\n').toLatin1()) < 0 || !log.flush())
                return MsgCancel;
            return MsgYes;
        }
        return MsgCancel;
    }
    bool inputText(const QString &, const QString &, QString &) override { return false; }

private:
    Database &m_db;
    QString m_folder;
    QRandomGenerator &m_rnd;
};

// Adds a few complete incidents allowed to be sent (some with an analysis),
// then presses Submit once.
int submit(const QString &folder, quint32 seed)
{
    QRandomGenerator rnd(seed);
    useProgramFolder(folder);
    Database db;
    openDatabase(db, folder);
    SetLostConnectionDatabase(&db);
    SubmitAnswers answers(db, folder, rnd);
    SetMessageHandler(&answers);
    {
        Transaction tx(db);
        Query m(db, QStringLiteral("INSERT INTO Mederr (Submitted, AllowSubmit, Incomplete, HospitalNo, Comments) "
                                   "VALUES (0, 1, 0, 0, :c)"));
        Query a(db, QStringLiteral("INSERT INTO AQData (IncidenceNo, HospitalNo, AQ1) VALUES (:n, 0, 1)"));
        const int count = 1 + int(rnd.bounded(20));
        for (int i = 0; i < count; ++i) {
            m.reset();
            m.bind(QStringLiteral(":c"), QStringLiteral("seed %1 row %2").arg(seed).arg(i));
            m.exec();
            if (rnd.bounded(3) == 0) {
                a.reset();
                a.bind(QStringLiteral(":n"), db.lastInsertRowId());
                a.exec();
            }
        }
        tx.commit();
    }
    SubmissionSettings settings;
    settings.folder = ProgramFolder();
    settings.userName = QStringLiteral("killer");
    SubmissionRunObserver observer;
    RunSubmission(db, settings, observer);
    return 0;
}

// The incident numbers of a submission file's incident section.
QVector<qint64> fileIncidents(const QByteArray &content)
{
    QVector<qint64> numbers;
    bool inIncidents = false;
    for (const QByteArray &line : content.split('\n')) {
        if (line.startsWith('[')) {
            inIncidents = line.startsWith("[Mederr");
            continue;
        }
        if (!inIncidents)
            continue;
        bool ok = false;
        const qint64 n = line.left(line.indexOf(',')).toLongLong(&ok);
        if (ok)
            numbers << n;
    }
    return numbers;
}

int submitCheck(const QString &folder, const QString &requests)
{
    // What the server imported: every well-formed upload to the submission
    // script, counted by incident.
    QMap<qint64, int> imported;
    int uploads = 0;
    for (const QString &name : QDir(requests).entryList({QStringLiteral("request-*.http")}, QDir::Files, QDir::Name)) {
        QFile f(QDir(requests).filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QByteArray raw = f.readAll();
        velmtest::HttpRequest request;
        if (!velmtest::TakeRequest(raw, request, nullptr) || request.path() != "/ulgo350.php")
            continue;
        const velmtest::UploadCheck upload = velmtest::CheckUpload(request);
        if (!upload.ok)
            continue;
        ++uploads;
        for (const qint64 n : fileIncidents(upload.content))
            ++imported[n];
    }
    // Each "send again" the user gave lets the incidents it names go out once more.
    QMap<qint64, int> allowed;
    int sentAgain = 0;
    {
        QFile log(answersLog(folder));
        if (log.open(QIODevice::ReadOnly))
            for (const QByteArray &line : log.readAll().split('\n'))
                if (line.startsWith("again ")) {
                    ++sentAgain;
                    for (const QByteArray &n : line.mid(6).split(','))
                        if (!n.isEmpty())
                            ++allowed[n.toLongLong()];
                }
    }

    Database db;
    openDatabase(db, folder);
    QSet<qint64> marked, inOpenRecord;
    {
        Query q(db, QStringLiteral("SELECT IncidenceNo FROM Mederr WHERE Submitted = 1"));
        while (q.next())
            marked << q.integer(0);
    }
    int openRecords = 0;
    QStringList namedFiles;
    for (const OpenSubmission &r : OpenSubmissions(db)) {
        ++openRecords;
        namedFiles << QFileInfo(r.localFile).fileName();
        for (const qint64 n : r.incidents)
            inOpenRecord << n;
    }

    int silent = 0;
    int unsettled = 0; // imported, pending, and in no open record: the next Submit would send it again unasked
    for (auto it = imported.cbegin(); it != imported.cend(); ++it) {
        const int extra = it.value() - 1 - allowed.value(it.key());
        if (extra > 0) {
            silent += extra;
            std::fprintf(stderr, "incident %lld imported %d times, %d allowed by the user\n", it.key(), it.value(),
                         allowed.value(it.key()) + 1);
        }
        if (!marked.contains(it.key()) && !inOpenRecord.contains(it.key())) {
            ++unsettled;
            std::fprintf(stderr, "incident %lld imported, but neither marked nor in an open submission record\n", it.key());
        }
    }
    int markedUnaccepted = 0;
    for (const qint64 n : marked)
        if (!imported.contains(n)) {
            ++markedUnaccepted;
            std::fprintf(stderr, "incident %lld marked as submitted but never imported\n", n);
        }
    // Local files: only those an open record names may remain, readable by
    // their owner alone.
    int strayFiles = 0, openFiles = 0;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.csv")}, QDir::Files)) {
        struct stat st {};
        const bool privateFile = ::stat(QFile::encodeName(QDir(folder).filePath(name)).constData(), &st) == 0 &&
                                 (st.st_mode & 077) == 0;
        if (!namedFiles.contains(name) || !privateFile) {
            ++strayFiles;
            std::fprintf(stderr, "local file %s left %s\n", qPrintable(name),
                         privateFile ? "without an open record" : "readable by others");
        } else {
            ++openFiles;
        }
    }
    const qint64 pending = scalar(db, QStringLiteral("SELECT count(*) FROM Mederr WHERE Submitted = 0")).toLongLong();
    QTextStream(stdout) << "uploads=" << uploads << " incidents=" << scalar(db, QStringLiteral("SELECT count(*) FROM Mederr")).toLongLong()
                        << " marked=" << marked.size() << " pending=" << pending << " open_records=" << openRecords
                        << " open_record_incidents=" << inOpenRecord.size() << " answered_send_again=" << sentAgain << " unsettled=" << unsettled
                        << " local_files_named=" << openFiles << " stray_files=" << strayFiles
                        << " integrity=" << DatabaseIntegrity(db) << Qt::endl
                        << "accepted=" << imported.size() << " silent_duplicates=" << (silent + unsettled)
                        << " marked_unaccepted=" << markedUnaccepted << Qt::endl;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: %s create|work|check|submit-setup|submit|submit-check <folder> ...\n", argv[0]);
        return 2;
    }
    try {
        if (args[1] == QLatin1String("create"))
            return create(args[2]);
        if (args[1] == QLatin1String("work"))
            return work(args[2], args.size() > 3 ? args[3].toUInt() : 1);
        if (args[1] == QLatin1String("check"))
            return check(args[2]);
        if (args[1] == QLatin1String("submit-setup") && args.size() > 4)
            return submitSetup(args[2], args[3], args[4]);
        if (args[1] == QLatin1String("submit"))
            return submit(args[2], args.size() > 3 ? args[3].toUInt() : 1);
        if (args[1] == QLatin1String("submit-check") && args.size() > 3)
            return submitCheck(args[2], args[3]);
    } catch (const DbError &e) {
        std::fprintf(stderr, "database error: %s\n", qPrintable(e.message()));
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
}
