// Many copies of the program at once on one database server, for
// tools/server-load.sh: "setup" makes a database with incidents of two
// hospitals, sets up the server's users and rights, and makes users of each
// hospital as login roles; "work" is one copy, logged on with its user's
// server role, that opens incidents of both hospitals at random and changes
// and saves its own hospital's incidents and their analyses without end (the
// script kills some at random and starts them again): the server's row
// security must keep the other hospital's incidents from it; "check" looks
// at the database once every copy has gone.
//
//   tolvane_serverload setup <owner connection> <users' connection> <incidents> <numbers file>
//   tolvane_serverload work <users' connection> <user> <seed> <numbers file>
//   tolvane_serverload check <owner connection> <clients>
//
// The owner's connection names the database's owner (set-up and check); the
// users' connection names no user: each copy logs on with its own role and
// password. The numbers file lists every incident with its hospital, as the
// owner sees them, for the copies to try both hospitals' incidents. A copy
// writes one line on stdout for each incident of the other hospital it
// tried: "refused <n>" when it could not open it, "opened <n>" when it could.
//
// Every save changes a counter text: the incident's Comments, or the
// analysis's last "other" text, become "<n> <user>" where n is one more than
// the number the copy read when it opened the row. The program's save writes
// one history row per changed field holding the new value, so the history of
// a counter, row after row, must read 1, 2, 3, ...: a save made without
// seeing the save before it (a lost update) repeats a number, and a stored
// value that is not its last history row's was written without its history.

#include "analyzer/core/AnalyzerEditor.h"
#include "analyzer/core/AnalyzerQuestions.h"
#include "common/core/RecordLocks.h"
#include "data/DVELM.h"
#include "data/Database.h"
#include "data/ServerSecurity.h"
#include "data/UGlobal.h"
#include "data/sharedTables.h"
#include "incident/core/IncidentEditor.h"
#include "revisions/core/RevisionRecorder.h"

#include "DatabaseIntegrity.h"
#include "generator.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QRandomGenerator>
#include <QTextStream>
#include <QThread>

#include <cstdio>

using namespace tolvane;

