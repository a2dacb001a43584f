// Text matching that ignores case in every language (full case folding:
// "ß" is "ss", "ﬁ" is "fi"), and the quick search: the in-memory index, the
// path without it and the plain 34-column scan must pick the same
// incidents; changes made through another connection are seen by the next
// search. One table of cases runs through the search dialog, the quick
// search and the analyzer's filter.

#include "TestSupport.h"

#include "analyzer/core/AnalyzerStatistics.h"
#include "data/DVELM.h"
#include "data/QuickSearchIndex.h"
#include "data/Secrets.h"
#include "data/SqlDialect.h"
#include "data/TextMatch.h"
#include "search/core/SearchCriteria.h"

#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// 994 letters and the 6 of "Needle" make 1,000 characters. The distinct part stands at the end, so
// a search that cut the text short would miss it.
const QString kLong = QString(994, QLatin1Char('x')) + QStringLiteral("Needle");

// One incident per row; the column, the stored text and the hospital.
struct Row {
    // Goes into the SQL text itself, since a column name cannot be bound as a parameter.
    const char *column;
    // A null string is stored as empty text, except in the Severity row, which stores NULL.
    QString text;
    int hospital = 0;
};

// The rows are inserted in this order into an empty table, so the place in the list is the
// incident number that the expected results use. A new row belongs at the end; one put in between
// would shift the numbers after it.
QList<Row> fixtureRows()
{
    return {
        {"LastName", QStringLiteral("O'Brien")},                                       // 1
        {"FirstName", QString::fromUtf8("Émile")},                                     // 2
        {"Comments", QString::fromUtf8("E\u0301MILE Zola")},                          // 3 decomposed accent
        {"ErrorDescription", QString::fromUtf8("Ασθενής ΟΔΥΣΣΕΑΣ")},                    // 4
        {"Manufacturer1", QString::fromUtf8("ЗДОРОВЬЕ")},                              // 5
        {"ProductName1", QString::fromUtf8("STRAẞE")},                                 // 6
        {"LastName", QString::fromUtf8("İSTANBUL")},                                   // 7
        {"LastName", QString::fromUtf8("ırmak")},                                      // 8 dotless i
        {"Comments", QStringLiteral("50% off_label")},                                 // 9
        {"AddComments", QStringLiteral("C:\\temp\\new")},                              // 10
        {"Action", QString::fromUtf8("Patient \U0001F600 happy")},                     // 11
        {"RelevantInformation", QString::fromUtf8("שלום\u200F world")},                // 12
        {"PhysicianComments", kLong},                                                  // 13
        {"Severity", QString()},                                                       // 14 every column NULL
        {"LastName", QStringLiteral("O'Brien"), 1},                                    // 15 other hospital
        {"Diagnosis", QStringLiteral("x_y")},                                          // 16
        {"AgeCategory", QStringLiteral("xzy")},                                        // 17
        {"LotNumber3", QString()},                                                     // 18 empty text, not NULL
        {"Manufacturer2", QStringLiteral("ZANTAC Az")},                                // 19 the alphabet's ends
    };
}

void insertRows(Database &db)
{
    for (const Row &r : fixtureRows()) {
        Query q(db, QStringLiteral("INSERT INTO Mederr (HospitalNo, %1) VALUES (:h, :t)").arg(QLatin1String(r.column)));
        q.bind(":h", r.hospital);
        // The column name alone marks the row that stores NULL, so a second Severity row would
        // lose its text.
        const bool allNull = QLatin1String(r.column) == QLatin1String("Severity");
        // An empty QVariant binds NULL. A null QString is replaced by "" first, so that row 18
        // holds empty text: "%" finds that row but not the NULL one.
        q.bind(":t", allNull ? QVariant() : QVariant(r.text.isNull() ? QStringLiteral("") : r.text));
        q.exec();
    }
}

