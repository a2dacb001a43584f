// The revision history viewer driven offscreen: its header texts and change
// count, the order after clicks on the column titles with the sort arrow,
// "Initial Data", the banding by sort groups as painted, the "Field Value"
// dialog, the printed report of what it shows, and the entry point that reads
// the incident.

#include "SheetReadBack.h"
#include "SortArrow.h"
#include "TestSupport.h"

#include "common/gui/FileDialogs.h"
#include "data/DVELM.h"
#include "reports/gui/FReportPreview.h"
#include "common/gui/DateBox.h"
#include "common/gui/TdateFrame.h"
#include "revisions/gui/FAuditTrail.h"
#include "revisions/gui/FRevHist.h"

#include <QApplication>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <functional>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// The lone carriage return separates the two lines of the stored value. The viewer and the export
// give it as a line feed, so the tests replace it before comparing.
const char *const kOutcomeC = "C - NO HARM\rAn incident occurred that reached the patient, but did not cause "
                              "patient harm";

// A carriage return in a statement, as each engine writes it.
QString carriageReturn() { return OnTestServer() ? QStringLiteral("chr(13)") : QStringLiteral("char(13)"); }

// Incident 42 has six history rows from two tables; the two dated 1984-01-01 are the ones shown as
// initial data. Incident 43 has one change and no create date. Two rows of 42 share the moment 7
// March 09:00, which makes the tests depend on how ties are ordered.
struct Fixture : DataModuleFixture {
    Fixture()
    {
        // The order of the replacements matters: ":c" is also the start of ":cr", so replacing it
        // first would put the whole outcome text, followed by a stray r, where only a carriage
        // return belongs. The outcome itself is split at its carriage return and joined again in
        // SQL with ||.
        t.db.execBatch(QStringLiteral(
            "INSERT INTO Mederr (IncidenceNo, HospitalNo, CreateDate) VALUES (42, 0, '2025-03-05 10:20:00');"
            "INSERT INTO Mederr (IncidenceNo, HospitalNo) VALUES (43, 0);"
            "INSERT INTO RevisionHistory (IncidenceNo, ChangeDate, FieldName, UserId, OldValue, ChangeTable) VALUES "
            "(42, '1984-01-01 00:00:00', 'Diagnosis', 'bob', 'Flu', 'Mederr'),"
            "(42, '2025-03-06 14:05:00', 'Diagnosis', 'bob', 'Cold', 'Mederr'),"
            "(42, '1984-01-01 00:00:00', 'Outcome', 'amy', 'B - NO HARM' || :cr || 'did not reach', 'Mederr'),"
            "(42, '2025-03-07 09:00:00', 'Outcome', 'amy', :c, 'Mederr'),"
            "(42, '2025-03-07 09:00:00', 'Age', 'amy', '5', 'Mederr'),"
            "(42, '2025-03-08 08:00:00', 'AQ12', 'carl', '1', 'AQData'),"
            "(43, '2025-04-01 08:00:00', 'Age', 'amy', '7', 'Mederr');")
                           .replace(":cr", carriageReturn())
                           .replace(":c", "'" + QString::fromLatin1(kOutcomeC).replace("\r", "' || " + carriageReturn() + " || '") +
                                              "'"));
    }
};

// "user/field" for each row of the viewer, in order.
QStringList order(const TfrmRevHist &w)
{
    // A star marks initial data, which tells apart two rows with the same user and field, such as
    // the two Outcome rows of amy.
    QStringList l;
    for (const auto &r : w.rows())
        l << r.userId + '/' + r.fieldName + (r.isInitialData() ? "*" : "");
    return l;
}

QString cell(const TfrmRevHist &w, int row, int column)
{
    return w.grid()->model()->index(row, column).data().toString();
}

void clickTitle(TfrmRevHist &w, int column)
{
    // The header takes mouse events through its viewport. The click goes to the middle of the
    // title, because near an edge it would take hold of the column border for resizing.
    QHeaderView *h = w.grid()->horizontalHeader();
    const QPoint p(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, p);
}

