/*
 * Takes the user from the submit command to the log of a finished run. RunSubmitCommand asks its
 * questions and has LookForIdentifiers scan the pending incidents before it opens the dialog.
 * TfrmSubmit checks the database columns once after it is first shown; on Submit it gives
 * RunSubmission callbacks that write messages and progress into its text box. Those callbacks
 * process events in the middle of the run, so m_running keeps a second run from starting and the
 * dialog from closing, while ExchangeInProgress holds back the rest of the program.
 */
#include "exchange/gui/FSubmit.h"

#include "exchange/gui/FIdentifierCheck.h"

#include "common/core/AutoClose.h"
#include "common/core/ErrorGuard.h"
#include "common/core/ProgramLocations.h"
#include "common/core/UIniFile.h"
#include "common/gui/HelpViewer.h"
#include "common/gui/UDialogUtil.h"
#include "data/DVELM.h"
#include "data/Database.h"
#include "data/UGlobal.h"
#include "exchange/core/HttpUtil.h"
#include "exchange/core/IdentifierScan.h"
#include "exchange/core/Submission.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace tolvane {

namespace {
constexpr int kHelpTopic = 2610;

// Lets the window repaint between steps; the user's input waits.
void paintNow() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

} // namespace

TfrmSubmit::TfrmSubmit(Database &db, bool testDatabase, QWidget *parent, const QString &userName)
    : QDialog(parent), m_db(db), m_testDatabase(testDatabase), m_userName(userName)
{
    setWindowTitle(QStringLiteral("Submit Data to VELM"));
    setObjectName(QStringLiteral("frmSubmit"));
    SetHelpTopic(this, kHelpTopic);

    memMessages = new QPlainTextEdit(this);
    memMessages->setObjectName(QStringLiteral("memMessages"));
    memMessages->setReadOnly(true);
    memMessages->setTabChangesFocus(true);
    memMessages->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memMessages->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    btnSubmit = new QPushButton(QStringLiteral("&Submit"), this);
    btnSubmit->setObjectName(QStringLiteral("btnSubmit"));
    btnSubmit->setToolTip(QStringLiteral("Submit Records"));
    btnSubmit->setDefault(true);
    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setToolTip(QStringLiteral("Close dialog without saving changes"));
    btnHelp = new QPushButton(QStringLiteral("&Help"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnHelp->setToolTip(QStringLiteral("Show Help"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnHelp);
    buttons->addStretch(1);
    buttons->addWidget(btnSubmit);
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(memMessages, 1);
    layout->addLayout(buttons);
    resize(560, 400);

    connect(btnSubmit, &QPushButton::clicked, this, &TfrmSubmit::btnSubmitClick);
    connect(btnClose, &QPushButton::clicked, this, &TfrmSubmit::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpTopic(kHelpTopic); });
}

void TfrmSubmit::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // A dialog can receive several show events, so the flag limits the check to the first. The
    // zero timer delays it until the event loop runs again, so that an error box does not appear
    // before the dialog is shown.
    if (!m_checked) {
        m_checked = true;
        QTimer::singleShot(0, this, &TfrmSubmit::checkColumns);
    }
}

void TfrmSubmit::checkColumns()
{
    QString wrong;
    // There are two ways to fail: the check itself raises an error, which guarded turns into
    // false, or it returns a text saying what is wrong. Both leave Submit disabled.
    if (!guarded([&] { wrong = CheckSubmissionColumns(m_db); })) {
        btnSubmit->setEnabled(false);
        return;
    }
    if (!wrong.isEmpty()) {
        btnSubmit->setEnabled(false);
        ShowError(wrong + QStringLiteral("\r\nFSubmit"));
    }
}

// The Close button, Escape and the title bar's close button all end in this virtual method, so one
// test covers them.
void TfrmSubmit::reject()
{
    // A running submission finishes before the dialog may close.
    if (m_running)
        return;
    QDialog::reject();
}

void TfrmSubmit::addMessage(const QString &text)
{
    QString t = text;
    // The pair has to be replaced first. Otherwise the "\r\n" in "a\r\nb" would become two line
    // feeds and leave an empty line between a and b.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    memMessages->appendPlainText(t);
    // Progress that follows must start a new line instead of overwriting this message.
    m_progressLine = false;
    memMessages->verticalScrollBar()->setValue(memMessages->verticalScrollBar()->maximum());
    if (onMessage)
        onMessage();
    paintNow();
}

void TfrmSubmit::showProgress(const QString &what, qint64 done, qint64 total)
{
    const QLocale locale;
    QString line;
    // Whole-number division rounds down: 512 of 2048 gives 25%, and 100% does not appear before
    // the last byte. A total of zero takes the second branch, so nothing is divided by it.
    if (what == QLatin1String("bytes sent"))
        line = done < total ? QStringLiteral("    Sending the file: %1%").arg(done * 100 / total)
                            : QStringLiteral("    Sending the file: 100%, waiting for the reply...");
    else
        line = QStringLiteral("    %1 of %2 %3").arg(locale.toString(done), locale.toString(total), what);
    // A step's line is updated in place; the next step keeps it and starts
    // its own, so the counts of every step stay readable.
    const bool sameStep = m_progressLine && what == m_progressWhat;
    if (sameStep) {
        // Many calls can give the same text, for instance within one percent of a large file; they
        // return here without repainting.
        if (memMessages->document()->lastBlock().text() == line)
            return;
        // Selecting the block also takes the paragraph break before it, so removing it leaves no
        // empty line, and appendPlainText then puts the new text in the same place.
        QTextCursor c(memMessages->document()->lastBlock());
        c.select(QTextCursor::BlockUnderCursor);
        c.removeSelectedText();
    }
    memMessages->appendPlainText(line);
    m_progressLine = true;
    m_progressWhat = what;
    memMessages->verticalScrollBar()->setValue(memMessages->verticalScrollBar()->maximum());
    paintNow();
}

void TfrmSubmit::btnSubmitClick()
{
    if (m_running)
        return;
    // Set before anything below can process events, since reject and this method rely on it.
    m_running = true;
    btnSubmit->setEnabled(false);
    btnClose->setEnabled(false);
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);

    SubmissionRunObserver observer;
    observer.message = [this](const QString &m) { addMessage(m); };
    observer.progress = [this](const QString &what, qint64 done, qint64 total) { showProgress(what, done, total); };
    observer.clear = [this] {
        // The progress line disappears with the text, so the next progress call has to start a new
        // one.
        memMessages->clear();
        m_progressLine = false;
    };
    SubmissionSettings settings;
    settings.testDatabase = m_testDatabase;
    settings.folder = WorkFolder();
    settings.userName = m_userName;
    {
        // The countdown to closing waits, and no window closes, while the
        // file is written, sent and marked.
        const ExchangeInProgress exchanging;
        // An error in the run is caught here, so the lines below still restore the cursor and the
        // buttons, and the user can submit again from the same window.
        guarded([&] { RunSubmission(m_db, settings, observer); });
    }
    QGuiApplication::restoreOverrideCursor();
    m_running = false;
    btnSubmit->setEnabled(true);
    btnClose->setEnabled(true);
}