// Runs a condition the way the incident list does and returns the numbers found. It makes the
// condition the module's active search, which replaces the previous one, then executes the key
// query with its parameters bound by name. The module's own limits apply too, which is why row 15
// of the other hospital stays out.
QList<int> listed(TdmVELM &dm, const SearchCondition &c)
{
    dm.SetActiveSearch(c);
    const ListQuery lq = dm.BuildListKeyQuery();
    Query q(dm.db(), lq.sql);
    for (auto it = lq.params.begin(); it != lq.params.end(); ++it)
        q.bind(it.key(), it.value());
    QList<int> ids;
    while (q.next())
        ids << int(q.integer(0));
    // Without a sort the order is the engine's (the server's follows the
    // index it reads); the tests look at which incidents are listed.
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

// The searches share two databases with the same rows, one with a QuickSearchIndex attached and
// one without, so that one expected list can be held against both paths. initTestCase builds them
// once, and the tests that use them only read; tests that change data or need their own index
// create a DataModuleFixture. Matching is checked at two levels: LikePattern directly and through
// its SQL function, then whole conditions through listed(). On a test server no index is built and
// the quick search runs there.
class TestQuickSearch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void likePattern_data();
    void likePattern();
    void searchTexts_data();
    void searchTexts();
    void emptyDatabase();
    void changesThroughAnotherConnection();
    void closedWhileFilling();
    void beginsWithCondition();
    void oneFoldingForEverySearch_data();
    void oneFoldingForEverySearch();
    void escapedWildcards_data();
    void escapedWildcards();

private:
    // The data module and the index are built on this database, so it is declared before them and
    // outlives them.
    std::unique_ptr<TempDatabase> m_t;
    std::unique_ptr<TdmVELM> m_dm;
    std::unique_ptr<QuickSearchIndex> m_index;
    std::unique_ptr<TempDatabase> m_plain; // the same rows, no index attached
    std::unique_ptr<TdmVELM> m_plainDm;
};

void TestQuickSearch::initTestCase()
{
    m_t = std::make_unique<TempDatabase>();
    insertRows(m_t->db);
    m_dm = std::make_unique<TdmVELM>(m_t->db);
    m_dm->SetCurrentUser("super", "Administrator", 0);
    // The in-memory index is the file's; on the server the server searches.
    if (!OnTestServer()) {
        m_index = std::make_unique<QuickSearchIndex>(m_t->db, TablePassword());
        // Without this wait the searches could run while the index is still filling and be
        // answered by the path without it, and the test would prove nothing about the index.
        QVERIFY(m_index->waitUntilReady());
    }

    // No index is attached to this database, so the same quick search call takes the other path
    // here.
    m_plain = std::make_unique<TempDatabase>();
    insertRows(m_plain->db);
    m_plainDm = std::make_unique<TdmVELM>(m_plain->db);
    m_plainDm->SetCurrentUser("super", "Administrator", 0);
}

// Users go before what they use: the index and the data module are released before the database
// they work on.
void TestQuickSearch::cleanupTestCase()
{
    m_index.reset();
    m_dm.reset();
    m_t.reset();
    m_plainDm.reset();
    m_plain.reset();
}

