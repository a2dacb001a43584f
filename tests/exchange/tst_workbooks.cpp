// Reference lists as workbooks and CSV: the .xls writer's files and the
// .xlsx files read back by an independent reader (python3-xlrd), the choice
// of form by extension, one column list and the same cells in every form,
// the files' mode, and failed writes that leave an earlier file alone.

#include "TestSupport.h"

#include "data/DVELM.h"
#include "data/Database.h"
#include "exchange/core/UExcelTools.h"
#include "exchange/core/XlsWriter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Checks exported reference lists by writing them to a temporary folder and reading them back
// outside the program. Workbooks go through readWorkbook, which runs the Python script below and
// turns its JSON into a ReadBack of texts and cell types; CSV files are compared as raw bytes
// through fileBytes. The first test feeds the .xls writer directly, while the others fill a
// TempDatabase, build a TdmVELM on it and call ExportReferenceList. Data slots supply the file
// names and expected cells, and the tests share one folder, so file names must not collide.
const char *const kReader = R"(
import json, sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
sheet = book.sheet_by_index(0)
rows = []
for r in range(sheet.nrows):
    rows.append([{"t": c.ctype, "v": c.value} for c in sheet.row(r)])
print(json.dumps({"sheets": book.nsheets, "name": sheet.name, "rows": rows}))
)";

// The sheet as the reader saw it: texts as they are, numbers as "#<value>",
// empty cells as ""; types holds the reader's cell types (0 empty, 1 text,
// 2 number), which tell an empty text from an empty cell.
struct ReadBack {
    QString error;
    QString name;
    QList<QStringList> rows;
    QList<QList<int>> types;
};

// Runs the script with python3 -c, which puts the path in sys.argv[1]. On a failed run error takes
// what Python wrote to its error output and the rest stays empty, so callers check error before
// they look at the rows.
ReadBack readWorkbook(const QString &path)
{
    ReadBack out;
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kReader), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        out.error = QString::fromUtf8(p.readAllStandardError());
        return out;
    }
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    out.name = o.value("name").toString();
    for (const auto &r : o.value("rows").toArray()) {
        QStringList cells;
        QList<int> types;
        for (const auto &c : r.toArray()) {
            const QJsonObject cell = c.toObject();
            const int type = cell.value("t").toInt();
            types << type;
            // The '#' keeps a number apart from a text with the same digits: the text "3" stays
            // "3" and the number 3 becomes "#3". QString::number keeps six significant digits,
            // enough for the values here, but 1234567 would come back rounded.
            if (type == 1)
                cells << cell.value("v").toString();
            else if (type == 2)
                cells << '#' + QString::number(cell.value("v").toDouble());
            else
                cells << QString();
        }
        out.rows << cells;
        out.types << types;
    }
    return out;
}

// A file that cannot be opened gives the same empty result as an empty file, so a comparison with
// non-empty content fails in both cases.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Characters outside the basic plane, each two UTF-16 units.
QString emoji(int n, int from = 0)
{
    // The seven characters are used in rotation, starting at from: emoji(3, 5) takes entries 5, 6
    // and 0. A different start gives neighbouring rows different texts of the same length. The
    // size in QString units is 2 * n.
    static const char32_t kFaces[] = {0x1F600, 0x1F469, 0x1F3E5, 0x1F48A, 0x1F489, 0x1F9EA, 0x1F52C};
    QString s;
    for (int i = 0; i < n; ++i) {
        const char32_t c = kFaces[(from + i) % 7];
        s += QString::fromUcs4(&c, 1);
    }
    return s;
}

// The reporters' columns and the database's limits: Name and Title 30
// characters, Site 25.
void insertReporter(Database &db, const QVariant &name, const QVariant &title, const QVariant &site)
{
    // HospitalNo is fixed at 0 and no ReporterID is given, so a test that needs known IDs has to
    // insert its rows itself.
    Query q(db, "INSERT INTO Reporter (Name, Title, Site, HospitalNo) VALUES (:n, :t, :s, 0)");
    q.bind(":n", name);
    q.bind(":t", title);
    q.bind(":s", site);
    q.exec();
}