// Runs the check on the modal window of the given type once it is open (a
// modal window runs its own event loop, so the check is queued), then
// closes it.
template <typename T>
void whenModal(std::function<void(T *)> check, bool *seen)
{
    // The timer looks every 20 ms for an active modal window of type T and leaves windows of other
    // types alone. It must be started before the action that opens the window, since that call
    // returns only after the window has closed. What the check captures by reference must still
    // exist then.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, check, seen] {
        if (auto *w = qobject_cast<T *>(QApplication::activeModalWidget())) {
            // Stopped before the check runs, so that an event loop entered by the check can't
            // start it a second time.
            timer->stop();
            timer->deleteLater();
            *seen = true;
            check(w);
            // Closing ends the window's own event loop and lets the blocked test go on. It happens
            // even when a QVERIFY in the check fails, because that macro returns only from the
            // check.
            w->close();
        }
    });
    timer->start(20);
}

} // namespace

class TestRevHistViewer : public QObject {
    Q_OBJECT
private slots:
    void opensWithHeaderCountAndUserOrder();
    void titleClicksSort_data();
    void titleClicksSort();
    void bandsAlternateBySortGroup();
    void doubleClickShowsWholeValue();
    void oneLinePerRowWithTheWholeValueInTheTip();
    void printShowsTheRowsInTheirOrder();
    void exportButtonWritesTheChanges();
    void auditTrailOfAPeriod();
    void entryPointReadsTheIncident_data();
    void entryPointReadsTheIncident();
};