// The pattern has to cover the whole value, as in SQL LIKE, so text without "%" at an end is
// anchored there. Both sides are compared in their search form, in which case, composed or
// separate accents and invisible marks make no difference.
void TestQuickSearch::likePattern_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("match");
    QTest::newRow("contains, other case") << "%BRIEN%" << "o'brien" << true;
    QTest::newRow("begins with") << "o'b%" << "O'Brien" << true;
    QTest::newRow("begins with, not at start") << "brien%" << "O'Brien" << false;
    QTest::newRow("exact, no wildcard") << "abc" << "ABC" << true;
    QTest::newRow("exact, longer value") << "abc" << "abcd" << false;
    // The two pieces may not share a letter: "a%a" needs at least two.
    QTest::newRow("pieces overlap") << "a%a" << "a" << false;
    QTest::newRow("pieces in order") << "%b%a%" << "abab" << true;
    QTest::newRow("pieces out of order") << "%b%a%" << "ab" << false;
    QTest::newRow("underscore is one letter, not one byte") << "%t_h%" << QString::fromUtf8("tÉh") << true;
    // The emoji takes two UTF-16 units and four UTF-8 bytes, yet counts as one character.
    QTest::newRow("underscore takes an emoji") << "_" << QString::fromUtf8("\U0001F600") << true;
    QTest::newRow("underscore needs a letter") << "ab_" << "ab" << false;
    QTest::newRow("end anchored after underscore") << "%_é" << QString::fromUtf8("xÉ") << true;
    QTest::newRow("percent matches nothing too") << "%" << "" << true;
    QTest::newRow("final sigma") << QString::fromUtf8("%ΕΑΣ") << QString::fromUtf8("οδυσσεας") << true;
    QTest::newRow("German capital sharp s") << QString::fromUtf8("%straße%") << QString::fromUtf8("STRAẞE") << true;
    QTest::newRow("sharp s is ss") << "%strasse%" << QString::fromUtf8("straße") << true;
    QTest::newRow("ss is sharp s") << QString::fromUtf8("%GRÖẞE") << QString::fromUtf8("grösse") << true;
    QTest::newRow("ligature is its letters") << "FIVE" << QString::fromUtf8("ﬁve") << true;
    // The ligature becomes "ff", and "off" does not begin with it; with "%" in front, as in the
    // next row, it matches.
    QTest::newRow("letters are the ligature") << QString::fromUtf8("ﬀ%") << "Off" << false;
    QTest::newRow("letters are the ligature, inside") << QString::fromUtf8("%ﬀ%") << "OFF" << true;
    // The search form of "Straße" is "strasse". One underscore may stand for the whole sharp s, or
    // two for its two letters, but three find too little between "stra" and "e".
    QTest::newRow("underscore is a sharp s") << "stra_e" << QString::fromUtf8("Straße") << true;
    // Both spellings have the same search form and the matcher sees nothing else, so one
    // underscore takes the double s here as well.
    QTest::newRow("underscore is ss, the same search form") << "stra_e" << "STRASSE" << true;
    QTest::newRow("two underscores are a sharp s") << "stra__e" << QString::fromUtf8("Straße") << true;
    QTest::newRow("three underscores are too many") << "stra___e" << QString::fromUtf8("Straße") << false;
    QTest::newRow("underscore is a ligature") << "_ve" << QString::fromUtf8("ﬁve") << true;
    QTest::newRow("underscore is a letter of a ligature") << "f_ve" << QString::fromUtf8("ﬁve") << true;
    QTest::newRow("underscore is a three-letter ligature") << "ba_e" << QString::fromUtf8("baﬄe") << true;
    QTest::newRow("underscore ends at a ligature") << "%ba_" << QString::fromUtf8("xbaﬄ") << true;
    // In "grösse" the first underscore takes the ö and the second the ss or its last s before the
    // e.
    QTest::newRow("underscores between percents") << "%r_%_e%" << QString::fromUtf8("Größe") << true;
    QTest::newRow("umlaut is no plain letter") << "gros%" << QString::fromUtf8("GRÖẞE") << false;
    // The prefix ends after the first s of "strasse", in the middle of what was one stored letter.
    QTest::newRow("prefix ends inside an expansion") << "stras%" << QString::fromUtf8("STRAẞE") << true;
    QTest::newRow("percent ends inside an expansion") << "%s" << QString::fromUtf8("Fuß") << true;
    QTest::newRow("dotted capital I") << "istanbul" << QString::fromUtf8("İSTANBUL") << true;
    QTest::newRow("dotless i stays apart") << "irmak" << QString::fromUtf8("ırmak") << false;
    QTest::newRow("combining accent") << QString::fromUtf8("émile") << QString::fromUtf8("E\u0301MILE") << true;
    QTest::newRow("accent counts") << "emile" << QString::fromUtf8("Émile") << false;
    QTest::newRow("invisible marks ignored") << QString::fromUtf8("%\u200Fworld%") << "WORLD" << true;
    QTest::newRow("backslash literal") << "%\\t%" << "C:\\temp" << true;
    // In this form the backslash is an ordinary character, so the pattern asks for one in the
    // value, and "50%" has none.
    QTest::newRow("backslash does not escape") << "%\\%%" << "50%" << false;
    QTest::newRow("Z at the end of the alphabet") << "%Z" << "zz" << true;
    QTest::newRow("A, any, Z") << "a_z" << "AZZ" << true;
    QTest::newRow("A, any, Z needs three") << "a_z" << "AZ" << false;
    // The ends of each alphabet fold too, and the signs just past them do not.
    QTest::newRow("Z in the value") << "%zola%" << "EMILE ZOLA" << true;
    QTest::newRow("Z in the pattern") << "ZZ TOP" << "zz top" << true;
    QTest::newRow("A and Z") << "%az%" << "JAZZ" << true;
    // "[" and "{" are 32 apart in ASCII, just like "Z" and "z", so folding that changed this bit
    // without checking the range would make them equal. The same holds for "@" and "`" in the next
    // row.
    QTest::newRow("after Z, [ is not {") << "a[" << "A{" << false;
    QTest::newRow("before A, @ is not `") << "@a" << "`A" << false;
    QTest::newRow("Z with caron") << QString::fromUtf8("%ž%") << QString::fromUtf8("ŽIŽEK") << true;
    QTest::newRow("Greek alpha and omega") << QString::fromUtf8("αω%") << QString::fromUtf8("ΑΩΜΑ") << true;
    QTest::newRow("Cyrillic a and ya") << QString::fromUtf8("%ая") << QString::fromUtf8("ЗАЯ") << true;
}

