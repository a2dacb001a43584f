// The descriptions window and the search summary command, driven through the
// main window offscreen: the window is created once and keeps its state, the
// panes follow the selection, titles sort with arrows, Print and sorting
// read a date typed just before them; the summary command
// prints the listed incidents (the menu item stays hidden).

#include "MainWindowFixture.h"
#include "TestSupport.h"

#include "common/core/Session.h"
#include "common/core/UIniFile.h"
#include "app/gui/FMain.h"
#include "app/gui/SearchCommands.h"
#include "data/DVELM.h"
#include "reports/gui/FReportPreview.h"
#include "reports/gui/FSummaryReportOption.h"
#include "statistics/gui/FEventDescription.h"
#include "common/gui/TdateFrame.h"

#include <QAction>
#include <QCheckBox>
#include "common/gui/DateBox.h"
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTableView>
#include <QtTest>
#include <functional>

using namespace tolvane;
using namespace tolvane::test;

namespace {
// Three incidents seeded so that the checks can tell them apart: outcomes A, E and none, a product
// text with a gap in the middle, and patient numbers in a different order from the incident
// numbers. Tests open a modal window through run() and read the list back through shown().
struct Fixture : MainWindowFixture {
    Fixture()
        : MainWindowFixture("INSERT INTO Mederr (IncidenceNo, HospitalNo, EventDate, Outcome, Severity, GenericName1, "
                            "GenericName3, ErrorDescription, Comments, PatientNo) VALUES "
                            "(1, 0, '2025-01-10', 'A', 'NO ERROR', 'Insulin', NULL, 'Wrong pen', 'Label pens', 'P2'),"
                            "(2, 0, '2025-01-11', 'E', 'HARM', 'Heparin', 'Protamine', 'Double dose', NULL, 'P1'),"
                            "(3, 0, '2025-02-01', NULL, NULL, NULL, NULL, 'No outcome yet', NULL, 'P3');")
    {
    }
    // Runs a command whose window is modal; `drive` works the active modal
    // window and must close it.
    void run(Command c, const std::function<void(QWidget *)> &drive)
    {
        // A lambda is no Command, so this picks the overload below instead of calling itself.
        run([this, c] { w->action(c)->trigger(); }, drive);
    }
    // A modal window blocks its caller, so the driver is queued before the command starts and
    // fires inside the window's own event loop. If no modal window appears, the QTRY_VERIFY leaves
    // the lambda early, `ran` stays false and the last check fails as well.
    void run(const std::function<void()> &command, const std::function<void(QWidget *)> &drive)
    {
        bool ran = false;
        QTimer::singleShot(0, w.get(), [&] {
            QTRY_VERIFY(QApplication::activeModalWidget());
            ran = true;
            drive(QApplication::activeModalWidget());
        });
        command();
        QVERIFY(ran);
    }
    // Looks the window up by type among the main window's children. It is still found after being
    // closed, which the second showing relies on; before the first showing there is nothing for
    // shown() to read.
    TfrmEventDescription *window() { return w->findChild<TfrmEventDescription *>(); }
    QList<int> shown()
    {
        // Keeps the model's row order, so a comparison checks the sort as well as the selection.
        QList<int> l;
        for (const auto &r : window()->model()->rows())
            l << r.incidenceNo;
        return l;
    }
};
} // namespace

class TestEventDescriptionWindow : public QObject {
    Q_OBJECT
private slots:
    void keepsStateBetweenShowings();
    void actionsReadTheDatesShown_data();
    void actionsReadTheDatesShown();
    void summaryCommandPrintsTheList();
    void readableAtTheSmallestSize();
};