namespace {

// Answers every question with its default and reports the rest on stderr.
class QuietMessages : public MessageHandler {
public:
    int show(const MessageRequest &r) override
    {
        if (r.icon == MsgIcon::Error || r.icon == MsgIcon::None)
            std::fprintf(stderr, "message: %s\n", qPrintable(QString(r.text).replace('\r', ' ')));
        return r.defaultButton;
    }
    bool inputText(const QString &, const QString &, QString &) override { return false; }
};

// The users of the run: two levels at each of the two hospitals.
struct LoadUser {
    const char *name;
    const char *level;
    int hospitalNo;
    const char *password;
};
const LoadUser kUsers[] = {
    {"admin1", "Administrator", 1, "north admin"},
    {"review1", "Reviewer", 1, "north review"},
    {"admin2", "Administrator", 2, "south admin"},
    {"review2", "Reviewer", 2, "south review"},
};
// The SuperUser that makes the users: the generated data's own user, whose
// history rows the check leaves out as a SuperUser's.
const char *const kSuperUser = "super";
const char *const kSuperPassword = "velm";

const LoadUser *findUser(const QString &name)
{
    for (const auto &u : kUsers)
        if (name == QLatin1String(u.name))
            return &u;
    return nullptr;
}

// The analysis's counter: the "other" text of its last question group.
const AnalyzerGroup &counterGroup() { return AnalyzerGroups().last(); }

// The number a counter text starts with; 0 for none.
int counterOf(const QString &text) { return text.section(QLatin1Char(' '), 0, 0).toInt(); }

int setup(const QString &ownerConnection, const QString &usersConnection, int incidents, const QString &numbersFile)
{
    Database db;
    db.openServer(ownerConnection);
    CreateBlankDatabase(db);
    GeneratorOptions o;
    o.incidents = incidents;
    o.analysesPercent = 50;
    o.revisionsPerIncident = 2;
    GenerateSyntheticData(db, o);
    Transaction tx(db);
    // Hospitals 1 and 2 with the lists the incident form filters by hospital.
    db.execBatch(QStringLiteral(
        "INSERT INTO Hospital (HospitalNo, Name, Province, Country) VALUES (1, 'North General', 'ON', 'Canada');"
        "INSERT INTO Hospital (HospitalNo, Name, Province, Country) VALUES (2, 'South General', 'ON', 'Canada');"
        "INSERT INTO NursingUnitMap (NursingUnit, NursingUnitType, HospitalNo) "
        "  SELECT NursingUnit, NursingUnitType, 1 FROM NursingUnitMap WHERE HospitalNo = 0;"
        "INSERT INTO NursingUnitMap (NursingUnit, NursingUnitType, HospitalNo) "
        "  SELECT NursingUnit, NursingUnitType, 2 FROM NursingUnitMap WHERE HospitalNo = 0;"
        // Every other incident (and its analysis) belongs to each hospital.
        "UPDATE Mederr SET HospitalNo = 1 + IncidenceNo % 2, Comments = NULL;"
        "UPDATE AQData SET HospitalNo = 1 + IncidenceNo % 2;"));
    // The counters start empty, without history.
    Query clear(db, QStringLiteral("UPDATE AQData SET %1 = NULL").arg(counterGroup().otherColumn()));
    clear.exec();
    Query history(db, QStringLiteral("DELETE FROM RevisionHistory WHERE (ChangeTable = 'Mederr' AND FieldName = 'Comments') "
                                     "OR (ChangeTable = 'AQData' AND FieldName = :other)"));
    history.bind(QStringLiteral(":other"), counterGroup().otherColumn());
    history.exec();
    tx.commit();
    // The server's levels, grants and row security, and the SuperUser as a
    // login role; the SuperUser, logged on as a user, makes the others as
    // the Users dialog does.
    InstallServerSecurity(db);
    EnsureServerSuperUser(db, QString::fromLatin1(kSuperUser), QString::fromLatin1(kSuperPassword));
    {
        Database super;
        super.openServer(usersConnection, ServerLoginRole(QString::fromLatin1(kSuperUser)),
                         ServerLogonPassword(QString::fromLatin1(kSuperPassword)));
        Transaction users(super);
        for (const auto &u : kUsers) {
            Query q(super, QStringLiteral("INSERT INTO UserInfo (UserID, UserPassword, Security, HospitalNo) "
                                          "VALUES (:u, :p, :l, :h)"));
            q.bind(QStringLiteral(":u"), QString::fromLatin1(u.name));
            q.bind(QStringLiteral(":p"),
                   ServerPasswordVerifier(super, QString::fromLatin1(u.name), QString::fromLatin1(u.password)));
            q.bind(QStringLiteral(":l"), QString::fromLatin1(u.level));
            q.bind(QStringLiteral(":h"), u.hospitalNo);
            q.exec();
        }
        users.commit();
    }
    {
        QFile f(numbersFile);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            throw AppError(QStringLiteral("cannot write %1").arg(numbersFile));
        QTextStream numbers(&f);
        Query q(db, QStringLiteral("SELECT IncidenceNo, HospitalNo FROM Mederr ORDER BY IncidenceNo"));
        while (q.next())
            numbers << q.integer(0) << ' ' << q.integer(1) << '\n';
    }
    QTextStream(stdout) << "incidents=" << scalar(db, QStringLiteral("SELECT count(*) FROM Mederr")).toInt()
                        << " analyses=" << scalar(db, QStringLiteral("SELECT count(*) FROM AQData")).toInt() << Qt::endl;
    return 0;
}

int work(const QString &connection, const QString &userName, quint32 seed, const QString &numbersFile)
{
    const LoadUser *user = findUser(userName);
    if (!user) {
        std::fprintf(stderr, "unknown user %s\n", qPrintable(userName));
        return 2;
    }
    QuietMessages quiet;
    SetMessageHandler(&quiet);
    QRandomGenerator rnd(seed);
    // Logged on as the logon does: the user's own server role and password;
    // the level and hospital are those of the session's account.
    Database db;
    db.openServer(connection, ServerLoginRole(userName), ServerLogonPassword(QString::fromLatin1(user->password)));
    SetLostConnectionDatabase(&db);
    const ServerAccount account = ServerSessionAccount(db);
    if (!account.found) {
        std::fprintf(stderr, "%s has no account in the database\n", qPrintable(userName));
        return 1;
    }
    TdmVELM dm(db);
    dm.SetCurrentUser(userName, account.security, account.hospitalNo);
    RecordLockService locks(db, userName);
    // Every incident of both hospitals, as the owner listed them.
    QVector<int> all;
    QSet<int> own;
    {
        QFile f(numbersFile);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(numbersFile));
            return 1;
        }
        while (!f.atEnd()) {
            const QList<QByteArray> fields = f.readLine().simplified().split(' ');
            if (fields.size() != 2)
                continue;
            all << fields.at(0).toInt();
            if (fields.at(1).toInt() == account.hospitalNo)
                own.insert(fields.at(0).toInt());
        }
    }
    // The session sees exactly its own hospital's incidents.
    {
        QSet<int> seen;
        Query q(db, QStringLiteral("SELECT IncidenceNo FROM Mederr"));
        while (q.next())
            seen.insert(int(q.integer(0)));
        if (seen != own)
            std::fprintf(stderr, "%s sees %lld incidents; its hospital %d has %lld (%lld of them seen)\n",
                         qPrintable(userName), qint64(seen.size()), account.hospitalNo, qint64(own.size()),
                         qint64(QSet<int>(seen).intersect(own).size()));
    }
    if (own.isEmpty())
        return 1;
    for (quint64 round = 0;; ++round) {
        const int number = all.at(rnd.bounded(int(all.size())));
        const bool others = !own.contains(number);
        try {
            IncidentEditor ed(dm, &locks);
            ed.harmNotifier = [](int, int) {};
            try {
                ed.Open(false, number);
            } catch (const AppError &) {
                if (!others)
                    throw;
                // The other hospital's incident is not there for this user.
                std::printf("refused %d\n", number);
                std::fflush(stdout);
                continue;
            }
            if (others) {
                // The server let it through: the save below, if it is
                // written, shows in the check as a change across hospitals.
                std::printf("opened %d\n", number);
                std::fflush(stdout);
            }
            if (ed.viewOnly()) {
                // Another copy has it; look again a moment later, as a user would.
                QThread::msleep(rnd.bounded(20));
                continue;
            }
            const int seen = counterOf(ed.row().text("Comments"));
            ed.SetField(QStringLiteral("Comments"), QStringLiteral("%1 %2").arg(seen + 1).arg(userName));
            ed.Save();
            // Half the time its analysis, when it has one, as "Possible Causes"
            // opens it from the form (a new analysis row is written without
            // history, so the run changes only existing ones).
            if (!ed.lastSaveWritten() || rnd.bounded(2) == 0 || dm.AnalyzerRowId(ed.incidenceNo()) == 0)
                continue;
            AnalyzerEditor an(dm, ed.row());
            an.Open();
            const int otherAnswer = counterGroup().otherAnswer();
            if (!an.answer(otherAnswer))
                an.SetAnswer(otherAnswer, true);
            const int counted = counterOf(an.otherText(counterGroup().number));
            an.SetOtherText(counterGroup().number, QStringLiteral("%1 %2").arg(counted + 1).arg(userName));
            for (int k = 0; k < 4; ++k) {
                const int answer = 1 + rnd.bounded(62);
                if (answer != otherAnswer)
                    an.SetAnswer(answer, !an.answer(answer));
            }
            an.Save();
        } catch (const AppError &e) {
            std::fprintf(stderr, "refused: %s\n", qPrintable(e.message()));
        } catch (const DbError &e) {
            std::fprintf(stderr, "database error: %s\n", qPrintable(e.message()));
            HandleDatabaseError(e);
        }
    }
}