void TestQuickSearch::likePattern()
{
    QFETCH(QString, pattern);
    QFETCH(QString, value);
    QFETCH(bool, match);
    // The value has to be folded by the caller, while LikePattern folds its pattern itself. The
    // bytes are kept in a variable because the string view only points to them.
    const QByteArray v = FoldForSearch(value).toUtf8();
    QCOMPARE(LikePattern(pattern).matches(std::string_view(v.constData(), size_t(v.size()))), match);
    // The SQL function gives the same answer; on the server, "_" stands for
    // one character of the search form only, not also for a character whose
    // search form is several, so there the answer is that of a plain LIKE
    // over the search forms.
    if (OnTestServer() && pattern.contains('_')) {
        // Rebuilds a plain LIKE as a regular expression over the search forms. There "stra_e" does
        // not match "strasse", because a dot takes one s only.
        QString re;
        for (const QChar c : FoldForSearch(pattern))
            re += c == '%' ? QStringLiteral(".*") : c == '_' ? QStringLiteral(".") : QRegularExpression::escape(QString(c));
        // Anchored because LIKE covers the whole value, and with dots that take line breaks, as
        // the LIKE wildcards do.
        const QRegularExpression plain(QRegularExpression::anchoredPattern(re),
                                       QRegularExpression::DotMatchesEverythingOption);
        match = plain.match(FoldForSearch(value)).hasMatch();
    }
    // Value and pattern are bound unfolded, so the SQL side has to do all the folding itself.
    const QString test = QString("SELECT CASE WHEN %1 THEN 1 ELSE 0 END").arg(sql::LikeIgnoringCase(":v", ":p"));
    QCOMPARE(scalar(m_t->db, test, {{":v", value}, {":p", pattern}}).toInt(), int(match));
}