// At the window's smallest size every control lies inside it, the list
// shows two whole rows and each text two whole lines.
void TestEventDescriptionWindow::readableAtTheSmallestSize()
{
    Fixture f;
    f.run(Command::IncidentDescriptions, [&](QWidget *modal) {
        auto *d = qobject_cast<TfrmEventDescription *>(modal);
        QVERIFY(d);
        d->resize(d->minimumSize());
        // Lets the pending resize and layout events run, so that the geometry read below is that
        // of the smallest size.
        QCoreApplication::processEvents();
        QCOMPARE(d->size(), QSize(777, 300));
        for (QWidget *c : d->findChildren<QWidget *>()) {
            // findChildren goes down through all levels, so hidden controls and those living in
            // another top-level window are left out; their position says nothing about this one.
            if (!c->isVisible() || c->window() != d)
                continue;
            // A child's position is relative to its parent, so its corner is mapped to the window
            // before the rectangles are compared.
            QVERIFY2(d->rect().contains(QRect(c->mapTo(d, QPoint(0, 0)), c->size())), qPrintable(c->objectName()));
        }
        // The viewport leaves out the header and scroll bars, so this is the height really left
        // for rows.
        QVERIFY(d->grdEventDesc->viewport()->height() >= 2 * d->grdEventDesc->verticalHeader()->defaultSectionSize());
        for (QPlainTextEdit *m : {d->memDescription, d->memRecommendations})
            QVERIFY(m->viewport()->height() >= 2 * m->fontMetrics().lineSpacing());
        d->reject();
    });
}

void TestEventDescriptionWindow::keepsStateBetweenShowings()
{
    Fixture f;
    f.run(Command::IncidentDescriptions, [&](QWidget *modal) {
        auto *d = qobject_cast<TfrmEventDescription *>(modal);
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), QStringLiteral("Incident Description Report"));
        // The period opens on the first and last incident dates in the table, so all three
        // incidents are listed.
        QCOMPARE(d->dateFrame->edtFromDate->date(), QDate(2025, 1, 10));
        QCOMPARE(d->dateFrame->edtToDate->date(), QDate(2025, 2, 1));
        QCOMPARE(f.shown(), (QList<int>{1, 2, 3}));
        QCOMPARE(d->lblCount->text(), QStringLiteral("# Record(s)  : 3"));
        QCOMPARE(d->memDescription->toPlainText(), QStringLiteral("Wrong pen"));
        QCOMPARE(d->memRecommendations->toPlainText(), QStringLiteral("Label pens"));
        QVERIFY(d->edtOutcome->text().startsWith("Circumstances"));
        // Row 1 is the second row, incident 2; the panes must follow without any further call.
        d->grdEventDesc->selectRow(1);
        QCOMPARE(d->memDescription->toPlainText(), QStringLiteral("Double dose"));
        // Tab leaves the list instead of walking through its cells.
        const QModelIndex before = d->grdEventDesc->currentIndex();
        QTest::keyClick(d->grdEventDesc, Qt::Key_Tab);
        QCOMPARE(d->grdEventDesc->currentIndex(), before);
        QCOMPARE(d->grdEventDesc->model()->index(1, 2).data().toString(), QStringLiteral("Heparin, , Protamine"));
        // Titles: Severity twice sorts descending, with the arrow.
        d->grdEventDesc->horizontalHeader()->sectionClicked(3);
        d->grdEventDesc->horizontalHeader()->sectionClicked(3);
        // NO ERROR, HARM and the null severity come in this order when descending, which is also
        // the order by incident number. The rows alone would not show that a sort took place,
        // hence the two indicator checks that follow.
        QCOMPARE(f.shown(), (QList<int>{1, 2, 3}));
        QCOMPARE(d->grdEventDesc->horizontalHeader()->sortIndicatorSection(), 3);
        QCOMPARE(d->grdEventDesc->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
        // No outcome boxes ticked: only the incident without an outcome.
        for (QCheckBox *c : d->chkSeverity)
            c->setChecked(false);
        // With no box ticked the null outcome of incident 3 is what matches; ticking box 2 then
        // selects outcome E, incident 2.
        QCOMPARE(f.shown(), QList<int>{3});
        QVERIFY(d->edtOutcome->text().isEmpty());
        d->chkSeverity[2]->setChecked(true);
        QCOMPARE(f.shown(), QList<int>{2});
        // Not used in this showing; it is set so that the second showing can find it still ticked.
        d->chkPrintRecommendations->setChecked(true);
        // A To before From lists that day.
        d->dateFrame->edtToDate->setDate(QDate(2024, 1, 1));
        d->dateFrame->edtFromDate->setDate(QDate(2025, 1, 11));
        // From is 11 January 2025 and To lies a year earlier, so the query moves To up to From.
        // Incident 2 falls on that day and its box is still the one ticked.
        QVERIFY(d->Requery());
        QCOMPARE(d->dateFrame->edtToDate->date(), QDate(2025, 1, 11));
        QCOMPARE(f.shown(), QList<int>{2});
        d->btnClose->click();
    });
    TfrmEventDescription *first = f.window();
    f.run(Command::IncidentDescriptions, [&](QWidget *modal) {
        auto *d = qobject_cast<TfrmEventDescription *>(modal);
        // The same object must come back, since the dates, ticks and sort checked below live in
        // it.
        QCOMPARE(d, first);
        QCOMPARE(d->dateFrame->edtFromDate->date(), QDate(2025, 1, 11));
        QVERIFY(d->chkPrintRecommendations->isChecked());
        QVERIFY(!d->filter().ascending);
        QCOMPARE(d->filter().sortColumn, QStringLiteral("Severity"));
        d->dateFrame->btnAllDates->click();
        QCOMPARE(d->dateFrame->edtFromDate->date(), QDate(2025, 1, 10));
        // The wider period covers all three incidents again, but the ticked boxes were kept, so
        // incident 2 remains the only one listed.
        QCOMPARE(f.shown(), QList<int>{2});
        d->reject();
    });
}

