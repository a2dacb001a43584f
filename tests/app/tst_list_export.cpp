// "Export List...": the incident list as shown (the hospital, the search in
// force, the sort, the visible columns in their order on screen), compared
// cell by cell with what the list model shows and with a hand-made table,
// then written as CSV, .xls and .xlsx and read back by independent readers.

#include "SheetReadBack.h"
#include "TestSupport.h"

#include "app/core/IncidentListModel.h"
#include "app/core/ListExport.h"
#include "data/DVELM.h"
#include "data/Database.h"
#include "exchange/core/UExcelTools.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Positions in IncidentListColumns().
enum { cNo, cPatient, cDate, cProduct, cSeverity, cUnit, cAnalyser, cIncomplete, cSubmitted, cHospital };

struct Fixture {
    Fixture()
    {
        // Three of the five rows are listed. Number 1 has an empty middle product name and a unit
        // with quotes and a comma, which a CSV writer must escape; 2 has an empty last product
        // name; 3 has neither patient nor date. Number 4 falls to the search below, and 5 belongs
        // to hospital 1 while the user works in hospital 0.
        t.db.execBatch(
            "INSERT INTO Mederr (IncidenceNo, HospitalNo, PatientNo, EventDate, GenericName1, GenericName2, "
            "GenericName3, Severity, NursingUnit, AnalyserDataEntered, Incomplete, Submitted) VALUES "
            "(1, 0, 'P-001', '2026-03-02', 'heparin', '', 'insulin', 'NO HARM', 'Ward \"A\", east', 1, 0, 1),"
            "(2, 0, 'P-002', '2026-04-11', 'morphine', 'naloxone', '', 'HARM', '4 West', 0, 1, 0),"
            "(3, 0, NULL, NULL, '', '', '', NULL, 'ICU', 0, 0, 0),"
            "(4, 0, 'P-004', '2026-01-20', 'warfarin', '', '', 'DEATH', 'Excluded', 0, 0, 0),"
            "(5, 1, 'P-005', '2026-02-01', 'other hospital', '', '', 'HARM', '4 West', 0, 0, 0);");
        dm = std::make_unique<TdmVELM>(t.db);
        dm->SetCurrentUser("super", "Administrator", 0);
        dm->LoadHospitalLists();
        // The search in force leaves incident 4 out; the list is sorted by
        // incident date, newest first (no date last).
        SearchCondition c;
        c.sql = "NursingUnit <> :unit";
        c.params.insert(":unit", "Excluded");
        dm->SetActiveSearch(c);
        dm->SetSortClause("EventDate", false);
    }
    // Members are destroyed in reverse order, so the data module goes before the database it was
    // built on, and the message recorder outlives both.
    RecordingMessages messages;
    TempDatabase t;
    std::unique_ptr<TdmVELM> dm;
};

// The grid's columns as the user arranged them: the date first, then the
// number, the product, Submitted and the unit; the rest hidden.
const QVector<int> kShown{cDate, cNo, cProduct, cSubmitted, cUnit};

} // namespace

// Each test body builds its own fixture, so the rows one test adds do not reach the next. The
// first test pins the contents by hand; the others rely on that and compare the sheet with the
// list model, with the files read back, and with row counts after a stop.
class TestListExport : public QObject {
    Q_OBJECT
private slots:
    void sheetIsTheListAsShown();
    void sameCellsAsTheListModel();
    void writtenAndReadBack_data();
    void writtenAndReadBack();
    void stoppedExportIsIncomplete();
};

void TestListExport::sheetIsTheListAsShown()
{
    Fixture fx;
    const SheetData sheet = ShownListSheet(*fx.dm, kShown);
    const QList<QStringList> rows = SheetAsRead(sheet, true);
    // An empty product name between two others keeps its place, giving "heparin, , insulin", while
    // the empty one at the end of incident 2 leaves no trailing comma.
    QCOMPARE(rows, (QList<QStringList>{
                       {"Incident Date", "Incident #", "Product Name", "Submitted", "Nursing Unit"},
                       {"11-Apr-2026", "2", "morphine, naloxone", "N", "4 West"},
                       {"02-Mar-2026", "1", "heparin, , insulin", "Y", "Ward \"A\", east"},
                       {"", "3", "", "N", "ICU"},
                   }));
    // The number is a number, the texts are texts.
    QCOMPARE(sheet.rows.at(1).at(1).typeId(), QMetaType::Double);
    QCOMPARE(sheet.rows.at(1).at(0).typeId(), QMetaType::QString);
}

