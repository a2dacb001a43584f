// Vocabulary lookups, their fallbacks, the choice lists and the drug list.

#include "TestSupport.h"

#include "data/DrugList.h"
#include "data/sharedConst.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

// Checks the vocabulary functions against fixed expected texts and checks the built-in product
// table for consistency. Qt Test runs the private slots, and a slot ending in _data fills the rows
// that its namesake then reads through QFETCH, once per row. The lookup and code tests are table
// driven in this way, while the others make their checks directly. Only the last test needs a
// database, which it creates for itself, so no test depends on another having run.
class TestVocabulary : public QObject {
    Q_OBJECT
private slots:
    void lookups_data();
    void lookups();
    void choiceLists();
    void productAhfsCode_data();
    void productAhfsCode();
    void drugListIsComplete();
    void genericNameChoicesIncludeProductTable();
};

void TestVocabulary::lookups_data()
{
    QTest::addColumn<QString>("routine");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    const QString c = "An incident occurred that reached the patient, but did not cause patient harm";
    QTest::newRow("outcome C") << "outcome" << "C" << c;
    // Only the first character decides the outcome, so "Cx" gives the text for "C". The next row
    // shows that case still matters.
    QTest::newRow("outcome first character") << "outcome" << "Cx" << c;
    QTest::newRow("outcome lower case") << "outcome" << "c" << "";
    QTest::newRow("outcome J") << "outcome" << "J" << "";
    QTest::newRow("outcome empty") << "outcome" << "" << "";
    QTest::newRow("harm A") << "harm" << "A" << "NO ERROR";
    QTest::newRow("harm D") << "harm" << "D" << "NO HARM";
    QTest::newRow("harm H") << "harm" << "H" << "HARM";
    QTest::newRow("harm I") << "harm" << "I" << "DEATH";
    // "@" comes directly before "A" in ASCII, so this row probes the lower edge of the letter
    // range.
    QTest::newRow("harm @") << "harm" << "@" << "";
    QTest::newRow("type 7.2") << "type" << "7.2" << "Incorrect Route of Administration - Intrathecal Given, IV Intended";
    QTest::newRow("type retired 2.1") << "type" << "2.1" << "Unkown Incident Description";
    // Codes are compared as text: "2.30" must not be treated as the number 2.3.
    QTest::newRow("type needs exact text") << "type" << "2.30" << "Unkown Incident Description";
    QTest::newRow("personnel 1.3.1") << "personnel" << "1.3.1" << "Nurse - Practitioner/Advance Pratice";
    QTest::newRow("personnel unknown") << "personnel" << "1.13" << "Unkown";
    QTest::newRow("ahfs 240000") << "ahfs" << "240000" << "Cardiovascular Drugs";
    QTest::newRow("ahfs subclass not a class") << "ahfs" << "240800" << "";
}

void TestVocabulary::lookups()
{
    QFETCH(QString, routine);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QString got;
    // Any routine name not matched here falls through to the AHFS lookup, so a new routine needs
    // its own branch as well as its rows.
    if (routine == "outcome")
        got = OutcomeDescription(input);
    else if (routine == "harm")
        got = OutcomeHarmGroup(input);
    else if (routine == "type")
        got = TypeOfErrorDescription(input);
    else if (routine == "personnel")
        got = PersonnelDescription(input);
    else
        got = AhfsClassDescription(input);
    QCOMPARE(got, expected);
}

void TestVocabulary::choiceLists()
{
    QCOMPARE(HarmGroupChoices(), QStringList({"All", "NO ERROR", "NO HARM", "HARM", "DEATH"}));
    const QStringList issues = IssueChoices();
    QCOMPARE(issues.size(), 13);
    QCOMPARE(issues.first(), QString("All issues"));
    QCOMPARE(issues.last(), QString("Confusing Drug Name/Label/Packaging involved?"));
}

void TestVocabulary::productAhfsCode_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    QTest::newRow("Abacavir") << "Abacavir" << "081808";
    QTest::newRow("Abciximab") << "Abciximab" << "920000";
    QTest::newRow("Acetaminophen") << "Acetaminophen" << "480800";
    QTest::newRow("with codeine") << "Acetaminophen/codeine combination" << "122000";
    QTest::newRow("Azatadine") << "Azatadine" << "040000";
    QTest::newRow("Fluticasone") << "Fluticasone" << "520800";
    QTest::newRow("Pantoprazole") << "Pantoprazole" << "564000";
    QTest::newRow("Zuclopenthixol") << "Zuclopenthixol" << "281608";
    QTest::newRow("N/A has none") << "N/A" << "";
    QTest::newRow("other case") << "acetaminophen" << "";
    QTest::newRow("not built in") << "Madeupzumab" << "";
}

void TestVocabulary::productAhfsCode()
{
    QFETCH(QString, name);
    QFETCH(QString, code);
    QCOMPARE(ProductAhfsCode(name), code);
}

void TestVocabulary::drugListIsComplete()
{
    QSet<QString> names;
    QSet<QString> classPrefixes;
    // Keeps the first two digits of each class, so 240000 is stored as "24" and a product code
    // such as 240800 counts as belonging to it.
    for (const auto &c : kAhfsClasses)
        classPrefixes << QString::fromLatin1(c.code).left(2);
    const QRegularExpression sixDigits("^[0-9]{6}$");
    for (const auto &r : kProductRecords) {
        const QString n = QString::fromUtf8(r.genericName);
        // Must run before the insert, because a QSet silently absorbs a repeated name.
        QVERIFY2(!names.contains(n), qPrintable("duplicate " + n));
        names << n;
        QVERIFY(n.size() <= 50);
        const QString code = QString::fromLatin1(r.ahfsCode);
        // "N/A" carries no class code and would fail the pattern below. Skipping it only here
        // keeps it in the duplicate, length and count checks.
        if (n == "N/A")
            continue;
        QVERIFY2(sixDigits.match(code).hasMatch(), qPrintable(n + " " + code));
        QVERIFY2(classPrefixes.contains(code.left(2)), qPrintable(n + " " + code));
    }
    QCOMPARE(names.size(), kProductRecordCount);
    // Stored order is kept, exceptions included.
    QCOMPARE(QString(kProductRecords[15].genericName), QString("Acyclovir"));
    // Alphabetically Acitretin would come first, so sorting the table, or inserting a record ahead
    // of these two, fails here.
    QCOMPARE(QString(kProductRecords[16].genericName), QString("Acitretin"));
}

void TestVocabulary::genericNameChoicesIncludeProductTable()
{
    TempDatabase t;
    t.db.execBatch("INSERT INTO Product (GenericName) VALUES ('Aaa-new drug'), ('Acetaminophen'), ('zz last')");
    const QStringList l = GenericNameChoices(t.db);
    // All three added rows count, including the one that repeats a built-in name.
    QCOMPARE(l.size(), kProductRecordCount + 3);
    QCOMPARE(l.first(), QString("Aaa-new drug"));
    QCOMPARE(l.last(), QString("zz last"));
    QCOMPARE(l.count("Acetaminophen"), 2); // built in and added: listed twice
    // Equal neighbours must pass because Acetaminophen appears twice. Ignoring case lets "zz last"
    // follow the capitalised names by its letters alone.
    for (int i = 1; i < l.size(); ++i)
        QVERIFY(l.at(i - 1).compare(l.at(i), Qt::CaseInsensitive) <= 0);
}

QTEST_GUILESS_MAIN(TestVocabulary)
#include "tst_vocabulary.moc"