void TestEventDescriptionWindow::actionsReadTheDatesShown_data()
{
    // The two flags give four cases: the date either committed by leaving the box or still being
    // typed, each followed by Print or by a title click.
    QTest::addColumn<bool>("leftTheBox"); // else the focus is still in it
    QTest::addColumn<bool>("print");      // else a title click sorts
    QTest::newRow("date left, Print at once") << true << true;
    QTest::newRow("date still typed, Print") << false << true;
    QTest::newRow("date left, title clicked at once") << true << false;
    QTest::newRow("date still typed, title clicked") << false << false;
}

// A From date typed and then Print (or a sort) at once: the action works on
// the period shown, not on the rows of the period before. Only incident 3
// lies on or after 1 February 2025.
void TestEventDescriptionWindow::actionsReadTheDatesShown()
{
    QFETCH(bool, leftTheBox);
    QFETCH(bool, print);
    Fixture f;
    QStringList printed;
    f.run(Command::IncidentDescriptions, [&](QWidget *modal) {
        auto *d = qobject_cast<TfrmEventDescription *>(modal);
        QVERIFY(d);
        // A failed check returns from this lambda at once. The guard still closes the window then;
        // otherwise the modal loop would go on and run() would not return.
        const auto close = qScopeGuard([d] { d->reject(); });
        d->activateWindow();
        // Key focus is only given in an active window, so typing has to wait for this.
        QVERIFY(QTest::qWaitForWindowActive(d));
        QCOMPARE(f.shown(), (QList<int>{1, 2, 3}));
        QLineEdit *from = d->dateFrame->edtFromDate->lineEdit();
        from->setFocus();
        QTRY_VERIFY(from->hasFocus());
        from->selectAll();
        QTest::keyClicks(from, "1-Feb-2025");
        if (leftTheBox) {
            QTest::keyClick(from, Qt::Key_Tab);
            QVERIFY(!from->hasFocus());
            QCOMPARE(d->dateFrame->edtFromDate->date(), QDate(2025, 2, 1));
        }
        if (print) {
            // Print blocks while its preview is open, so the reader is queued before the click.
            // The descriptions window is itself modal, so the wait is for a preview and not just
            // for some modal window.
            QTimer::singleShot(0, d, [&] {
                QTRY_VERIFY(qobject_cast<TfrmReportPreview *>(QApplication::activeModalWidget()));
                auto *p = qobject_cast<TfrmReportPreview *>(QApplication::activeModalWidget());
                printed = p->document().texts();
                p->reject();
            });
            // click() does not move the focus, so in the "still typed" cases the date box has not
            // been left when Print starts. Emitting sectionClicked below has the same effect for
            // sorting.
            d->btnPrint->click();
        } else {
            d->grdEventDesc->horizontalHeader()->sectionClicked(0);
        }
        QCOMPARE(d->dateFrame->edtFromDate->date(), QDate(2025, 2, 1));
        QCOMPARE(f.shown(), QList<int>{3});
    });
    if (print) {
        // contains() compares whole text items, so each description must appear as an item of its
        // own.
        QVERIFY(printed.contains("No outcome yet"));
        QVERIFY(!printed.contains("Wrong pen"));
        QVERIFY(!printed.contains("Double dose"));
    }
}

