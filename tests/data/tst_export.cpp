// Rows as text lines in spreadsheet and submission mode, and the incident
// export file.

#include "TestSupport.h"

#include "data/DVELM.h"
#include "data/TextExport.h"

#include <QBuffer>
#include <QFile>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {
// Hospital 0 has quotes in its name so that the tests also cover the doubling of quotes in a
// translated field.
QString hospitalNames(int no) { return no == 0 ? QStringLiteral("St. \"Mary\"") : QStringLiteral("Other"); }
} // namespace

// The tests build up from one value to one line and then to whole files. The file tests rely on
// the formats fixed by the earlier ones, so a failure in fieldToText is the one to look at first.
class TestExport : public QObject {
    Q_OBJECT
private slots:
    void fieldToText_data();
    void fieldToText();
    void spreadsheetLineTranslatesHospitalAndType();
    void submissionLineMatchesFileFormat();
    void incidentExportLayout();
    void failedExportKeepsEarlierFile();
    void filesAreUtf8WithByteOrderMark();
};

void TestExport::fieldToText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("spreadsheet");
    QTest::addColumn<QString>("submission");
    // In spreadsheet mode null gives a single blank and empty text gives a pair of quotes. In
    // submission mode both become two tabs and can no longer be told apart.
    QTest::newRow("null") << QVariant() << " " << "\t\t";
    QTest::newRow("true") << QVariant(true) << "Y" << "1";
    QTest::newRow("false") << QVariant(false) << "N" << "0";
    QTest::newRow("text with quote") << QVariant(QString("say \"hi\"")) << "\"say \"\"hi\"\"\"" << "\tsay \"hi\"\t";
    // Spreadsheet mode drops the CR and keeps the LF, so CR LF occurs only at the end of a line of
    // the file. Submission mode leaves the text as it is.
    QTest::newRow("line break keeps LF") << QVariant(QString("a\r\nb")) << "\"a\nb\"" << "\ta\r\nb\t";
    // In submission mode tabs enclose a text, so a tab inside it would end it early. It is
    // replaced by five blanks.
    QTest::newRow("tab in text") << QVariant(QString("a\tb")) << "\"a\tb\"" << "\ta     b\t";
    QTest::newRow("date") << QVariant(QDate(2007, 3, 5)) << "05-Mar-2007" << "\t20070305\t";
    QTest::newRow("date-time drops time") << QVariant(QDateTime(QDate(1945, 3, 12), QTime(10, 30))) << "12-Mar-1945" << "\t19450312\t";
    QTest::newRow("negative integer") << QVariant(qlonglong(-42)) << "-42" << "-42";
    QTest::newRow("empty text") << QVariant(QString("")) << "\"\"" << "\t\t";
}

void TestExport::fieldToText()
{
    QFETCH(QVariant, value);
    QFETCH(QString, spreadsheet);
    QFETCH(QString, submission);
    QCOMPARE(FieldToText(value, ExportMode::Spreadsheet), spreadsheet);
    QCOMPARE(FieldToText(value, ExportMode::Submission), submission);
}

void TestExport::spreadsheetLineTranslatesHospitalAndType()
{
    const QStringList names{"IncidenceNo", "TypeOfError", "HospitalNo", "Submitted"};
    const QVector<QVariant> values{qlonglong(12), QString("7.1"), qlonglong(0), false};
    // A count of 0 means all fields. Type 7.1 becomes its description and hospital 0 its name,
    // each with a blank after the closing quote, unlike ordinary text.
    QCOMPARE(RecordToLine(names, values, ExportMode::Spreadsheet, 0, hospitalNames),
             QString("12,\"Incorrect Route of Administration - IV Given, Gastric Intended\" ,\"St. \"\"Mary\"\"\" ,N"));
    // A count limits the fields; the last comma (and its blank) handling stays.
    QCOMPARE(RecordToLine(names, values, ExportMode::Spreadsheet, 3, hospitalNames),
             QString("12,\"Incorrect Route of Administration - IV Given, Gastric Intended\" ,\"St. \"\"Mary\"\"\" "));
}

void TestExport::submissionLineMatchesFileFormat()
{
    const QStringList names{"IncidenceNo", "Non_Patient", "Birthdate", "Age", "Unit_Of_Age", "HospitalNo", "TypeOfError"};
    const QVector<QVariant> values{qlonglong(1234), false, QDateTime(QDate(1945, 3, 12), QTime(0, 0)), qlonglong(67),
                                   QString("Y"), qlonglong(0), QString("2.1")};
    // Hospital and type columns are not translated in submission mode.
    QCOMPARE(RecordToLine(names, values, ExportMode::Submission, 0, hospitalNames),
             QString("1234,0,\t19450312\t,67,\tY\t,0,\t2.1\t"));
    // A line not ending in a tab gets one.
    QCOMPARE(RecordToLine(names, values, ExportMode::Submission, 4, hospitalNames), QString("1234,0,\t19450312\t,67\t"));
}

