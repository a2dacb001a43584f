// Reference lists as workbooks: the .xls writer's files and the .xlsx
// files read back by an independent reader (python3-xlrd), the choice of
// form by extension, and failed writes that leave an earlier file alone.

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

using namespace tolvane;
using namespace tolvane::test;

namespace {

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
// empty cells as "".
struct ReadBack {
    QString error;
    QString name;
    QList<QStringList> rows;
};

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
        for (const auto &c : r.toArray()) {
            const QJsonObject cell = c.toObject();
            const int type = cell.value("t").toInt();
            if (type == 1)
                cells << cell.value("v").toString();
            else if (type == 2)
                cells << '#' + QString::number(cell.value("v").toDouble());
            else
                cells << QString();
        }
        out.rows << cells;
    }
    return out;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestWorkbooks : public QObject {
    Q_OBJECT
private slots:
    void xlsReadsBack_data();
    void xlsReadsBack();
    void referenceListByExtension_data();
    void referenceListByExtension();
    void failedWriteKeepsEarlierFile_data();
    void failedWriteKeepsEarlierFile();

private:
    QTemporaryDir m_dir;
};

void TestWorkbooks::xlsReadsBack_data()
{
    QTest::addColumn<QList<QStringList>>("expected");
    QTest::addColumn<SheetData>("sheet");

    SheetData small;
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
        const QString b = r == 700 ? QString(9000, QChar(0x3b1)) : QStringLiteral("Site %1").arg(r % 37);
        big.rows << QVector<QVariant>{a, b, double(r)};
        bigRows << QStringList{a, b, '#' + QString::number(r)};
    }
    QTest::newRow("large string table") << bigRows << big;

    SheetData empty;
    QTest::newRow("no rows") << QList<QStringList>{} << empty;
}

void TestWorkbooks::xlsReadsBack()
{
    QFETCH(QList<QStringList>, expected);
    QFETCH(SheetData, sheet);
    const QString path = m_dir.filePath(QStringLiteral("%1.xls").arg(QTest::currentDataTag()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(XlsWorkbookBytes(sheet));
    f.close();

    const ReadBack back = readWorkbook(path);
    QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
    QCOMPARE(back.name, QStringLiteral("Sheet1"));
    QCOMPARE(back.rows.size(), expected.size());
    for (int r = 0; r < expected.size(); ++r)
        QCOMPARE(back.rows.at(r), expected.at(r));
}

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
    Query(t.db, "INSERT INTO Reporter (ReporterID, Name, Title, Site, HospitalNo) VALUES "
                "(7, 'Zed, \"Z\"', 'RN', NULL, 0), (3, 'Abel \u00e9', 'Pharmacist', 'Ward 2', 0)")
        .exec();
    TdmVELM dm(t.db);
    const QString path = m_dir.filePath(fileName);
    ExportReferenceList(dm.tbReporter, path, [&dm](int h) { return dm.HospitalName(h); });
    QVERIFY(QFile::exists(path));
    if (!workbook) {
        QVERIFY(fileBytes(path).startsWith("\"ReporterID\"") || fileBytes(path).startsWith("\"Name\""));
        return;
    }
    const ReadBack back = readWorkbook(path);
    QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
    QCOMPARE(back.rows.size(), 3);
    QCOMPARE(back.rows.at(0), (QStringList{"Name", "Title", "Site", "ReporterID", "Hospital"}));
    QCOMPARE(back.rows.at(1), (QStringList{"Abel \u00e9", "Pharmacist", "Ward 2", "3", "#0"}));
    QCOMPARE(back.rows.at(2), (QStringList{"Zed, \"Z\"", "RN", "", "7", "#0"}));
}

void TestWorkbooks::failedWriteKeepsEarlierFile_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("tooManyRows");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown extension") << "old.txt" << false << "Unrecognized file format";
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
    if (tooManyRows)
        t.db.execBatch("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 65540) "
                       "INSERT INTO Reporter (Name, HospitalNo) SELECT 'R' || i, 0 FROM n");
    dm.tbReporter.close();
    dm.tbReporter.open();
    const QString path = m_dir.filePath(fileName);
    const bool existing = !fileName.startsWith("missing/");
    if (existing) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier content");
    }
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
    QCOMPARE(QDir(m_dir.path()).entryList({".tolvane-*"}, QDir::Hidden | QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TestWorkbooks)
#include "tst_workbooks.moc"