void TestEventDescriptionWindow::summaryCommandPrintsTheList()
{
    Fixture f;
    QVERIFY(!f.w->action(Command::SearchSummary)->isVisible());
    QVERIFY(f.w->hasHandler(Command::SearchSummary));
    // The action is hidden, so the command's function is called directly; run() takes it through
    // its function overload.
    auto summary = [&] { RunSearchSummary(*f.w); };
    // Cancel prints nothing.
    f.run(summary, [](QWidget *modal) {
        auto *o = qobject_cast<TfrmSummaryReport *>(modal);
        QVERIFY(o);
        QCOMPARE(o->windowTitle(), QStringLiteral("Summary Report Options"));
        QVERIFY(o->rdOrder[0]->isChecked() && o->rdAscending->isChecked());
        o->reject();
    });
    QStringList texts;
    QString previewTitle;
    bool previewed = false;
    f.run(summary, [&](QWidget *modal) {
        auto *o = qobject_cast<TfrmSummaryReport *>(modal);
        QVERIFY(o);
        o->edtTitle->setText("Ward 4");
        o->rdOrder[1]->setChecked(true);
        o->rdDescending->setChecked(true);
        // The preview opens only after the options are accepted, so its driver is queued first.
        // The timer hangs on the main window, not on the options window, so it does not depend on
        // that one staying alive.
        QTimer::singleShot(0, f.w.get(), [&] {
            QTRY_VERIFY(qobject_cast<TfrmReportPreview *>(QApplication::activeModalWidget()));
            auto *p = qobject_cast<TfrmReportPreview *>(QApplication::activeModalWidget());
            QTRY_COMPARE(p->windowTitle(), QStringLiteral("Tolvane Summary Report"));
            previewTitle = p->windowTitle();
            texts = p->document().texts();
            previewed = true;
            p->reject();
        });
        o->accept();
    });
    QTRY_VERIFY(previewed);
    QVERIFY(texts.contains("Ward 4"));
    // Patient numbers descending: P3, P2, P1.
    QVERIFY(texts.indexOf("3") < texts.indexOf("Insulin"));
    // Insulin belongs to incident 1 of patient P2 and Heparin to incident 2 of patient P1.
    // Incident 3 of P3 has no product, so its number stands for it in the check above.
    QVERIFY(texts.indexOf("Insulin") < texts.indexOf("Heparin"));
    QCOMPARE(texts.mid(texts.size() - 3), (QStringList{"Number of Records :", "3", "-= End of Report =-"}));
}

QTEST_MAIN(TestEventDescriptionWindow)
#include "tst_event_description_window.moc"