void ShowSubmit(QWidget *parent, Database &db, bool testDatabase, const QString &userName)
{
    TfrmSubmit dlg(db, testDatabase, parent, userName);
    CentreOnOwner(&dlg);
    dlg.exec();
}

// After a stop the returned list may be incomplete, so callers test stopped before they use it.
QVector<IdentifierFinding> LookForIdentifiers(QWidget *parent, Database &db, bool &stopped, int showAfterMs)
{
    stopped = false;
    // A range of 0 to 0 shows a busy bar until the first callback brings a total.
    QProgressDialog progress(QStringLiteral("Looking for identifying information..."), QStringLiteral("Cancel"), 0, 0, parent);
    progress.setObjectName(QStringLiteral("dlgIdentifierProgress"));
    progress.setWindowTitle(QStringLiteral("Identifying Information"));
    progress.setWindowModality(Qt::ApplicationModal);
    // With automatic reset, reaching the maximum in one hospital's scan would hide the window
    // while other hospitals are still to come.
    progress.setAutoReset(false);
    progress.setMinimumDuration(showAfterMs);
    progress.setMinimumWidth(progress.fontMetrics().averageCharWidth() * 48);
    // While the progress window lets events through, the countdown to
    // closing waits and no window closes under the look.
    const ExchangeInProgress busy;
    const QLocale locale;
    QVector<IdentifierFinding> all;
    for (const SubmissionHospital &h : SubmissionHospitals(db)) {
        all += ScanPendingIncidents(
            db, h.selectNo,
            [&](qint64 done, qint64 total) {
                // The bar takes an int, so large counts are capped; the label shows them in full.
                // The maximum is set before the value so that the value falls within the new
                // range.
                progress.setMaximum(int(std::min<qint64>(total, INT_MAX)));
                progress.setLabelText(QStringLiteral("Looking for identifying information...\n%1 of %2 incidents")
                                          .arg(locale.toString(done), locale.toString(total)));
                // In a modal progress dialog setValue processes events, which is how a click on
                // Cancel gets noticed. The test for it therefore comes afterwards.
                progress.setValue(int(std::min<qint64>(done, INT_MAX)));
                return !progress.wasCanceled();
            },
            &stopped);
        if (stopped)
            break;
    }
    return all;
}

void RunSubmitCommand(QWidget *parent, TdmVELM &dm, bool testDatabase, const std::function<void(int)> &openIncident,
                      const std::function<void()> &openDialog)
{
    QString webId;
    if (!dm.tbHospital.isOpen())
        dm.tbHospital.open();
    // A negative record number means there is no current hospital. The id then stays empty and is
    // treated like a blank one: the user is asked, and may still go on.
    if (dm.tbHospital.recNo() >= 0)
        webId = dm.tbHospital.value(QStringLiteral("WebId")).toString().trimmed();
    if (webId.isEmpty() && !Confirm(WebIdNoticeText(), true))
        return;
    bool stopped = false;
    // LookForIdentifiers sets stopped back to false at its start, so after each look the shared
    // flag describes that look alone.
    auto scan = [&dm, parent, &stopped] { return LookForIdentifiers(parent, dm.db(), stopped); };
    const QVector<IdentifierFinding> findings = scan();
    if (stopped)
        return;
    if (!findings.isEmpty()) {
        // Stopping the look again after an incident was opened stops the
        // command as well, rather than list only part of what is there.
        QDialog *checkWindow = nullptr;
        // The dialog needs this function in its constructor, before its own address is known.
        // Capturing checkWindow by reference lets the function see the pointer assigned below.
        auto rescan = [&] {
            QVector<IdentifierFinding> again = scan();
            if (stopped && checkWindow)
                checkWindow->reject();
            return again;
        };
        TfrmIdentifierCheck check(findings, openIncident, rescan, parent);
        checkWindow = &check;
        CentreOnOwner(&check);
        // Go On accepts the dialog even when findings remain in the list.
        if (check.exec() != QDialog::Accepted)
            return;
    }
    // This question is asked even when the look found nothing.
    if (!Confirm(QString::fromLatin1(kIdentifyingInformationQuestion)))
        return;
    // A caller's openDialog function replaces the standard dialog; it runs after the same
    // questions and the same look.
    if (openDialog)
        openDialog();
    else
        ShowSubmit(parent, dm.db(), testDatabase, dm.CurrentUserName());
}

} // namespace tolvane
