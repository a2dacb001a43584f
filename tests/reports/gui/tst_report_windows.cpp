// The report windows: the print options dialog (stored options, its rules
// when it closes, clickable captions) and the preview window (title and icon
// per report, search, PDF output with its failures, no printer).

#include "TestSupport.h"

#include "common/core/UIniFile.h"
#include "common/core/WindowFit.h"
#include "data/DVELM.h"
#include "reports/core/repBlank.h"
#include "reports/gui/FReportPreview.h"
#include "reports/gui/FUserDefined.h"
#include "reports/gui/ReportCommands.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QSplitter>
#include <QtTest>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Waits (boundedly) for a modal preview, lets the action look at it, closes it.
void whenPreviewShows(std::function<void(TfrmReportPreview *)> action)
{
    // Made on the heap because this function returns before the preview opens. The timer then
    // fires inside the preview's own modal event loop, while the caller is still blocked in it.
    auto *poll = new QTimer;
    // Shared, since the count must outlive this call and the lambda holds its captures as
    // constants.
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, tries, action] {
        // The cast gives null both when nothing modal is up and when the modal window is of
        // another kind, so either counts as one more try.
        auto *preview = qobject_cast<TfrmReportPreview *>(QApplication::activeModalWidget());
        if (preview) {
            // Looks before accept(), while the window is still open.
            action(preview);
            preview->accept();
        }
        // At 20 ms a tick, the 251st miss ends the wait after about five seconds. One call serves
        // one preview: the timer stops after the first it finds.
        if (preview || ++*tries > 250) {
            poll->stop();
            // Deferred, because the timer's own lambda is still running here and would be
            // destroyed along with it.
            poll->deleteLater();
        }
    });
    poll->start(20);
}

} // namespace

class TestReportWindows : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before the tests. The switch is static, so it holds for every preview made later,
    // until savePdfWritesFileOrSaysWhy turns it on for one save.
    void initTestCase() { TfrmReportPreview::setOpenSavedPdf(false); }
    void noSectionTickedMeansAllOnNextOpening();
    void cancelStillStoresOptions();
    void captionsToggleAndSelectFields();
    void previewsAreRetitledEachTime();
    void searchFindsTextOnLaterPages();
    void savePdfWritesFileOrSaysWhy();
    void noPrinterSaysSo();
};

void TestReportWindows::noSectionTickedMeansAllOnNextOpening()
{
    // Declared ahead of the dialogs, so it is destroyed after them. The second dialog must read
    // what the first one stored.
    SettingsFolder s;
    {
        TfrmUserDefined dlg;
        QVERIFY(dlg.rdSelected->isChecked()); // nothing stored yet
        for (auto *c : dlg.chkSection)
            c->setChecked(false);
        dlg.edtTitle->setText(QStringLiteral("  Weekly  "));
        // The dialog is not run modally; click() goes through the closing rules at once, and the
        // result and options can be read on the next lines.
        dlg.btnOK->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        const EventDetailsOptions o = dlg.options();
        QVERIFY(o.printAll);
        // Section numbers run from 1 to 15, while the boxes are indexed from 0: section 1 is
        // chkSection[0].
        for (int n = 1; n <= 15; ++n)
            QVERIFY(o.printsSection(n));
        QCOMPARE(o.title, QStringLiteral("Weekly"));
    }
    QCOMPARE(ReadSetting("PrintType"), QStringLiteral("all"));
    TfrmUserDefined again;
    QVERIFY(again.rdAll->isChecked());
    QVERIFY(!again.chkSection[0]->isEnabled());
    QVERIFY(!again.lblSection[0]->isEnabled());
}

void TestReportWindows::cancelStillStoresOptions()
{
    SettingsFolder s;
    TfrmUserDefined dlg;
    dlg.rdSelected->click();
    // A click on a disabled box does nothing, so "selected" has to be chosen first.
    dlg.chkSection[1]->click();
    dlg.rdOrder[3]->click();
    dlg.rdDirection[1]->click();
    dlg.chkPageBreak->click();
    dlg.btnCancel->click();
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    // "Selected" is stored as an empty value, in contrast to "all" in the test above.
    QCOMPARE(ReadSetting("PrintType"), QString());
    // The key counts from 1 and the array from 0, so chkSection[1] is PrintReg2. The order and
    // direction below are stored as the plain index: rdOrder[3] gives "3".
    QCOMPARE(ReadSetting("PrintReg2"), QStringLiteral("checked"));
    QCOMPARE(ReadSetting("PrintReg1"), QString());
    QCOMPARE(ReadSetting("PrintOrderBy"), QStringLiteral("3"));
    QCOMPARE(ReadSetting("PrintAscDesc"), QStringLiteral("1"));
    QCOMPARE(ReadSetting("PrintPageBreak"), QStringLiteral("checked"));
    TfrmUserDefined again;
    QVERIFY(again.rdSelected->isChecked());
    QVERIFY(again.chkSection[1]->isChecked() && !again.chkSection[0]->isChecked());
    QVERIFY(again.rdOrder[3]->isChecked() && again.rdDirection[1]->isChecked() && again.chkPageBreak->isChecked());
}

