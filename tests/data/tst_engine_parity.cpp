// The embedded file and the database server give the program the same
// answers: the same incidents (generated ones, and some with hostile
// texts) are loaded into a file and into a server database, and what the
// user gets out of each is compared byte for byte: the submission file, the
// CSV export, the incident details report, the statistics counts, and the
// incident list for a table of search criteria, quick searches and sorts.
//
// The two databases are opened one after the other: one program run speaks
// to one engine at a time.

#include "TestSupport.h"
#include "generator.h"

#include "data/DVELM.h"
#include "data/QuickSearchIndex.h"
#include "data/Secrets.h"
#include "data/sharedTables.h"
#include "data/TextExport.h"
#include "data/TextMatch.h"
#include "exchange/core/SubmissionFile.h"
#include "reports/core/REventDetails.h"
#include "search/core/SearchCriteria.h"
#include "statistics/core/StatisticsQueries.h"

#include <QBuffer>
#include <QTest>
#include <functional>
#include <memory>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Texts that have tripped engines up: quotes and statement text, escape and
// wildcard characters, parameter and comment marks, characters whose case
// folds to more than one letter or only in context, characters outside the
// basic plane, line breaks and tabs, blanks at the ends, the submission's
// Windows-1252 range and control characters.
const QStringList kHostile{
    QStringLiteral("O'Brien \"quoted\", comma; DROP TABLE Mederr; --"),
    QStringLiteral("back\\slash 100% _under_ [bracket] *star? ~tilde ^caret"),
    QStringLiteral("Stra\u00dfe \u0130STANBUL \u01c5emal \ufb03 \u03a3\u038a\u03a3\u03a5\u03a6\u039f\u03a3 \u00c6\u00d8\u00c5 \u00e6\u00f8\u00e5"),
    QStringLiteral("emoji \U0001F600 CJK \u6f22\u5b57 \u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627"),
    QStringLiteral("line one\nline two\r\nline three\ttabbed"),
    QStringLiteral("  blanks at both ends  "),
    QStringLiteral("NULL"),
    QStringLiteral("$1 :name ? $$ $tag$ -- /* comment */ ::text"),
    QStringLiteral("\u20ac \u201a \u0192 \u201e \u2026 \u2020 \u0160 \u0152 \u017d \u0081 \u0001 end"),
    QString(),
};

struct Outputs {
    QByteArray submission;
    QByteArray csv;
    QStringList details;
    QStringList statistics;
    QStringList lists;
};

// One search of the table: what the user sets, by name.
struct Search {
    const char *name;
    std::function<void(SearchCriteria &)> edit;
};

const QList<Search> &searches()
{
    static const QList<Search> s{
        {"everything", [](SearchCriteria &) {}},
        {"word with quote", [](SearchCriteria &c) { c.descriptionWord = QStringLiteral("o'brien"); }},
        {"word folding to two letters", [](SearchCriteria &c) { c.descriptionWord = QStringLiteral("STRASSE"); }},
        {"word with final sigma", [](SearchCriteria &c) { c.descriptionWord = QStringLiteral("\u03c3\u03af\u03c3\u03c5\u03c6\u03bf\u03c2"); }},
        {"word with percent", [](SearchCriteria &c) { c.descriptionWord = QStringLiteral("100%"); }},
        {"word with underscore", [](SearchCriteria &c) { c.descriptionWord = QStringLiteral("_under_"); }},
        {"word with backslash", [](SearchCriteria &c) { c.descriptionWord = QStringLiteral("back\\slash"); }},
        {"word outside the basic plane", [](SearchCriteria &c) { c.descriptionWord = QStringLiteral("\U0001F600"); }},
        {"word across a line break", [](SearchCriteria &c) { c.descriptionWord = QStringLiteral("two\r\nline"); }},
        {"generated word", [](SearchCriteria &c) { c.descriptionWord = QStringLiteral("PUMP"); }},
        {"drug names", [](SearchCriteria &c) { c.drugNames = {QStringLiteral("heparin"), QStringLiteral("O'BRIEN")}; }},
        {"manufacturer", [](SearchCriteria &c) { c.manufacturer = QStringLiteral("apotex"); }},
        {"class", [](SearchCriteria &c) { c.ahfs = QStringLiteral("28:"); }},
        {"numbers", [](SearchCriteria &c) { WriteIncidentNumbers(c, 1, QStringLiteral("40"), QStringLiteral("90"), {}); }},
        {"event dates and times",
         [](SearchCriteria &c) {
             c.eventDateFrom = QDate(2020, 1, 1);
             c.eventDateTo = QDate(2021, 6, 30);
             c.eventTimeFrom = QStringLiteral("0800");
             c.eventTimeTo = QStringLiteral("1230");
         }},
        {"report dates", [](SearchCriteria &c) { c.reportDateFrom = QDate(2023, 3, 1); }},
        {"ages",
         [](SearchCriteria &c) {
             c.ageFrom = QStringLiteral("1");
             c.ageTo = QStringLiteral("17");
         }},
        {"severities", [](SearchCriteria &c) { c.severities = {false, true, false, true}; }},
        {"any stage",
         [](SearchCriteria &c) {
             c.stageMode = SearchCriteria::AnyStage;
             c.stages = {false, true, false, false, true, false};
         }},
        {"all stages",
         [](SearchCriteria &c) {
             c.stageMode = SearchCriteria::AllStages;
             c.stages = {true, false, true, false, false, false};
         }},
        {"hostile nursing unit", [](SearchCriteria &c) { c.nursingUnit = kHostile.at(2); }},
        {"hostile diagnosis", [](SearchCriteria &c) { c.diagnosis = kHostile.at(0); }},
        {"issue", [](SearchCriteria &c) { c.issue = 3; }},
        {"type and action",
         [](SearchCriteria &c) {
             c.typeOfIncident = QStringLiteral("7");
             c.onlyWithAction = true;
         }},
        {"submitted patients only",
         [](SearchCriteria &c) {
             c.onlySubmitted = true;
             c.includeNonPatient = false;
         }},
    };
    return s;
}

