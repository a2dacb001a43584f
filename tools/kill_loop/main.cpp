// Saves incidents and analyses without end ("work"), so that a script can
// kill it at random moments, and checks a database afterwards ("check"):
// the engine's integrity check, and that every save was all or nothing
// (an analysis's incident says "analysed"; the last history row of each
// recorded field holds the stored value; the analyzer mirror matches its
// incident).
//
//   tolvane_killloop create <folder>
//   tolvane_killloop work <folder> <seed>
//   tolvane_killloop check <folder>

#include "analyzer/core/AnalyzerEditor.h"
#include "common/core/RecordLocks.h"
#include "data/DVELM.h"
#include "data/Database.h"
#include "data/Secrets.h"
#include "data/UGlobal.h"
#include "data/sharedTables.h"
#include "incident/core/IncidentEditor.h"
#include "revisions/core/RevisionRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTextStream>

#include <cstdio>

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

int create(const QString &folder)
{
    QDir().mkpath(folder);
    Database db;
    db.open(dbPath(folder), TablePassword(), true);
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
    db.open(dbPath(folder), TablePassword());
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
    db.open(dbPath(folder), TablePassword());
    const QString integrity = scalar(db, QStringLiteral("PRAGMA integrity_check")).toString();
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: %s create|work|check <folder> [seed]\n", argv[0]);
        return 2;
    }
    try {
        if (args[1] == QLatin1String("create"))
            return create(args[2]);
        if (args[1] == QLatin1String("work"))
            return work(args[2], args.size() > 3 ? args[3].toUInt() : 1);
        if (args[1] == QLatin1String("check"))
            return check(args[2]);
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