void TestListExport::sameCellsAsTheListModel()
{
    Fixture fx;
    IncidentListModel model(*fx.dm);
    // Without this the model leaves the hospital column out, and the sheet would be compared in
    // nine columns instead of ten.
    model.setShowHospital(true);
    QVERIFY(model.Refresh());
    QVector<int> all;
    for (int c = 0; c < model.columnCount(); ++c)
        all << c;
    const SheetData sheet = ShownListSheet(*fx.dm, all);
    QCOMPARE(sheet.rows.size(), model.rowCount() + 1);
    for (int r = 0; r < model.rowCount(); ++r)
        for (int c = 0; c < model.columnCount(); ++c) {
            const QModelIndex i = model.index(r, c);
            // Row 0 of the sheet holds the headings, so model row r is sheet row r + 1.
            const QVariant cell = sheet.rows.at(r + 1).at(c);
            QString shown;
            if (model.column(c).kind == ListColumn::Check)
                shown = model.data(i, Qt::CheckStateRole).toInt() == Qt::Checked ? "Y" : "N";
            else
                shown = model.data(i, Qt::DisplayRole).toString();
            QVERIFY2(cell.toString() == shown,
                     qPrintable(QString("row %1 column %2: %3 / %4").arg(r).arg(c).arg(cell.toString(), shown)));
        }
    QVERIFY(fx.messages.shown.isEmpty());
}

void TestListExport::writtenAndReadBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("csv") << "list.csv";
    QTest::newRow("xls") << "list.xls";
    QTest::newRow("xlsx") << "list.xlsx";
}

void TestListExport::writtenAndReadBack()
{
    QFETCH(QString, name);
    Fixture fx;
    // All columns in their natural order, so that cUnit and cPatient are also positions in the
    // rows read back; with kShown they would not be.
    QVector<int> every;
    for (int c = 0; c < IncidentListColumns().size(); ++c)
        every << c;
    const SheetData sheet = ShownListSheet(*fx.dm, every);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    ExportSheet(sheet, path);
    QString error;
    const QList<QStringList> read = ReadSheetBack(path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(read, SheetAsRead(sheet, name.endsWith(".csv")));
    // The headings and three incidents. Row 2 is incident 1, second after incident 2 because the
    // newest date comes first.
    QCOMPARE(read.size(), 4);
    QCOMPARE(read.at(2).value(cUnit), QString("Ward \"A\", east"));
    QCOMPARE(read.at(2).value(cPatient), QString("P-001"));
}

void TestListExport::stoppedExportIsIncomplete()
{
    Fixture fx;
    QString values;
    // Adds numbers 10 to 1209, which is 1200 incidents that pass the search. With the three of the
    // fixture and the headings, a whole sheet has 1204 rows.
    for (int i = 10; i < 1210; ++i)
        values += QString("%1(%2, 0, 'ICU', 0)").arg(values.isEmpty() ? "" : ",").arg(i);
    fx.t.db.execBatch("INSERT INTO Mederr (IncidenceNo, HospitalNo, NursingUnit, Incomplete) VALUES " + values + ";");
    qint64 told = 0;
    bool stopped = false;
    // The callback refuses to go on once 1000 incidents are done. The rows read so far are kept,
    // 1001 with the headings, and the caller learns from the flag that the sheet is only a part.
    const SheetData part = ShownListSheet(
        *fx.dm, kShown,
        [&](qint64 done) {
            told = done;
            return done < 1000;
        },
        &stopped);
    QVERIFY(stopped);
    QCOMPARE(told, 1000);
    QCOMPARE(part.rows.size(), 1001);
    // Starts as true, so the check below proves that a complete run writes false instead of
    // leaving the flag alone. An empty callback means nobody can stop the run.
    bool done = true;
    QCOMPARE(ShownListSheet(*fx.dm, kShown, {}, &done).rows.size(), 1204);
    QVERIFY(!done);
}

QTEST_MAIN(TestListExport)
#include "tst_list_export.moc"