void TestQuickSearch::searchTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("expected");
    // Left out are 14, whose columns are all NULL, and 15, which belongs to the other hospital.
    const QList<int> allButNull{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19};
    QTest::newRow("ASCII with quote") << "o'b" << QList<int>{1};
    QTest::newRow("accented Latin") << QString::fromUtf8("émile") << QList<int>{2, 3};
    QTest::newRow("accented Latin, capitals") << QString::fromUtf8("ÉMILE") << QList<int>{2, 3};
    QTest::newRow("Greek") << QString::fromUtf8("οδυσσεας") << QList<int>{4};
    QTest::newRow("Greek final sigma") << QString::fromUtf8("σεας") << QList<int>{4};
    QTest::newRow("Cyrillic") << QString::fromUtf8("здоровье") << QList<int>{5};
    QTest::newRow("German sharp s") << QString::fromUtf8("straße") << QList<int>{6};
    QTest::newRow("Turkish dotted I") << "istanbul" << QList<int>{7};
    QTest::newRow("Turkish dotless i") << QString::fromUtf8("IRMAK") << QList<int>{};
    QTest::newRow("percent is a wildcard") << "50%off" << QList<int>{9};
    // Finds the stored "x_y" as well as "xzy", since the typed underscore stands for one character
    // of whatever kind.
    QTest::newRow("underscore is a wildcard") << "x_y" << QList<int>{16, 17};
    QTest::newRow("underscore at the label") << "f_l" << QList<int>{9};
    QTest::newRow("percent alone") << "%" << allButNull;
    // Row 18 drops out compared with "%", because its empty text has no character for the
    // underscore to take.
    QTest::newRow("underscore alone") << "_" << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17, 19};
    QTest::newRow("Z and A, typed small") << "zantac az" << QList<int>{19};
    QTest::newRow("Z, typed capital") << "ZOLA" << QList<int>{3};
    QTest::newRow("Z inside, typed capital") << "XZY" << QList<int>{17};
    QTest::newRow("z in any case") << "z" << QList<int>{3, 17, 19};
    QTest::newRow("backslashes") << "\\TEMP\\" << QList<int>{10};
    QTest::newRow("quotes") << "\"'" << QList<int>{};
    QTest::newRow("emoji") << QString::fromUtf8("\U0001F600") << QList<int>{11};
    // Between "Patient" and "happy" the emoji stands alone between two spaces, so a single
    // underscore has to cover it.
    QTest::newRow("emoji as one character") << "t _ h" << QList<int>{11};
    QTest::newRow("right-to-left mark") << QString::fromUtf8("שלום world") << QList<int>{12};
    QTest::newRow("mark typed in the search") << QString::fromUtf8("\u200Fשלום\u200F") << QList<int>{12};
    QTest::newRow("combining accent typed") << QString::fromUtf8("e\u0301mile zola") << QList<int>{3};
    QTest::newRow("1,000 characters") << kLong.toUpper() << QList<int>{13};
    // One letter more than the stored text, so nothing may be found; ignoring the end of a long
    // search text would wrongly list row 13.
    QTest::newRow("1,001 characters") << kLong + "s" << QList<int>{};
    QTest::newRow("other hospital left out") << "brien" << QList<int>{1};
    // The text is bound as a value and so is just a string that no incident contains.
    QTest::newRow("SQL in the text") << "'; DROP TABLE Mederr; --" << QList<int>{};
}

void TestQuickSearch::searchTexts()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, expected);
    // The plain scan: 34 LIKE tests per row, ignoring case in any language.
    const SearchCondition plain = TextMatchCondition(kQuickSearchColumns, text, TextMatch::Contains, ":p");
    QCOMPARE(listed(*m_dm, plain), expected);
    // The quick search through the index, and without one.
    QCOMPARE(listed(*m_dm, QuickSearchCondition(text)), expected);
    QCOMPARE(listed(*m_plainDm, QuickSearchCondition(text)), expected);
}

// Even "%", which matches all text, has to give an empty list when there are no incidents, and the
// index must become ready with nothing to load.
void TestQuickSearch::emptyDatabase()
{
    DataModuleFixture fx;
    std::unique_ptr<QuickSearchIndex> index;
    if (!OnTestServer()) {
        index = std::make_unique<QuickSearchIndex>(fx.t.db, TablePassword());
        QVERIFY(index->waitUntilReady());
    }
    QCOMPARE(listed(fx.dm, QuickSearchCondition("a")), QList<int>{});
    QCOMPARE(listed(fx.dm, QuickSearchCondition("%")), QList<int>{});
}