void TestReportWindows::captionsToggleAndSelectFields()
{
    SettingsFolder s;
    // Stored before the dialog is built, since with nothing stored it would open on the selected
    // fields.
    WriteSetting("PrintType", "all");
    TfrmUserDefined dlg;
    dlg.show();
    QVERIFY(dlg.rdAll->isChecked());
    // Clickable captions belong to sections 1, 3, 4, 5 and 7 only.
    for (int i = 0; i < 15; ++i)
        QCOMPARE(dlg.lblSection[i] != nullptr, i == 0 || i == 2 || i == 3 || i == 4 || i == 6);
    QCOMPARE(dlg.lblSection[6]->text(), QStringLiteral("Other Product Information"));
    dlg.rdSelected->click();
    QVERIFY(dlg.chkSection[3]->isEnabled());
    // The first click on the caption ticks its box and the second clears it; neither may move the
    // choice away from the selected fields.
    QTest::mouseClick(dlg.lblSection[3], Qt::LeftButton);
    QVERIFY(dlg.chkSection[3]->isChecked());
    QTest::mouseClick(dlg.lblSection[3], Qt::LeftButton);
    QVERIFY(!dlg.chkSection[3]->isChecked());
    QVERIFY(dlg.rdSelected->isChecked());
    // "for Each Record" toggles the new-page box.
    QTest::mouseClick(dlg.lblForEachRecord, Qt::LeftButton);
    QVERIFY(dlg.chkPageBreak->isChecked());
    // Back to all fields: the boxes and captions cannot be used.
    dlg.rdAll->click();
    // Box 5 has no caption (its label is null), so the caption checked is that of section 4, index
    // 3.
    QVERIFY(!dlg.chkSection[5]->isEnabled() && !dlg.lblSection[3]->isEnabled());
}

void TestReportWindows::previewsAreRetitledEachTime()
{
    DataModuleFixture fx("Administrator", "INSERT INTO Mederr (HospitalNo, PatientNo) VALUES (0, 'P1')", "tester");
    QStringList titles, finds;
    bool icons = true;
    bool fit = true;
    // A failed check in here leaves only the lambda, so the preview is still closed. Results are
    // gathered in the locals above and compared once both previews are gone.
    auto look = [&](TfrmReportPreview *p) {
        // Processes events for up to two seconds until the window's title matches.
        QTRY_COMPARE_WITH_TIMEOUT(p->windowTitle(), p->previewTitle(), 2000);
        // Its page buttons on the screen: the window, frame included, within
        // the screen's available area (the test screen is smaller than the
        // size a preview asks for).
        fit = fit && p->screen()->availableGeometry().contains(p->frameGeometry()) &&
              p->height() + AssumedWindowFrame().top() + AssumedWindowFrame().bottom() <=
                  p->screen()->availableGeometry().height();
        titles << p->windowTitle();
        icons = icons && !p->windowIcon().isNull();
        finds << p->findChild<QLineEdit *>("edtFind")->text();
    };
    // Must be armed before the print call, which does not return until the preview is closed.
    whenPreviewShows(look);
    QVERIFY(PrintBlankForm());
    whenPreviewShows(look);
    QVERIFY(PrintOneIncident(fx.dm, 1));
    QCOMPARE(titles, QStringList({"Tolvane Blank Medication Incident Detail Report", "Tolvane Incident Details Report"}));
    QVERIFY(icons);
    QVERIFY(fit);
    QCOMPARE(finds, QStringList({"<FindText>", "<FindText>"}));
}