// The mask drops the file type and keeps the permission bits with set-user-ID, set-group-ID and
// sticky. A failed stat gives 0, which matches none of the expected modes.
mode_t fileMode(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

// Qt Test calls the slots in the order they are declared and runs each _data slot before the test
// of the same name. A new test needs its own file names in m_dir, because files of earlier tests
// are still there.
class TestWorkbooks : public QObject {
    Q_OBJECT
private slots:
    void xlsReadsBack_data();
    void xlsReadsBack();
    void referenceListByExtension_data();
    void referenceListByExtension();
    void emojiReportersReadBack_data();
    void emojiReportersReadBack();
    void sameCellsInBothWorkbooks();
    void oneColumnListInEveryForm_data();
    void oneColumnListInEveryForm();
    void csvKeepsAccentsAndQuotes();
    void newFilesTakeTheUsualMode_data();
    void newFilesTakeTheUsualMode();
    void failedWriteKeepsEarlierFile_data();
    void failedWriteKeepsEarlierFile();

private:
    // Lives as long as the test object and deletes the folder with all its files when that object
    // is destroyed.
    QTemporaryDir m_dir;
};

// Each row holds the cells expected from the reader, then the sheet to write. The values must be
// streamed in the order in which the columns are added.
void TestWorkbooks::xlsReadsBack_data()
{
    QTest::addColumn<QList<QStringList>>("expected");
    QTest::addColumn<SheetData>("sheet");

    SheetData small;
    // 0.0 must come back as the number "#0" and not as a gap, while QVariant() must come back as
    // an empty cell. The line break, the quotes and the non-Latin letters have to survive
    // unchanged.
    small.rows << QVector<QVariant>{QString("Name"), QString("Hospital")}
               << QVector<QVariant>{QString("O'Brien, \"Pat\"\nline 2"), 0.0}
               << QVector<QVariant>{QString("\u00c9milie \u0416 \u20ac"), QVariant()}
               << QVector<QVariant>{QVariant(), 12.0}
               << QVector<QVariant>{QString("Name"), 3.0}; // a repeated text
    QTest::newRow("texts, numbers, gaps")
        << QList<QStringList>{{"Name", "Hospital"}, {"O'Brien, \"Pat\"\nline 2", "#0"}, {"\u00c9milie \u0416 \u20ac", ""},
                              {"", "#12"}, {"Name", "#3"}}
        << small;

    // Enough texts to fill several continuation records of the string
    // table, one of them split across records.
    SheetData big;
    QList<QStringList> bigRows;
    for (int r = 0; r < 1500; ++r) {
        const QString a = QStringLiteral("Reporter %1 of the long list of people \u00e9").arg(r);
        // Row 700 holds 9000 Greek letters at two bytes each, 18000 bytes, more than two records
        // of 8224 bytes can take. The other sites repeat after 37 rows, so many cells share the
        // same text.
        const QString b = r == 700 ? QString(9000, QChar(0x3b1)) : QStringLiteral("Site %1").arg(r % 37);
        big.rows << QVector<QVariant>{a, b, double(r)};
        bigRows << QStringList{a, b, '#' + QString::number(r)};
    }
    QTest::newRow("large string table") << bigRows << big;

    // A sheet without rows must still be a workbook the reader can open, with its sheet named and
    // a row count of 0.
    SheetData empty;
    QTest::newRow("no rows") << QList<QStringList>{} << empty;

    // Texts made mostly of characters outside the basic plane, of lengths
    // that put the record boundaries at both even and odd places in them,
    // some starting with such a character.
    SheetData wide;
    QList<QStringList> wideRows;
    for (int r = 0; r < 600; ++r) {
        // Column a starts with a two-unit character and holds 1 to 23 of them. Column b puts three
        // units in front ("x0 "), so its pairs begin at odd places. A pair damaged at a record
        // boundary would come back as a different text.
        const QString a = emoji(r % 23 + 1, r) + QStringLiteral(" %1").arg(r);
        const QString b = QStringLiteral("x%1 ").arg(r % 3) + emoji(r % 17 + 5, r + 3);
        wide.rows << QVector<QVariant>{a, b};
        wideRows << QStringList{a, b};
    }
    QTest::newRow("characters outside the basic plane across records") << wideRows << wide;
}

// Calls XlsWorkbookBytes without a database or ExportReferenceList, so a failure here points at
// the .xls writer or at the reading back.
void TestWorkbooks::xlsReadsBack()
{
    QFETCH(QList<QStringList>, expected);
    QFETCH(SheetData, sheet);
    // The row's tag becomes the file name, so a tag must not contain a slash and must be unique
    // within this test.
    const QString path = m_dir.filePath(QStringLiteral("%1.xls").arg(QTest::currentDataTag()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(XlsWorkbookBytes(sheet));
    // Closing writes out what QFile still buffers; the reader is another process and sees only
    // what has reached the file.
    f.close();

    const ReadBack back = readWorkbook(path);
    QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
    QCOMPARE(back.name, QStringLiteral("Sheet1"));
    // The sizes are compared first because the loop below indexes back.rows by the expected count.
    QCOMPARE(back.rows.size(), expected.size());
    for (int r = 0; r < expected.size(); ++r)
        QCOMPARE(back.rows.at(r), expected.at(r));
}

// The upper-case row checks that the form is chosen without regard to case. The flag tells the
// test whether to read a workbook or look at CSV bytes.
void TestWorkbooks::referenceListByExtension_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("workbook");
    QTest::newRow("xls") << "list.xls" << true;
    QTest::newRow("upper-case XLS") << "LIST.XLS" << true;
    QTest::newRow("xlsx") << "list.xlsx" << true;
    QTest::newRow("csv") << "list.csv" << false;
}

void TestWorkbooks::referenceListByExtension()
{
    QFETCH(QString, fileName);
    QFETCH(bool, workbook);
    TempDatabase t;
    Query(t.db, "INSERT INTO Hospital (HospitalNo, Name) VALUES (0, 'General')").exec();
    // Zed is inserted before Abel but expected after him, so the list must not follow the order of
    // insertion. The comma and quotes in his name and the NULL site have to come through as well.
    Query(t.db, "INSERT INTO Reporter (ReporterID, Name, Title, Site, HospitalNo) VALUES "
                "(7, 'Zed, \"Z\"', 'RN', NULL, 0), (3, 'Abel \u00e9', 'Pharmacist', 'Ward 2', 0)")
        .exec();
    TdmVELM dm(t.db);
    const QString path = m_dir.filePath(fileName);
    ExportReferenceList(dm.tbReporter, path, [&dm](int h) { return dm.HospitalName(h); });
    QVERIFY(QFile::exists(path));
    if (!workbook) {
        // The CSV starts with the three bytes of the UTF-8 byte-order mark, followed directly by
        // the quoted header.
        QVERIFY(fileBytes(path).startsWith("\xEF\xBB\xBF\"Name\",\"Title\""));
        return;
    }
    const ReadBack back = readWorkbook(path);
    QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
    QCOMPARE(back.rows.size(), 3);
    QCOMPARE(back.rows.at(0), (QStringList{"Name", "Title", "Site", "ReporterID", "Hospital"}));
    // ReporterID is a text cell ("3") and the hospital a number cell ("#0"). The workbook holds
    // the hospital's number even though a function giving its name was passed in.
    QCOMPARE(back.rows.at(1), (QStringList{"Abel \u00e9", "Pharmacist", "Ward 2", "3", "#0"}));
    QCOMPARE(back.rows.at(2), (QStringList{"Zed, \"Z\"", "RN", "", "7", "#0"}));
}

void TestWorkbooks::emojiReportersReadBack_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("xls") << "emoji.xls";
    QTest::newRow("xlsx") << "emoji.xlsx";
}

void TestWorkbooks::emojiReportersReadBack()
{
    // 200 reporters whose names, titles and sites are mostly characters
    // outside the basic plane: the .xls string table runs over several
    // continuation records, with boundaries inside such texts.
    QFETCH(QString, fileName);
    TempDatabase t;
    QStringList names;
    for (int i = 0; i < 200; ++i) {
        // The number is padded to three digits, as in "007 ", so names is already in sorted order
        // when built. With its space it takes 4 characters, which leaves 26 of the 30 allowed for
        // the others.
        const QString name = QStringLiteral("%1 ").arg(i, 3, 10, QChar('0')) + emoji(26, i);
        names << name;
        insertReporter(t.db, name, emoji(30, i + 1), emoji(i % 25 + 1, i + 2));
    }
    TdmVELM dm(t.db);
    const QString path = m_dir.filePath(fileName);
    ExportReferenceList(dm.tbReporter, path, [&dm](int h) { return dm.HospitalName(h); });
    // The size check, 6 * 8224 = 49344 bytes, makes sure that the data is large enough to exercise
    // the record boundaries. It applies only to .xls, since an .xlsx is a compressed package
    // without such records.
    if (fileName.endsWith(".xls"))
        QVERIFY(fileBytes(path).size() > 6 * 8224); // several continuation records
    const ReadBack back = readWorkbook(path);
    // A Python traceback ends with the actual exception, so the tail of the output is the part
    // worth showing.
    QVERIFY2(back.error.isEmpty(), qPrintable(back.error.right(600)));
    QCOMPARE(back.rows.size(), 201);
    QStringList read;
    for (int r = 1; r < back.rows.size(); ++r) {
        read << back.rows.at(r).at(0);
        // 30 characters of two units each make 60, so a title that was cut or lost half a pair
        // fails here. Row 0 is the header and is skipped.
        QCOMPARE(back.rows.at(r).at(1).size(), 60);
    }
    read.sort();
    QCOMPARE(read, names);
}

void TestWorkbooks::sameCellsInBothWorkbooks()
{
    // Empty texts and nulls: the cells of an .xls and an .xlsx of the same
    // list are the same, cell type included.
    TempDatabase t;
    insertReporter(t.db, "Abel", "", QVariant());
    insertReporter(t.db, "Berta", QVariant(), "");
    insertReporter(t.db, "Carl", "RN", "Ward 1");
    TdmVELM dm(t.db);
    // No hospital name function is given, since the workbooks hold the hospital's number.
    ExportReferenceList(dm.tbReporter, m_dir.filePath("same.xls"), {});
    ExportReferenceList(dm.tbReporter, m_dir.filePath("same.xlsx"), {});
    const ReadBack xls = readWorkbook(m_dir.filePath("same.xls"));
    const ReadBack xlsx = readWorkbook(m_dir.filePath("same.xlsx"));
    QVERIFY2(xls.error.isEmpty(), qPrintable(xls.error));
    QVERIFY2(xlsx.error.isEmpty(), qPrintable(xlsx.error));
    QCOMPARE(xls.rows, xlsx.rows);
    // The rows alone cannot show a difference between an empty text and an empty cell, because
    // both read back as "". Comparing the types closes that gap, also for Berta, whose types are
    // not spelled out below.
    QCOMPARE(xls.types, xlsx.types);
    QCOMPARE(xls.types.at(1), (QList<int>{1, 0, 0, 1, 2})); // Abel: no title, no site
    QCOMPARE(xls.types.at(3), (QList<int>{1, 1, 1, 1, 2}));
}

// The CSV header uses the field names and the workbooks use the labels. They differ only for the
// reporters, where HospitalNo is labelled "Hospital". Each table name must be one that View
// answers with a dataset.
void TestWorkbooks::oneColumnListInEveryForm_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("reporters") << "Reporter" << QStringList{"Name", "Title", "Site", "ReporterID", "HospitalNo"}
                               << QStringList{"Name", "Title", "Site", "ReporterID", "Hospital"};
    QTest::newRow("types of incidents") << "TypeError" << QStringList{"Code", "Description"}
                                        << QStringList{"Code", "Description"};
    QTest::newRow("types of outcome") << "SeverityOutcome" << QStringList{"Code", "Description", "Severity"}
                                      << QStringList{"Code", "Description", "Severity"};
    QTest::newRow("types of personnel") << "TypePersonnel" << QStringList{"Code", "Description"}
                                        << QStringList{"Code", "Description"};
}