// Counters that break the rule (see the top of this file), by table.
struct CounterCheck {
    qint64 saves = 0;
    qint64 lost = 0;
};

CounterCheck checkCounters(Database &db, const QString &table, const QString &column, const QString &keyColumn)
{
    CounterCheck c;
    // The history of each row's counter in the order it was written.
    QMap<int, QStringList> written;
    {
        Query h(db, QStringLiteral("SELECT IncidenceNo, OldValue FROM RevisionHistory WHERE ChangeTable = :t "
                                   "AND FieldName = :f AND ChangeDate <> :initial ORDER BY IncidenceNo, rowid"));
        h.bind(QStringLiteral(":t"), table);
        h.bind(QStringLiteral(":f"), column);
        h.bind(QStringLiteral(":initial"), QString::fromLatin1(kInitialDataStamp));
        while (h.next())
            written[int(h.integer(0))] << h.text(1);
    }
    Query v(db, QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 IS NOT NULL").arg(keyColumn, column, table));
    QMap<int, QString> stored;
    while (v.next())
        stored.insert(int(v.integer(0)), v.text(1));
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        const QStringList &values = it.value();
        c.saves += values.size();
        for (int i = 0; i < values.size(); ++i)
            if (counterOf(values.at(i)) != i + 1) {
                ++c.lost;
                std::fprintf(stderr, "lost update: %s of incident %d, save %d reads \"%s\"\n", qPrintable(table), it.key(),
                             i + 1, qPrintable(values.at(i)));
            }
        if (stored.value(it.key()) != values.last()) {
            ++c.lost;
            std::fprintf(stderr, "lost update: %s of incident %d is \"%s\" but its last history row \"%s\"\n",
                         qPrintable(table), it.key(), qPrintable(stored.value(it.key())), qPrintable(values.last()));
        }
    }
    // A counter stored without any history row was written without its save.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        if (!it.value().isEmpty() && !written.contains(it.key())) {
            ++c.lost;
            std::fprintf(stderr, "lost update: %s of incident %d holds \"%s\" without history\n", qPrintable(table),
                         it.key(), qPrintable(it.value()));
        }
    return c;
}