void TestQuickSearch::changesThroughAnotherConnection()
{
    DataModuleFixture fx("Administrator", "INSERT INTO Mederr (HospitalNo, LastName) VALUES (0, 'Zebra'), (0, 'Lion'), (0, 'Tiger')");
    // Declared after the fixture and so destroyed before it, while the database is still there.
    std::unique_ptr<QuickSearchIndex> index;
    if (!OnTestServer()) {
        index = std::make_unique<QuickSearchIndex>(fx.t.db, TablePassword());
        QVERIFY(index->waitUntilReady());
    }
    QCOMPARE(listed(fx.dm, QuickSearchCondition(QString::fromUtf8("ÉLAN"))), QList<int>{});
    // Lion and Tiger contain an i, Zebra does not. The search also shows that the index answered
    // for the old rows before the changes below.
    QCOMPARE(listed(fx.dm, QuickSearchCondition("i")), QList<int>({2, 3}));

    // Another copy of the program adds one incident, changes one and deletes one.
    Database other;
    // A second connection to the same database; the index is not told of its changes and has to
    // notice them by itself.
    fx.t.openAnother(other);
    other.execBatch(QString::fromUtf8("INSERT INTO Mederr (HospitalNo, Comments) VALUES (0, 'Élan vital');"
                                      "UPDATE Mederr SET LastName = 'Élan' WHERE IncidenceNo = 1;"
                                      "DELETE FROM Mederr WHERE IncidenceNo = 2;"));
    // Accents count, so the plain e does not find the two new texts with É.
    QCOMPARE(listed(fx.dm, QuickSearchCondition("elan")), QList<int>{});
    QCOMPARE(listed(fx.dm, QuickSearchCondition(QString::fromUtf8("élan"))), QList<int>({1, 4}));
    // Lion is deleted and no longer listed; Tiger remains, and the new incident 4 is found through
    // "vital".
    QCOMPARE(listed(fx.dm, QuickSearchCondition("i")), QList<int>({3, 4}));

    // This connection's own save is seen as well.
    fx.t.db.execBatch("UPDATE Mederr SET LastName = 'Lioness' WHERE IncidenceNo = 3");
    QCOMPARE(listed(fx.dm, QuickSearchCondition("lion")), QList<int>{3});
    // Asks the index itself, which takes a finished pattern with its wildcards, not typed text.
    // The listed result alone could also have come from the path without the index.
    if (index)
        QCOMPARE(index->Search("%lion%"), std::vector<qint64>{3});
}

void TestQuickSearch::closedWhileFilling()
{
    SKIP_ON_SERVER("the in-memory index");
    // Closing before the fill ends stops it, and the path without the
    // index serves in the meantime.
    DataModuleFixture fx("Administrator", "INSERT INTO Mederr (HospitalNo, LastName) VALUES (0, 'Zebra')");
    // Whether the fill has ended when the search runs depends on timing, so this is done several
    // times; the result must be the same in either case.
    for (int i = 0; i < 3; ++i) {
        // There is deliberately no wait here: the search follows at once, and the index is
        // destroyed at the end of each pass.
        QuickSearchIndex index(fx.t.db, TablePassword());
        QCOMPARE(listed(fx.dm, QuickSearchCondition("ZEB")), QList<int>{1});
    }
    // Destroying the index must detach it from the database, or the next search would use an
    // object that is gone.
    QCOMPARE(QuickSearchIndex::AttachedTo(fx.t.db), nullptr);
    QCOMPARE(listed(fx.dm, QuickSearchCondition("ZEB")), QList<int>{1});
}

void TestQuickSearch::beginsWithCondition()
{
    // The search dialog's tests: begins-with on three columns.
    const SearchCondition c = TextMatchCondition({"Manufacturer1", "Manufacturer2", "Manufacturer3"},
                                                 QString::fromUtf8("здор"), TextMatch::BeginsWith, ":m");
    // The typed text may not appear in the SQL; it travels as a bound parameter.
    QVERIFY(!c.sql.contains(QString::fromUtf8("здор")));
    // Row 5 fills only the first of the three columns, so one matching column is enough.
    QCOMPARE(listed(*m_dm, c), QList<int>{5});
    QCOMPARE(listed(*m_dm, TextMatchCondition({"LastName"}, "brien", TextMatch::BeginsWith, ":m")), QList<int>{});
    // Empty text gives no condition at all. A bare "%" would not do instead, since it leaves out
    // incidents whose column is NULL.
    QVERIFY(TextMatchCondition({"LastName"}, "", TextMatch::BeginsWith, ":m").isEmpty());
}