void TestWorkbooks::oneColumnListInEveryForm()
{
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    QFETCH(QStringList, labels);
    TempDatabase t;
    insertReporter(t.db, "Abel", "RN", "Ward 2");
    TdmVELM dm(t.db);
    Dataset &view = *dm.View(table);
    const QString base = m_dir.filePath(table);
    ExportReferenceList(view, base + ".csv", [](int) { return QStringLiteral("General"); });
    ExportReferenceList(view, base + ".xls", {});
    ExportReferenceList(view, base + ".xlsx", {});

    QStringList quotedColumns;
    for (const QString &c : columns)
        quotedColumns << '"' + c + '"';
    // mid(3) drops the byte-order mark. For the reporters the split gives the header, Abel and an
    // empty last piece, 3 in all, against 2 sheet rows. The count holds only while no field
    // contains CR LF.
    const QStringList csvLines = QString::fromUtf8(fileBytes(base + ".csv").mid(3)).split("\r\n");
    QCOMPARE(csvLines.first(), quotedColumns.join(','));
    for (const QString &ext : {QStringLiteral(".xls"), QStringLiteral(".xlsx")}) {
        const ReadBack back = readWorkbook(base + ext);
        QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
        QCOMPARE(back.rows.first(), labels);
        // One CSV line per sheet row (and the empty piece after the last CR LF).
        QCOMPARE(back.rows.size(), csvLines.size() - 1);
    }
}