void TestReportWindows::searchFindsTextOnLaterPages()
{
    ReportLayout lay{PageSetup{}};
    for (int i = 0; i < 3; ++i) {
        ReportBand b(lay.bodyWidth());
        b.addText(0, 0, 100, i == 2 ? QStringLiteral("needle here") : QStringLiteral("hay"), ReportFont(9));
        // Each band starts a page, the first without leaving an empty one before it: three bands
        // give three outline rows.
        b.newPageBefore = true;
        lay.addBand(b);
    }
    TfrmReportPreview p(lay.build(), QStringLiteral("Test"));
    QCOMPARE(p.findChild<QListWidget *>("lstOutline")->count(), 3);
    // The text was laid out in lower case, so a hit shows that case is ignored. Pages count from
    // 0, making the third page 2.
    QVERIFY(p.findNext(QStringLiteral("NEEDLE")));
    QCOMPARE(p.currentPage(), 2);
    QVERIFY(p.highlightedItem() >= 0);
    QVERIFY(!p.findNext(QStringLiteral("absent")));
    p.findChild<QListWidget *>("lstOutline")->setCurrentRow(1);
    QCOMPARE(p.currentPage(), 1);

    // The page area starts right beside the outline, with no empty strip.
    p.show();
    // Positions are compared only once the window is on screen and its layout has been done.
    QVERIFY(QTest::qWaitForWindowExposed(&p));
    const QWidget *outline = p.findChild<QListWidget *>("lstOutline");
    const QWidget *page = p.findChild<QWidget *>("scrPage");
    const auto *split = qobject_cast<const QSplitter *>(outline->parentWidget());
    QVERIFY(split);
    // x() is relative to the parent widget. The gap allowed between the outline's right edge and
    // the page area is the splitter's handle.
    QVERIFY2(page->x() - (outline->x() + outline->width()) <= split->handleWidth(),
             qPrintable(QString("outline ends at %1, page starts at %2").arg(outline->x() + outline->width()).arg(page->x())));
}

void TestReportWindows::savePdfWritesFileOrSaysWhy()
{
    RecordingMessages messages;
    QTemporaryDir dir;
    TfrmReportPreview p(repBlank::Build(), QString::fromLatin1(repBlank::kPreviewTitle));
    // Supplies the file name that saveAs() would otherwise have to ask for.
    TfrmReportPreview::setNextSaveFileName(dir.filePath("blank")); // the extension is added
    p.saveAs();
    QVERIFY(messages.shown.isEmpty());
    QProcess pdf;
    pdf.start("pdftotext", {dir.filePath("blank.pdf"), "-"});
    QVERIFY(pdf.waitForFinished(30000));
    const QString text = QString::fromUtf8(pdf.readAllStandardOutput());
    QVERIFY2(text.contains("Patient No :") && text.contains("Product #2 :"), qPrintable(text));
    QVERIFY2(!text.contains("Paient") && !text.contains("Product Product"), qPrintable(text));

    // The same file held open by another program.
    const int fd = ::open(QFile::encodeName(dir.filePath("blank.pdf")).constData(), O_RDWR);
    // flock() locks belong to the open file, not the process, so this one conflicts with a lock
    // tried through another descriptor even within this program.
    QVERIFY(fd >= 0 && ::flock(fd, LOCK_EX) == 0);
    QVERIFY(!p.savePdf(dir.filePath("blank.pdf")));
    ::close(fd);
    QCOMPARE(messages.shown.size(), 1);
    QVERIFY(messages.texts().value(0).contains("open in another program"));
    QCOMPARE(messages.shown.value(0).icon, MsgIcon::Error);

    // Written, but nothing here opens PDF files (the offscreen platform has
    // no viewer): the message says the file is saved and where.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QSKIP("A desktop here may have a PDF viewer");
    TfrmReportPreview::setOpenSavedPdf(true);
    const bool saved = p.savePdf(dir.filePath("second.pdf"));
    // Reset before the result is checked: a failing QVERIFY returns at once and would leave the
    // switch on for later tests.
    TfrmReportPreview::setOpenSavedPdf(false);
    QVERIFY(saved);
    QVERIFY(QFileInfo(dir.filePath("second.pdf")).size() > 0);
    // The count includes the error from the locked file, so the new message is at index 1.
    QCOMPARE(messages.shown.size(), 2);
    QCOMPARE(messages.shown.value(1).icon, MsgIcon::Information);
    QVERIFY2(messages.texts().value(1).contains(QDir::toNativeSeparators(dir.filePath("second.pdf"))), qPrintable(messages.texts().value(1)));
    QVERIFY(messages.texts().value(1).contains("No program is set up"));
}

void TestReportWindows::noPrinterSaysSo()
{
    if (!QPrinterInfo::availablePrinters().isEmpty())
        QSKIP("A printer is installed here");
    RecordingMessages messages;
    TfrmReportPreview p(repBlank::Build(), QStringLiteral("Test"));
    // Returns nothing to check; the recorded message is the evidence.
    p.print();
    QCOMPARE(messages.texts(), QStringList{"No printer is installed.\rInstall a printer, or save the report as a PDF file."});
}

QTEST_MAIN(TestReportWindows)
#include "tst_report_windows.moc"