void TestQuickSearch::oneFoldingForEverySearch_data()
{
    // A text stored in an incident (and its analysis's first AHFS code), and
    // a text typed to find it.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("found");          // search dialog, quick search: "%" and "_" wildcards
    QTest::addColumn<bool>("foundLiterally"); // analyzer's AHFS filter: typed wildcards literal
    // Takes the texts as UTF-8, so that the table can hold them as plain literals. Those that are
    // to be found match from the start of the stored text, because the manufacturer test is a
    // begins-with.
    auto row = [](const char *name, const char *stored, const char *typed, bool found, bool literally) {
        QTest::newRow(name) << QString::fromUtf8(stored) << QString::fromUtf8(typed) << found << literally;
    };
    row("sharp s typed as SS", "Größe", "GRÖSSE", true, true);
    row("ss typed as sharp s", "Grösse", "größe", true, true);
    row("sharp s, capitals typed", "straße", "STRASSE", true, true);
    row("capital sharp s", "STRAẞE", "strasse", true, true);
    row("ligature fi", "ﬁve", "FIVE", true, true);
    row("ligature typed", "fiver", "ﬁ", true, true);
    row("ligature ffl", "baﬄe", "BAFFLE", true, true);
    row("dotted capital I is i", "İstanbul", "istanbul", true, true);
    row("dotted capital I typed", "istanbul", "İST", true, true);
    row("dotless i stays apart", "ırmak", "IRMAK", false, false);
    row("Greek final sigma", "ΟΔΥΣΣΕΑΣ", "οδυσσεας", true, true);
    row("Z finds z", "zebra", "Z", true, true);
    row("z finds Z", "Zulu", "zu", true, true);
    row("A finds a", "apple", "A", true, true);
    row("z is not a", "apple", "Z", false, false);
    // From here on the two answers can differ: the underscore is a wildcard in the searches, but
    // the analyzer looks for a real underscore, which "Straße" does not have.
    row("underscore for the sharp s", "Straße", "stra_e", true, false);
    row("two underscores for the sharp s", "Straße", "STRA__E", true, false);
    row("underscore for the ligature", "ﬁve", "_ve", true, false);
    row("percent across the sharp s", "Größe", "GR%E", true, false);
    row("prefix inside the sharp s", "Straße", "stras", true, true);
    // The stored text really begins with "50%_", so it is found whether the signs are wildcards or
    // literal.
    row("wildcards stored and typed", "50%_off", "50%_", true, true);
    // As a wildcard the underscore takes the x; taken literally it finds nothing.
    row("underscore taken literally", "50xoff", "50_", true, false);
}