void TestWorkbooks::csvKeepsAccentsAndQuotes()
{
    TempDatabase t;
    insertReporter(t.db, "Zo\u00eb \u00c9milie", "Infirmi\u00e8re", "\u03a9mega \u0411\u043e\u043b\u044c\u043d\u0438\u0446\u0430");
    TdmVELM dm(t.db);
    const HospitalNameFn hospital = [](int) { return QStringLiteral("H\u00f4pital G\u00e9n\u00e9ral"); };

    // A spreadsheet program reads the file as UTF-8 by its byte-order mark,
    // so accents and letters outside Windows-1252 both survive.
    const QString reporters = m_dir.filePath("accents.csv");
    ExportReferenceList(dm.tbReporter, reporters, hospital);
    const QByteArray bytes = fileBytes(reporters);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF\"Name\""));
    QVERIFY(bytes.contains("\"Zo\xC3\xAB \xC3\x89milie\",\"Infirmi\xC3\xA8re\",\"\xCE\xA9mega "));
    // The CSV shows the name returned by the function instead of the hospital's number, with a
    // space after the closing quote.
    QVERIFY(QString::fromUtf8(bytes).contains("\"H\u00f4pital G\u00e9n\u00e9ral\" "));

    // A description with quotes keeps them, doubled, inside its own.
    const QString outcomes = m_dir.filePath("outcomes.csv");
    ExportReferenceList(dm.tbSeverityOutcome, outcomes, hospital);
    // The CR LF at both ends pins the whole line, so an extra field before or after these three
    // would fail the test.
    QVERIFY2(fileBytes(outcomes).contains(
                 "\r\n\"B\",\"An incident occurred but the incident did not reach the patient (An \"\"error of "
                 "omission\"\" does reach the patient)\",\"NO HARM\"\r\n"),
             fileBytes(outcomes).constData());
}