const QStringList kQuickSearches{
    QStringLiteral("o'brien"), QStringLiteral("%"),      QStringLiteral("_"),     QStringLiteral("ss"),
    QStringLiteral("STRASSE"), QStringLiteral("\u00df"), QStringLiteral("i\u0307stanbul"), QStringLiteral("\U0001F600"),
    QStringLiteral("mrn12"),   QStringLiteral("\\"),     QStringLiteral("$1"),    QStringLiteral("infusion%pump"),
    QStringLiteral("n_ll"),    QStringLiteral("wrong rate"), QStringLiteral("oqbrien"), QStringLiteral("q"),
    QStringLiteral("e'"),
};

void loadIncidents(Database &db)
{
    GeneratorOptions o;
    o.incidents = 160;
    o.revisionsPerIncident = 1;
    o.seed = 7;
    GenerateSyntheticData(db, o);
    // One incident per hostile text, the text in every kind of text column
    // a user fills (cut to the column's width), and one with every such
    // column left empty.
    const QStringList texts{"ErrorDescription", "Comments", "Diagnosis", "RelevantInformation", "GenericName1",
                            "Manufacturer1", "Strength1", "NursingUnit", "LastName", "FirstName", "PatientNo", "Action",
                            "Intervention", "RepSite", "MedicalService"};
    const TableDef *mederr = nullptr;
    for (const TableDef &t : SchemaTables())
        if (t.name == QLatin1String("Mederr"))
            mederr = &t;
    QStringList marks;
    for (const QString &c : texts)
        marks << ':' + c;
    Query q(db, QStringLiteral("INSERT INTO Mederr (HospitalNo, AllowSubmit, Incomplete, Submitted, EventDate, EventTime, "
                               "Age, Unit_Of_Age, Outcome, Severity, TypeOfError, NursingUnitType, %1) "
                               "VALUES (0, 1, 0, 0, :date, :time, :age, 'Y', 'E', 2, '7', 'Medicine', %2)")
                    .arg(texts.join(','), marks.join(',')));
    for (int i = 0; i < kHostile.size(); ++i) {
        q.bind(QStringLiteral(":date"), QDate(2020, 1 + i, 10 + i));
        q.bind(QStringLiteral(":time"), i % 2 ? QStringLiteral("0915") : QStringLiteral("Unknown"));
        q.bind(QStringLiteral(":age"), i % 3 ? QVariant(i * 7) : QVariant());
        for (const QString &c : texts) {
            QString text = kHostile.at(i);
            const int width = mederr->column(c)->width;
            if (width > 0 && text.size() > width) {
                text.truncate(width);
                if (text.back().isHighSurrogate())
                    text.chop(1);
            }
            q.bind(':' + c, text.isNull() ? QVariant() : QVariant(text));
        }
        q.exec();
        Query a(db, QStringLiteral("INSERT INTO AQData (IncidenceNo, HospitalNo, Other1, Outcome, Severity) "
                                   "VALUES (:n, 0, :t, 'E', 2)"));
        a.bind(QStringLiteral(":n"), db.lastInsertRowId());
        a.bind(QStringLiteral(":t"), kHostile.at(i).isNull() ? QVariant() : QVariant(kHostile.at(i)));
        a.exec();
    }
}