int check(const QString &connection, int clients)
{
    Database db;
    db.openServer(connection);
    // Every copy's session has ended once the server has seen its client go.
    for (int waited = 0; waited < 200; ++waited) {
        if (scalar(db, QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                      "AND pid <> pg_backend_pid()"))
                .toInt() == 0)
            break;
        QThread::msleep(50);
    }
    const CounterCheck incidents = checkCounters(db, QStringLiteral("Mederr"), QStringLiteral("Comments"),
                                                 QStringLiteral("IncidenceNo"));
    const CounterCheck analyses = checkCounters(db, QStringLiteral("AQData"), counterGroup().otherColumn(),
                                                QStringLiteral("IncidenceNo"));
    // History rows of one hospital's incidents written by a user of another
    // (a SuperUser works at every hospital).
    qint64 cross = 0;
    {
        Query q(db, QStringLiteral("SELECT r.IncidenceNo, r.UserId, m.HospitalNo, u.HospitalNo FROM RevisionHistory r "
                                   "JOIN Mederr m ON m.IncidenceNo = r.IncidenceNo "
                                   "JOIN UserInfo u ON u.UserID = r.UserId WHERE u.HospitalNo <> m.HospitalNo AND u.Security <> 'SuperUser'"));
        while (q.next()) {
            ++cross;
            std::fprintf(stderr, "cross hospital: incident %lld of hospital %lld changed by %s of hospital %lld\n",
                         q.integer(0), q.integer(2), qPrintable(q.text(1)), q.integer(3));
        }
    }
    // A lock that would still keep a copy from editing now that every copy
    // has gone: a new copy must get every incident's lock at once.
    qint64 stale = 0;
    const qint64 rowsLeft = scalar(db, QStringLiteral("SELECT count(*) FROM RecordLock")).toLongLong();
    {
        RecordLockService probe(db, QStringLiteral("checker"), 3600);
        QVector<int> numbers;
        Query q(db, QStringLiteral("SELECT IncidenceNo FROM Mederr ORDER BY IncidenceNo"));
        while (q.next())
            numbers << int(q.integer(0));
        for (int n : numbers) {
            QString holder;
            if (!probe.Acquire(n, &holder)) {
                ++stale;
                std::fprintf(stderr, "stale lock: incident %d held by %s\n", n, qPrintable(holder));
            } else {
                probe.Release(n);
            }
        }
    }
    const QString integrity = DatabaseIntegrity(db);
    if (integrity != QLatin1String("ok"))
        std::fprintf(stderr, "integrity: %s\n", qPrintable(integrity));
    QTextStream out(stdout);
    out << "incident_saves=" << incidents.saves << " analysis_saves=" << analyses.saves
        << " lock_rows_left_by_killed=" << rowsLeft << " integrity=" << (integrity == QLatin1String("ok") ? "ok" : "failed")
        << Qt::endl;
    out << "clients=" << clients << " saves=" << incidents.saves + analyses.saves << " lost=" << incidents.lost + analyses.lost
        << " cross_hospital=" << cross << " stale_locks=" << stale << Qt::endl;
    return integrity == QLatin1String("ok") ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() > 5 && args[1] == QLatin1String("setup"))
            return setup(args[2], args[3], args[4].toInt(), args[5]);
        if (args.size() > 5 && args[1] == QLatin1String("work"))
            return work(args[2], args[3], args[4].toUInt(), args[5]);
        if (args.size() > 3 && args[1] == QLatin1String("check"))
            return check(args[2], args[3].toInt());
    } catch (const DbError &e) {
        std::fprintf(stderr, "database error: %s\n", qPrintable(e.message()));
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: %s setup <owner connection> <users' connection> <incidents> <numbers file> | "
                         "work <users' connection> <user> <seed> <numbers file> | check <owner connection> <clients>\n",
                 argv[0]);
    return 2;
}