void TestWorkbooks::newFilesTakeTheUsualMode_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("earlierMode"); // 0: no earlier file
    QTest::addColumn<int>("mode");
    for (const char *ext : {"csv", "xls", "xlsx"}) {
        // A new file should get 0666 without the umask's bits: 022 leaves 0644 and 027, on the
        // next line, leaves 0640. The leading zeros make these octal numbers.
        QTest::addRow("%s, umask 022", ext) << QStringLiteral("mode022.%1").arg(ext) << 022 << 0 << 0644;
        QTest::addRow("%s, umask 027", ext) << QStringLiteral("mode027.%1").arg(ext) << 027 << 0 << 0640;
        // Under umask 077 a new file would get 0600, so finding 0664 shows that the earlier file's
        // mode was carried over.
        QTest::addRow("%s over a 0664 file", ext) << QStringLiteral("mode664.%1").arg(ext) << 077 << 0664 << 0664;
    }
}

void TestWorkbooks::newFilesTakeTheUsualMode()
{
    QFETCH(QString, fileName);
    QFETCH(int, umask);
    QFETCH(int, earlierMode);
    QFETCH(int, mode);
    TempDatabase t;
    TdmVELM dm(t.db);
    const QString path = m_dir.filePath(fileName);
    if (earlierMode) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // The mode is set after creation because the process's umask would have removed bits from
        // it at open.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(earlierMode)), 0);
    }
    // The umask belongs to the whole process, so it is put back on both the normal and the
    // throwing path; otherwise later tests would create their files under it. The local variable
    // hides the function's name, hence the leading ::.
    const mode_t saved = ::umask(mode_t(umask));
    try {
        ExportReferenceList(dm.tbTypeError, path, {});
    } catch (...) {
        ::umask(saved);
        throw;
    }
    ::umask(saved);
    QCOMPARE(int(fileMode(path)), mode);
}