void TestRevHistViewer::opensWithHeaderCountAndUserOrder()
{
    Fixture f;
    TfrmRevHist w(f.dm, 42, QDateTime(QDate(2025, 3, 5), QTime(10, 20)), 0);
    w.show();
    QCOMPARE(w.windowTitle(), QStringLiteral("Revision History"));
    QCOMPARE(w.property("helpTopic").toInt(), 2605);
    QCOMPARE(w.incidentText(), QStringLiteral("42"));
    QCOMPARE(w.reportDateText(), QStringLiteral("05-Mar-2025"));
    QVERIFY(!w.hospitalText().isEmpty());
    // Compared with the data module's own name for hospital 0; the line before rules out that both
    // are merely empty.
    QCOMPARE(w.hospitalText(), f.dm.HospitalName(0));
    // Six rows of both tables, two of them initial data.
    QCOMPARE(w.changeCountText(), QStringLiteral("4"));
    // The opening order is by user, then date, then field name: amy's initial row is oldest, and
    // her Age and Outcome of the same moment follow alphabetically.
    QCOMPARE(order(w), (QStringList{"amy/Outcome*", "amy/Age", "amy/Outcome", "bob/Diagnosis*", "bob/Diagnosis",
                                    "carl/AQ12"}));
    QAbstractItemModel *m = w.grid()->model();
    QStringList titles;
    for (int c = 0; c < m->columnCount(); ++c)
        titles << m->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(titles, (QStringList{"User", "Date Changed", "Field Name", "Field Value"}));
    // The 1984-01-01 date itself is not displayed; these words take its place.
    QCOMPARE(cell(w, 0, 1), QStringLiteral("Initial Data"));
    QCOMPARE(cell(w, 1, 1), QStringLiteral("07-Mar-2025  09:00:00"));
    QCOMPARE(cell(w, 2, 3), QString::fromLatin1(kOutcomeC).replace('\r', '\n'));
    // The arrow must already stand on User before any title is clicked.
    QCOMPARE(w.grid()->horizontalHeader()->sortIndicatorSection(), 0);
    QCOMPARE(w.grid()->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(w.printButton()->toolTip(), QStringLiteral("Print record"));
    QCOMPARE(w.helpButton()->toolTip(), QStringLiteral("Show Help"));
    QCOMPARE(w.closeButton()->toolTip(), QStringLiteral("Close dialog without saving changes"));
    QCOMPARE(w.grid()->toolTip(), QStringLiteral("Double click on Field Value to see entire contents"));
    QVERIFY(w.grid()->editTriggers() == QAbstractItemView::NoEditTriggers);
    QVERIFY(w.minimumWidth() >= 622 && w.minimumHeight() >= 270);
}

// Clicks are column numbers, applied in turn to a viewer that opens sorted by user ascending. Each
// row then gives the field, the direction and the row order that must result.
void TestRevHistViewer::titleClicksSort_data()
{
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<QStringList>("rows");
    const QStringList byUser{"amy/Outcome*", "amy/Age",       "amy/Outcome",
                             "bob/Diagnosis*", "bob/Diagnosis", "carl/AQ12"};
    // Rows of equal date are ordered by field name: Diagnosis before Outcome for the initial data,
    // Age before Outcome on 7 March.
    QTest::newRow("date") << QList<int>{1} << "ChangeDate" << true
                          << QStringList{"bob/Diagnosis*", "amy/Outcome*", "bob/Diagnosis",
                                         "amy/Age",        "amy/Outcome",  "carl/AQ12"};
    // A second click reverses the whole list, ties included, so Outcome now stands before Age on 7
    // March.
    QTest::newRow("date twice") << QList<int>{1, 1} << "ChangeDate" << false
                                << QStringList{"carl/AQ12",    "amy/Outcome",  "amy/Age",
                                               "bob/Diagnosis", "amy/Outcome*", "bob/Diagnosis*"};
    // Going to another column starts ascending again; the descending order of the date column is
    // not carried over.
    QTest::newRow("date twice then user") << QList<int>{1, 1, 0} << "UserId" << true << byUser;
    // User is already the sort column on opening, so a single click is enough to turn it round.
    QTest::newRow("user again flips") << QList<int>{0} << "UserId" << false
                                      << QStringList{"carl/AQ12",    "bob/Diagnosis", "bob/Diagnosis*",
                                                     "amy/Outcome", "amy/Age",        "amy/Outcome*"};
    // Case counts here: "AQ12" comes before "Age" because a capital Q sorts before a small g.
    // Within one field the older row comes first.
    QTest::newRow("field") << QList<int>{2} << "FieldName" << true
                           << QStringList{"carl/AQ12", "amy/Age", "bob/Diagnosis*", "bob/Diagnosis", "amy/Outcome*",
                                          "amy/Outcome"};
    // From the top the values are Flu, Cold, the C outcome, the B outcome, 5 and 1. Values compare
    // as text, with digits below letters.
    QTest::newRow("value descending") << QList<int>{3, 3} << "OldValue" << false
                                      << QStringList{"bob/Diagnosis*", "bob/Diagnosis", "amy/Outcome",
                                                     "amy/Outcome*",   "amy/Age",       "carl/AQ12"};
}

void TestRevHistViewer::titleClicksSort()
{
    QFETCH(QList<int>, clicks);
    QFETCH(QString, field);
    QFETCH(bool, ascending);
    QFETCH(QStringList, rows);
    Fixture f;
    TfrmRevHist w(f.dm, 42, QVariant(), 0);
    w.show();
    // The clicks are aimed at section positions, which need a window that has been laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (int c : clicks)
        clickTitle(w, c);
    QCOMPARE(w.sortField(), field);
    QCOMPARE(w.sortAscending(), ascending);
    QCOMPARE(order(w), rows);
    QHeaderView *h = w.grid()->horizontalHeader();
    // The names stand in column order, so the index of the field is also the number of its column.
    QCOMPARE(h->sortIndicatorSection(), QStringList({"UserId", "ChangeDate", "FieldName", "OldValue"}).indexOf(field));
    QCOMPARE(h->sortIndicatorOrder(), ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    // A white arrow on the blue titles, up for ascending, in no other column.
    auto *titles = qobject_cast<TitleHeader *>(h);
    QVERIFY(titles);
    // The helper gives 1 for an arrow up, -1 for down and 0 for none, so all four columns are
    // checked and not just the sorted one.
    for (int c = 0; c < 4; ++c)
        QCOMPARE(SortArrowDirection(titles, c), c == h->sortIndicatorSection() ? (ascending ? 1 : -1) : 0);
    // The count stays the change rows only, whatever the order.
    QCOMPARE(w.changeCountText(), QStringLiteral("4"));
}

void TestRevHistViewer::bandsAlternateBySortGroup()
{
    Fixture f;
    TfrmRevHist w(f.dm, 42, QVariant(), 0);
    // Large enough for all six rows, so that the list is not scrolled and banding starts at row 0.
    w.resize(900, 700);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QColor white(Qt::white), tip = w.highlightColor();
    // If both colours were the same, the comparisons below would prove nothing.
    QVERIFY(tip != white);
    auto bands = [&] {
        QList<QColor> l;
        for (int r = 0; r < w.rows().size(); ++r)
            l << w.BandColor(r);
        return l;
    };
    // By user: amy, bob, carl.
    QCOMPARE(bands(), (QList<QColor>{white, white, white, tip, tip, white}));
    // By date: the initial-data rows, 6 March, the two rows of 7 March, 8 March.
    clickTitle(w, 1);
    // The colour changes where the sort value changes. Rows 0 and 1 have different users but the
    // same initial date, so now they share a band.
    QCOMPARE(bands(), (QList<QColor>{white, white, tip, white, white, tip}));

    // What is painted: the empty lower part of a cell shows its band. The
    // current cell is moved away from the rows looked at.
    w.grid()->setCurrentIndex(w.grid()->model()->index(5, 3));
    // A selected or current cell may be painted in its own colours, which would hide the band.
    w.grid()->clearSelection();
    const QImage painted = w.grid()->viewport()->grab().toImage();
    // These rows are the first of the first three date groups: white, highlighted, white.
    for (int r : {0, 2, 3}) {
        const QRect cellRect = w.grid()->visualRect(w.grid()->model()->index(r, 0));
        QVERIFY(cellRect.isValid());
        const QPoint probe(cellRect.right() - 3, cellRect.bottom() - 3);
        // The grabbed image is in device pixels, so the probe point is scaled by the pixel ratio;
        // on a display with ratio 2 it would otherwise hit the wrong cell.
        QCOMPARE(QColor(painted.pixel(probe * painted.devicePixelRatio())), w.BandColor(r));
    }

    // Scrolled so that the 6 March row (the second date group) is the first
    // visible one: banding starts again with white there.
    w.resize(w.minimumSize());
    // Room for three of the six rows leaves something to scroll; with all rows visible, row 2
    // could not be brought to the top. The events are then processed so that the new size is in
    // force before scrolling.
    w.grid()->setMaximumHeight(w.grid()->horizontalHeader()->height() + 3 * w.grid()->rowHeight(0));
    QApplication::processEvents();
    w.grid()->scrollTo(w.grid()->model()->index(2, 0), QAbstractItemView::PositionAtTop);
    QApplication::processEvents();
    // Makes sure the scroll really happened, since the colours expected below hold only with row 2
    // at the top.
    QCOMPARE(w.grid()->rowAt(0), 2);
    // Each of these rows has the opposite of its earlier colour. BandColor thus depends on the
    // first visible row as well as on the sort, and a colour read before scrolling no longer
    // holds.
    for (int r = 2; r < 6; ++r)
        QCOMPARE(w.BandColor(r), (QList<QColor>{white, tip, tip, white}).at(r - 2));
}

void TestRevHistViewer::doubleClickShowsWholeValue()
{
    Fixture f;
    TfrmRevHist w(f.dm, 42, QVariant(), 0);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // In the opening order row 2 is amy's changed Outcome, the value with two lines.
    const QRect r = w.grid()->visualRect(w.grid()->model()->index(2, 3));
    bool seen = false;
    QString text;
    QString caption;
    bool readOnly = false;
    QSize size;
    // The values are copied out while the dialog is open, because it is closed before the
    // comparisons below are reached.
    whenModal<QDialog>(
        [&](QDialog *d) {
            caption = d->windowTitle();
            size = d->size();
            auto *memo = d->findChild<QPlainTextEdit *>();
            QVERIFY(memo);
            text = memo->toPlainText();
            readOnly = memo->isReadOnly();
        },
        &seen);
    // A user's double click begins with a single click, so one is sent first. The dialog is
    // opened, checked and closed before seen is tested.
    QTest::mouseClick(w.grid()->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(w.grid()->viewport(), Qt::LeftButton, {}, r.center());
    QVERIFY(seen);
    QCOMPARE(caption, QStringLiteral("Field Value"));
    QCOMPARE(size, QSize(561, 396));
    QVERIFY(readOnly);
    QCOMPARE(text, QString::fromLatin1(kOutcomeC).replace('\r', '\n'));
}

void TestRevHistViewer::oneLinePerRowWithTheWholeValueInTheTip()
{
    Fixture f;
    TfrmRevHist w(f.dm, 42, QVariant(), 0);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTableView *grid = w.grid();
    const QFontMetrics fm(grid->font());
    // Less than two text lines high proves that the two-line outcome does not stretch its row.
    QVERIFY(grid->rowHeight(0) < 2 * fm.lineSpacing());
    QVERIFY(!grid->wordWrap());
    // User, date and field name as wide as their texts.
    QVERIFY(grid->columnWidth(1) >= fm.horizontalAdvance("07-Mar-2025  09:00:00"));
    // The user names have three or four letters, so a column as wide as 21 digits would not have
    // been fitted to its texts.
    QVERIFY(grid->columnWidth(0) < fm.horizontalAdvance(QString(21, '0')));
    // The two-line outcome shows its first line; the tip has it whole.
    QCOMPARE(grid->model()->index(2, 3).data(Qt::ToolTipRole).toString(),
             QString::fromLatin1(kOutcomeC).replace('\r', '\n'));
    // A short value gets its full text as tip too, so the tip is not limited to the value column.
    QCOMPARE(grid->model()->index(2, 2).data(Qt::ToolTipRole).toString(), QStringLiteral("Outcome"));
}

void TestRevHistViewer::printShowsTheRowsInTheirOrder()
{
    Fixture f;
    // Set on the class, because the preview window is created only inside the click on the print
    // button and can't be reached earlier.
    TfrmReportPreview::setOpenSavedPdf(false);
    TfrmRevHist w(f.dm, 42, QDateTime(QDate(2025, 3, 5), QTime(10, 20)), 0);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Sorting by field name first shows that the report follows the order on screen and not the
    // order the viewer opens with.
    clickTitle(w, 2);
    bool seen = false;
    QString title;
    ReportDocument doc;
    whenModal<TfrmReportPreview>(
        [&](TfrmReportPreview *p) {
            title = p->previewTitle();
            // Copied, because the preview closes as soon as this check returns.
            doc = p->document();
        },
        &seen);
    QTest::mouseClick(w.printButton(), Qt::LeftButton);
    QVERIFY(seen);
    QCOMPARE(title, QStringLiteral("Tolvane Revision History Report"));
    // Empty texts are left out, so a column that leaves repeated values blank yields just the
    // values visible on paper.
    auto texts = [&](const char *tag) {
        QStringList l;
        for (const auto *it : doc.itemsTagged(tag))
            if (!it->text.isEmpty())
                l << it->text;
        return l;
    };
    QCOMPARE(texts("sortedBy"), QStringList{"Field Name"});
    QCOMPARE(texts("initialDate"), QStringList{"05-Mar-2025"});
    // The row count includes the initial-data rows.
    QCOMPARE(texts("changes"), QStringList{"6"});
    QCOMPARE(texts("incidentNo"), QStringList{"42"});
    // Six rows give four names: the sort column shows Diagnosis and Outcome once for their two
    // rows each.
    QCOMPARE(texts("FieldName"), (QStringList{"AQ12", "Age", "Diagnosis", "Outcome"}));
    // The user is not the sort column, so it is printed on every row, even where it repeats.
    QCOMPARE(texts("UserId"), (QStringList{"carl", "amy", "bob", "bob", "amy", "amy"}));
}

// Incident 43 exists without a create date, while 44 is not stored at all. Both give "Unknown",
// and the window still opens for 44 with a count of 0.
void TestRevHistViewer::entryPointReadsTheIncident_data()
{
    QTest::addColumn<int>("incident");
    QTest::addColumn<QString>("reportDate");
    QTest::addColumn<QString>("changes");
    QTest::newRow("with create date") << 42 << "05-Mar-2025" << "4";
    QTest::newRow("without create date") << 43 << "Unknown" << "1";
    QTest::newRow("no history") << 44 << "Unknown" << "0";
}

void TestRevHistViewer::entryPointReadsTheIncident()
{
    QFETCH(int, incident);
    QFETCH(QString, reportDate);
    QFETCH(QString, changes);
    Fixture f;
    bool seen = false;
    QString date, count, number;
    whenModal<TfrmRevHist>(
        [&](TfrmRevHist *w) {
            date = w->reportDateText();
            count = w->changeCountText();
            number = w->incidentText();
        },
        &seen);
    // Returns only after the check has run and the window is closed, so the check has to be queued
    // before this call.
    ShowRevisionHistory(nullptr, f.dm, incident);
    QVERIFY(seen);
    QCOMPARE(number, QString::number(incident));
    QCOMPARE(date, reportDate);
    QCOMPARE(count, changes);
    // No wait cursor may be left over once the entry point has returned.
    QVERIFY(!QApplication::overrideCursor());
}

// "Export...": every change of the incident shown, with the value before
// and after, read back from the CSV file.
void TestRevHistViewer::exportButtonWritesTheChanges()
{
    // Created before the export, so that its closing message is recorded for the last comparison.
    RecordingMessages messages;
    Fixture f;
    TfrmRevHist w(f.dm, 42, QVariant(), 0);
    w.show();
    const QString file = f.t.dir.filePath("trail42.csv");
    // Supplies the answer to the file dialog and must come before the click that asks for a name.
    SetNextPickedNames({file});
    QTest::mouseClick(w.exportButton(), Qt::LeftButton);
    QString error;
    const QList<QStringList> read = ReadSheetBack(file, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString outcomeC = QString::fromLatin1(kOutcomeC).replace('\r', '\n');
    // A history row stores the value as it was set, so the old value comes from the previous row
    // of the same field: Flu, then Cold. Age and AQ12 have no earlier row and leave it empty.
    // Initial rows give no line of their own. The lines go by date and then field, although the
    // window is sorted by user.
    QCOMPARE(read, (QList<QStringList>{
                       {"Incident #", "Table", "Field Name", "User", "Date Changed", "Old Value", "New Value"},
                       {"42", "Mederr", "Diagnosis", "bob", "06-Mar-2025  14:05:00", "Flu", "Cold"},
                       {"42", "Mederr", "Age", "amy", "07-Mar-2025  09:00:00", "", "5"},
                       {"42", "Mederr", "Outcome", "amy", "07-Mar-2025  09:00:00", "B - NO HARM\ndid not reach", outcomeC},
                       {"42", "AQData", "AQ12", "carl", "08-Mar-2025  08:00:00", "", "1"},
                   }));
    QCOMPARE(messages.texts().last(), QString("4 change(s) have been exported to \"%1\"").arg(file));
}

// Export > Audit Trail...: the period dialog opens on the current month,
// "All Dates" takes the whole history, and the file holds every change of
// both incidents in date order.
void TestRevHistViewer::auditTrailOfAPeriod()
{
    RecordingMessages messages;
    Fixture f;
    const QString file = f.t.dir.filePath("trail.xls");
    SetNextPickedNames({file});
    bool seen = false;
    QDate openedFrom, allFrom, allTo;
    // whenModal would close the window by itself, but this dialog has to end with OK for the
    // export to go on, so the test uses a timer of its own.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        auto *d = qobject_cast<TfrmAuditTrail *>(QApplication::activeModalWidget());
        if (!d)
            return;
        timer->stop();
        timer->deleteLater();
        seen = true;
        // Read before the click on All Dates, which replaces the opening period.
        openedFrom = d->fromDate();
        QTest::mouseClick(d->dateFrame->btnAllDates, Qt::LeftButton);
        allFrom = d->fromDate();
        allTo = d->toDate();
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    timer->start(20);
    // Blocks until the dialog has been answered and the export is finished, so the file can be
    // read right after it.
    ExportAuditTrailAsked(nullptr, f.t.db);
    QVERIFY(seen);
    const QDate today = QDate::currentDate();
    QCOMPARE(openedFrom, QDate(today.year(), today.month(), 1));
    QCOMPARE(allFrom, QDate(2025, 3, 6)); // the first change; initial-data rows are no change
    QCOMPARE(allTo, today);
    QString error;
    const QList<QStringList> read = ReadSheetBack(file, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList changes;
    // Row 0 holds the column titles. Columns 0 and 2 are the incident and the field name.
    for (int r = 1; r < read.size(); ++r)
        changes << read.at(r).at(0) + "/" + read.at(r).at(2);
    // Incident numbers carry a # in this file, unlike in the export of a single incident. Age
    // comes before Outcome, as both have the same moment, and the April change of 43 is last.
    QCOMPARE(changes, (QStringList{"#42/Diagnosis", "#42/Age", "#42/Outcome", "#42/AQ12", "#43/Age"}));
    // Four changes of incident 42 and one of 43; the two initial rows are not counted.
    QCOMPARE(messages.texts().last(), QString("5 change(s) have been exported to \"%1\"").arg(file));
}

QTEST_MAIN(TestRevHistViewer)
#include "tst_revhist_viewer.moc"