void TestExport::incidentExportLayout()
{
    TempDatabase t;
    Query first(t.db, "INSERT INTO Mederr (HospitalNo, PatientNo, Comments, EventDate, Non_Patient) VALUES "
                      "(0, 'P1', :comments, '2020-01-31', 1)");
    first.bind(":comments", "line1\r\nline2");
    first.exec();
    // The incidents are numbered 1 to 3 as they are inserted. Incident 3 and analyzer row 3 belong
    // to hospital 1 and must stay out of an export for hospital 0. Analyzer row 1 has no incident
    // and row 2 belongs to incident 2, so row 2 has to come first.
    t.db.execBatch("INSERT INTO Mederr (HospitalNo, PatientNo, Comments, EventDate, Non_Patient) VALUES "
                   "(0, 'P2', NULL, NULL, 0), (1, 'OTHER', NULL, NULL, 0);"
                   "INSERT INTO AQData (IncidenceNo, HospitalNo, AQ1) VALUES (NULL, 0, 1), (2, 0, 2), (3, 1, 3);");
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    WriteIncidentsAsText(t.db, 0, AqDataFieldOrder(), buf, hospitalNames);
    const QString text = QString::fromUtf8(buf.data());
    QVERIFY(text.endsWith("\r\n"));
    // The final CR LF is cut off first, or the split would give an empty extra line. The break
    // inside the comment does not split its line, because it was written as LF alone.
    const QStringList lines = text.chopped(2).split("\r\n");
    QCOMPARE(lines.size(), 7); // header, 2 incidents, blank, header, 2 analyzer rows
    QVERIFY(lines[0].startsWith("\"IncidenceNo\",\"Non_Patient\",\"Birthdate\""));
    // Incident 1, then Non_Patient as Y, then a blank for the missing birth date.
    QVERIFY(lines[1].startsWith("1,Y, ,"));
    QVERIFY(lines[1].contains(",\"line1\nline2\","));
    QVERIFY(lines[1].contains(",31-Jan-2020,"));
    QVERIFY(lines[1].contains("\"St. \"\"Mary\"\"\" ,"));
    QVERIFY(lines[2].startsWith("2,N, ,"));
    // The separating line holds one blank and is not empty.
    QCOMPARE(lines[3], QString(" "));
    QVERIFY(lines[4].startsWith("\"ID\",\"DateEntered\",\"IncidenceNo\",\"TypeOfError\""));
    QVERIFY(lines[4].contains("\"IssueA\",\"AQ69\",\"AQ70\",\"Other1\""));
    // Rows with an incident first, then those without.
    QVERIFY(lines[5].startsWith("2, ,2,"));
    QVERIFY(lines[6].startsWith("1, , ,"));
    QVERIFY(!text.contains("OTHER"));
}

void TestExport::failedExportKeepsEarlierFile()
{
    TempDatabase t;
    const QString path = t.dir.filePath("export.csv");
    {
        // The block closes the file, so the earlier content is on disk before the export starts.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier export\r\n");
    }
    // Leaves an incident to export but no analyzer table, so the export cannot be completed.
    t.db.execBatch("INSERT INTO Mederr (HospitalNo) VALUES (0); DROP TABLE AQData;");
    QVERIFY_THROWS_EXCEPTION(DbError, ExportIncidentsAsText(t.db, 0, AqDataFieldOrder(), path, hospitalNames));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("earlier export\r\n"));
    // The pattern also matches a temporary file named after the target, so a count of 1 means that
    // only the earlier file is there.
    QCOMPARE(QDir(t.dir.path()).entryList({"export*"}, QDir::Files).size(), 1); // no half-written temporary left

    // A folder that does not exist gives a clear message.
    try {
        SaveLines({"x"}, t.dir.filePath("missing/folder/out.csv"));
        QFAIL("must fail");
    } catch (const AppError &e) {
        QVERIFY(e.message().contains("missing/folder/out.csv"));
    }
}

void TestExport::filesAreUtf8WithByteOrderMark()
{
    // A spreadsheet program takes a CSV file without a byte-order mark for
    // the system's 8-bit code page and shows "Ã©" for "é"; with the mark it
    // reads UTF-8, and letters of every script survive.
    TempDatabase t;
    // Latin, Greek and Cyrillic letters together, because a single Western code page could not
    // hold them all.
    t.db.execBatch("INSERT INTO Mederr (HospitalNo, PatientNo, Comments) VALUES "
                   "(0, 'P1', 'Zo\u00eb \u00c9milie, \u03a9mega \u0411\u043e\u043b\u044c\u043d\u0438\u0446\u0430');");
    const QString incidents = t.dir.filePath("incidents.csv");
    ExportIncidentsAsText(t.db, 0, AqDataFieldOrder(), incidents, hospitalNames);
    const QString lines = t.dir.filePath("lines.csv");
    SaveLines({"\"Caf\u00e9\"", " "}, lines);

    QFile f(incidents);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The expected bytes are written out, so the check does not depend on a decoder that might
    // hide the mark or a wrong encoding.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF\"IncidenceNo\","));
    QVERIFY(bytes.contains(",\"Zo\xC3\xAB \xC3\x89milie, \xCE\xA9mega \xD0\x91\xD0\xBE\xD0\xBB"));
    // The mark belongs at the very start only; the analyzer part must not bring a second one.
    QCOMPARE(bytes.count("\xEF\xBB\xBF"), 1);

    QFile g(lines);
    QVERIFY(g.open(QIODevice::ReadOnly));
    // SaveLines writes the lines as given, adding only the mark in front and CR LF after each
    // line, the last one included.
    QCOMPARE(g.readAll(), QByteArray("\xEF\xBB\xBF\"Caf\xC3\xA9\"\r\n \r\n"));
}

QTEST_GUILESS_MAIN(TestExport)
#include "tst_export.moc"