// The prefix "missing/" also tells the test that no earlier file can exist. The message column
// needs to hold only a part of the expected error.
void TestWorkbooks::failedWriteKeepsEarlierFile_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("tooManyRows");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown extension")
        << "old.txt" << false
        << "Unrecognized file format: \"old.txt\".\nA list is exported as a CSV file (.csv), an Excel file (.xls) "
           "or an Excel workbook (.xlsx)";
    QTest::newRow("too many rows for xls") << "old.xls" << true << "too many rows";
    QTest::newRow("xls into a missing folder") << "missing/old.xls" << false << "Cannot write the file";
    QTest::newRow("xlsx into a missing folder") << "missing/old.xlsx" << false << "Cannot write the file";
}

void TestWorkbooks::failedWriteKeepsEarlierFile()
{
    QFETCH(QString, fileName);
    QFETCH(bool, tooManyRows);
    QFETCH(QString, message);
    TempDatabase t;
    TdmVELM dm(t.db);
    // The recursion yields 1 to 65540, and an .xls sheet has room for 65536 rows.
    if (tooManyRows)
        t.db.execBatch("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 65540) "
                       "INSERT INTO Reporter (Name, HospitalNo) SELECT 'R' || i, 0 FROM n");
    // Reopened so that the dataset reads the rows inserted after the data module was built.
    dm.tbReporter.close();
    dm.tbReporter.open();
    const QString path = m_dir.filePath(fileName);
    const bool existing = !fileName.startsWith("missing/");
    if (existing) {
        // The file is closed when f goes out of scope, so the content is on disk before the export
        // starts.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier content");
    }
    // If the export does not throw, error stays empty and the check for the message fails, so a
    // wrongly successful export is noticed too.
    QString error;
    try {
        ExportReferenceList(dm.tbReporter, path, {});
    } catch (const AppError &e) {
        error = e.message();
    }
    QVERIFY2(error.contains(message), qPrintable(error));
    if (existing)
        QCOMPARE(fileBytes(path), QByteArray("earlier content"));
    else
        QVERIFY(!QFile::exists(path));
    // A failed export must also leave no .tolvane-* file behind in the folder. Names starting with
    // a dot are listed only with QDir::Hidden.
    QCOMPARE(QDir(m_dir.path()).entryList({".tolvane-*"}, QDir::Hidden | QDir::Files), QStringList());
}

// Needs no display, since the tests use no widgets; the macro creates a QCoreApplication.
QTEST_GUILESS_MAIN(TestWorkbooks)
#include "tst_workbooks.moc"