QString listed(Database &db, TdmVELM &dm, const SearchCondition &c, const QString &sortColumn, bool ascending)
{
    dm.SetActiveSearch(c);
    dm.SetSortClause(sortColumn, ascending);
    const ListQuery lq = dm.BuildListQuery();
    Query q(db, lq.sql);
    q.bindAll(lq.params);
    // The incidents listed, and the sorted column's values in list order
    // (rows whose sort values are equal may come in any order).
    const int sortAt = MainListColumns().indexOf(sortColumn);
    QList<qint64> numbers;
    QStringList values;
    while (q.next()) {
        numbers << q.value(0).toLongLong();
        const QVariant v = q.value(sortAt);
        values << (v.isNull() ? QStringLiteral("<null>") : v.toString());
    }
    std::sort(numbers.begin(), numbers.end());
    QStringList n;
    for (qint64 x : numbers)
        n << QString::number(x);
    return n.join(',') + QStringLiteral(" | ") + values.join(QStringLiteral(" / "));
}

Outputs outputsOf(TestEngine engine)
{
    TempDatabase t(true, engine);
    loadIncidents(t.db);
    TdmVELM dm(t.db);
    dm.SetCurrentUser(QStringLiteral("super"), QStringLiteral("SuperUser"), 0);
    Outputs out;

    // The file's quick search is served from its index in memory, as in the
    // program; the server searches the table itself.
    std::unique_ptr<QuickSearchIndex> index;
    if (!t.db.isServer()) {
        index = std::make_unique<QuickSearchIndex>(t.db, TablePassword());
        if (!index->waitUntilReady())
            throw DbError(QStringLiteral("The quick search index could not be filled"));
    }

    const auto hospitals = SubmissionHospitals(t.db);
    out.submission = BuildSubmission(t.db, hospitals.value(0)).bytes;

    QBuffer csv;
    csv.open(QIODevice::WriteOnly);
    WriteIncidentsAsText(t.db, 0, AqDataFieldOrder(), csv, [](int n) { return QStringLiteral("hospital %1").arg(n); });
    out.csv = csv.data();

    for (int order : {int(EventDetailsOptions::ByIncidentNumber), int(EventDetailsOptions::BySeverity),
                      int(EventDetailsOptions::ByNursingUnit)}) {
        EventDetailsOptions o;
        o.orderBy = order;
        o.direction = EventDetailsOptions::Descending;
        dm.SetActiveSearch(QuickSearchCondition(QStringLiteral("e")));
        TrptEventDetails r(t.db, o, QDate(2026, 12, 1));
        out.details << r.Build(EventDetailsListQuery(dm, o)).texts();
    }

    for (int tab = 0; tab < 5; ++tab)
        for (int view = 0; view < 2; ++view)
            for (bool allDates : {false, true}) {
                StatsFilter f;
                f.tab = StatTab(tab);
                f.view = StatView(view);
                f.showAllDates = allDates && tab != 0;
                f.period = {3, 2020, 8, 2024};
                if (tab == 0)
                    f.period = {1, 2021, 12, 2021};
                const StatsResult r = CountStatistics(t.db, f);
                QStringList values;
                for (int v : r.values)
                    values << QString::number(v);
                out.statistics << QStringLiteral("%1/%2/%3: %4 = %5 (%6) %7")
                                      .arg(tab)
                                      .arg(view)
                                      .arg(allDates)
                                      .arg(r.labels.join(','), values.join(','))
                                      .arg(r.total)
                                      .arg(r.heading);
            }

    for (const Search &s : searches()) {
        SearchCriteria c;
        s.edit(c);
        out.lists << QString::fromLatin1(s.name) + QStringLiteral(": ") +
                         listed(t.db, dm, BuildSearchCondition(c), QStringLiteral("IncidenceNo"), true);
    }
    for (const QString &text : kQuickSearches)
        out.lists << QStringLiteral("quick %1: ").arg(text) +
                         listed(t.db, dm, QuickSearchCondition(text), QStringLiteral("IncidenceNo"), false);
    for (const QString &column : MainListColumns())
        for (bool ascending : {true, false})
            out.lists << QStringLiteral("sort %1 %2: ").arg(column).arg(ascending) +
                             listed(t.db, dm, {}, column, ascending);
    return out;
}