// One table through the search dialog (manufacturer begins with, the
// description contains), the quick search (with its index and without)
// and the analyzer's AHFS filter.
void TestQuickSearch::oneFoldingForEverySearch()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, found);
    QFETCH(bool, foundLiterally);
    // Set when a stored character has a search form of more than one character, as ß has with
    // "ss". On a server one underscore does not cover such a character, so those rows are skipped
    // there.
    bool foldsToSeveral = false;
    // Goes by code points, so that a character outside the basic plane is folded whole and not as
    // two halves.
    for (const uint c : stored.toUcs4())
        foldsToSeveral |= FoldForSearch(QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1)).size() > 1;
    if (OnTestServer() && typed.contains('_') && foldsToSeveral)
        QSKIP("embedded file only: \"_\" for a character whose search form is several");
    DataModuleFixture fx;
    // The description starts with "Seen: ", so it is found only by a search that looks inside the
    // text, while the manufacturer holds the stored text from its first letter.
    const int no = fx.add({{"Manufacturer1", stored}, {"ErrorDescription", QStringLiteral("Seen: ") + stored}});
    // Two lists in step, the column names AQ1 to AQ70 and their values: 1 for the first and 0 for
    // the rest.
    QStringList answers, zeros;
    for (int i = 1; i <= 70; ++i) {
        answers << QString("AQ%1").arg(i);
        zeros << (i == 1 ? "1" : "0");
    }
    // The entry date of 5 January 2024 lies inside the range that the filter sets below, so the
    // AHFS text alone decides whether the row is counted.
    Query a(fx.t.db, QString("INSERT INTO AQData (IncidenceNo, DateEntered, HospitalNo, AHFS1, %1) VALUES "
                             "(:n, '20240105', 0, :ahfs, %2)").arg(answers.join(','), zeros.join(',')));
    a.bind(":n", no);
    a.bind(":ahfs", stored);
    a.exec();
    const QList<int> expected = found ? QList<int>{no} : QList<int>{};

    SearchCriteria byManufacturer;
    byManufacturer.manufacturer = typed;
    QCOMPARE(listed(fx.dm, BuildSearchCondition(byManufacturer)), expected);
    SearchCriteria byDescription;
    byDescription.descriptionWord = typed;
    QCOMPARE(listed(fx.dm, BuildSearchCondition(byDescription)), expected);

    // No index is attached to this database yet, so this is the path without it; the block below
    // repeats the search with one.
    QCOMPARE(listed(fx.dm, QuickSearchCondition(typed)), expected);
    if (!OnTestServer()) {
        QuickSearchIndex index(fx.t.db, TablePassword());
        QVERIFY(index.waitUntilReady());
        QCOMPARE(listed(fx.dm, QuickSearchCondition(typed)), expected);
    }

    // The analyzer counts rows of AQData, so it is checked by number: one analysis was stored, and
    // the result is 1 or 0.
    IssueFilter f;
    f.from = QDate(2024, 1, 1);
    f.to = QDate(2024, 12, 31);
    f.ahfs = typed;
    QCOMPARE(CountIssues(fx.t.db, f).rows, foundLiterally ? 1 : 0);
}

// The backslashes are doubled for C++: the first pattern reads 50\%% and means a real percent sign
// followed by the wildcard.
void TestQuickSearch::escapedWildcards_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("match");
    QTest::newRow("escaped percent") << "50\\%%" << "50% OFF" << true;
    QTest::newRow("escaped percent is no wildcard") << "50\\%%" << "500" << false;
    QTest::newRow("escaped underscore") << "a\\_b" << "A_B" << true;
    QTest::newRow("escaped underscore is no wildcard") << "a\\_b" << "AXB" << false;
    // Two backslashes in the pattern stand for one in the value, and the percent after them is a
    // wildcard again.
    QTest::newRow("escaped escape") << "c:\\\\%" << "C:\\TEMP" << true;
    QTest::newRow("folding still applies") << QString::fromUtf8("GRÖSSE\\_%") << QString::fromUtf8("größe_1") << true;
}

// The three-argument form that the analyzer's filter uses, as LIKE ... ESCAPE.
void TestQuickSearch::escapedWildcards()
{
    QFETCH(QString, pattern);
    QFETCH(QString, value);
    QFETCH(bool, match);
    const QByteArray v = FoldForSearch(value).toUtf8();
    // The escape character is given explicitly; without it the backslash would be an ordinary
    // character and "50\%%" would not match "50% OFF".
    QCOMPARE(LikePattern(pattern, QLatin1Char('\\')).matches(std::string_view(v.constData(), size_t(v.size()))), match);
    const QString test = QString("SELECT CASE WHEN %1 THEN 1 ELSE 0 END").arg(sql::LikeIgnoringCase(":v", ":p", '\\'));
    // The SQL form has to agree with the class, with the same escape character passed when the
    // expression is built.
    QCOMPARE(scalar(m_t->db, test, {{":v", value}, {":p", pattern}}).toInt(), int(match));
}

// Runs on a core application without a GUI; the moc output included below belongs to the Q_OBJECT
// class defined in this source file.
QTEST_GUILESS_MAIN(TestQuickSearch)
#include "tst_quick_search.moc"