// The first line where two texts differ, with its neighbours, for a
// failure message that shows the difference rather than two whole files.
QString firstDifference(const QStringList &a, const QStringList &b)
{
    for (int i = 0; i < std::max(a.size(), b.size()); ++i)
        if (a.value(i) != b.value(i))
            return QStringLiteral("line %1:\n  file:   %2\n  server: %3").arg(i + 1).arg(a.value(i), b.value(i));
    return QString();
}

QStringList linesOf(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes).split(QStringLiteral("\r\n"));
}

} // namespace

class TestEngineParity : public QObject {
    Q_OBJECT
    Outputs file, server;

private slots:
    void initTestCase()
    {
        file = outputsOf(TestEngine::File);
        server = outputsOf(TestEngine::Server);
    }

    void fixtureReachesEveryOutput()
    {
        // The comparisons below mean something only when the outputs hold the
        // hostile incidents.
        QVERIFY(file.submission.contains("O'Brien"));
        QVERIFY(file.csv.contains(kHostile.at(3).toUtf8()));
        QVERIFY(file.details.join('\n').contains(QStringLiteral("blanks at both ends")));
        for (const char *search : {"word with quote: ", "word folding to two letters: ", "word with final sigma: ",
                                   "word with percent: ", "word outside the basic plane: ", "drug names: ",
                                   "quick STRASSE: ", "quick \u00df: ", "quick $1: ", "quick mrn12: "}) {
            const QString list = file.lists.filter(QString::fromUtf8(search)).value(0);
            QVERIFY2(!list.isEmpty() && !list.contains(QStringLiteral(":  |")), search);
        }
    }

    void submissionFileIsTheSame()
    {
        QVERIFY2(file.submission == server.submission,
                 qPrintable(firstDifference(linesOf(file.submission), linesOf(server.submission))));
    }

    void csvExportIsTheSame()
    {
        QVERIFY2(file.csv == server.csv, qPrintable(firstDifference(linesOf(file.csv), linesOf(server.csv))));
    }

    void detailsReportIsTheSame()
    {
        QVERIFY2(file.details == server.details, qPrintable(firstDifference(file.details, server.details)));
    }

    void statisticsAreTheSame()
    {
        QVERIFY2(file.statistics == server.statistics, qPrintable(firstDifference(file.statistics, server.statistics)));
    }

    void searchesQuickSearchesAndSortsListTheSame()
    {
        QVERIFY2(file.lists == server.lists, qPrintable(firstDifference(file.lists, server.lists)));
    }

    // The server's search form of a text is the program's, for every
    // character and for texts of ASCII alone, which the server's function
    // takes a shorter way. The characters stand between spaces: joined by
    // composition, the newest marks would be ordered by the server's own
    // Unicode tables, which may be a version behind the program's.
    void serverSearchFormIsTheProgramsForEveryCharacter()
    {
        TempDatabase t(true, TestEngine::Server);
        QStringList texts{QStringLiteral("Plain ASCII: ABC xyz 0123 ~!@#$%^&*()_+{}|:\"<>?`-=[]\\;',./"),
                          QStringLiteral("Straße İSTANBUL ΣΙΣΥΦΟΣ ﬃ ẞ K Å"),
                          QStringLiteral("é Å ­ soft​hyphen 𝐀 𐐀")};
        QString run;
        for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF)
                continue;
            run += QString::fromUcs4(&cp, 1) + QLatin1Char(' ');
            if (run.size() >= 4000) {
                texts << run;
                run.clear();
            }
        }
        texts << run;
        for (const QString &text : texts) {
            const QString server = scalar(t.db, QStringLiteral("SELECT tolvane_fold(:t)"), {{QStringLiteral(":t"), text}}).toString();
            const QString program = FoldForSearch(text);
            if (server == program)
                continue;
            qsizetype at = 0;
            while (at < server.size() && at < program.size() && server.at(at) == program.at(at))
                ++at;
            QFAIL(qPrintable(QStringLiteral("from U+%1: the server gives U+%2 at %3, the program U+%4")
                                 .arg(text.toUcs4().value(0), 4, 16, QLatin1Char('0'))
                                 .arg(at < server.size() ? server.at(at).unicode() : 0, 4, 16, QLatin1Char('0'))
                                 .arg(at)
                                 .arg(at < program.size() ? program.at(at).unicode() : 0, 4, 16, QLatin1Char('0'))));
        }
    }
};

// Laying out the report needs the font database of a GUI application.
QTEST_MAIN(TestEngineParity)
#include "tst_engine_parity.moc"
