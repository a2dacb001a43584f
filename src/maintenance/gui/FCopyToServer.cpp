/*
 * Copies a database file chosen by the user into the server database that the data module has
 * open, then shows what happened. RunCopyToServer asks for the file, its table password and a
 * confirmation, and hands the work to CopyFileToServer, whose callback drives a progress dialog
 * and passes back a cancel. The CopyResult it returns supplies the text of TfrmCopyReport, unless
 * the caller gave its own showReport.
 */
#include "maintenance/gui/FCopyToServer.h"

#include "common/gui/FileDialogs.h"
#include "data/DVELM.h"
#include "data/Database.h"
#include "data/Secrets.h"
#include "data/UGlobal.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvane {

namespace {
const char *const kCaption = "Copy Database to Server";
}

TfrmCopyReport::TfrmCopyReport(const CopyResult &result, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QString::fromLatin1(kCaption));
    auto *layout = new QVBoxLayout(this);
    memReport = new QPlainTextEdit(result.report(), this);
    memReport->setReadOnly(true);
    memReport->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    memReport->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The table's columns line up in a fixed-width font.
    memReport->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(memReport);
    auto *buttons = new QHBoxLayout;
    btnCopy = new QPushButton(QStringLiteral("&Copy Report"), this);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(btnCopy);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    connect(btnCopy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(memReport->toPlainText()); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    const QFontMetrics fm(memReport->font());
    // Room for about 110 characters by 34 lines, with the width capped at 1000 pixels: 8-pixel
    // characters give 880, 10-pixel ones would give 1100 and get 1000.
    resize(qMin(fm.horizontalAdvance(QLatin1Char('x')) * 110, 1000), fm.lineSpacing() * 34);
}

CopyResult RunCopyToServer(QWidget *parent, TdmVELM &dm, const std::function<void(const CopyResult &)> &showReport)
{
    const QString caption = QString::fromLatin1(kCaption);
    // Returned when any of the three questions is declined, so the caller sees Cancelled and no
    // copy has started.
    CopyResult none;
    none.outcome = CopyOutcome::Cancelled;
    const QString file = PickOpenFileName(parent, caption, QStringLiteral("Tolvane database (*.db)|*.db|All files (*)|*"));
    if (file.isEmpty())
        return none;
    QString password = TablePassword();
    if (!InputPassword(caption, QStringLiteral("Table password of the database file:"), password))
        return none;
    if (!Confirm(QStringLiteral("Copy the database file\r%1\rto the server database %2?").arg(file, dm.db().filePath())))
        return none;

    QProgressDialog progress(QStringLiteral("Copying the database to the server..."), QStringLiteral("Cancel"), 0, 1000, parent);
    progress.setWindowTitle(caption);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    const CopyResult result = CopyFileToServer(file, password, dm.db(), [&](qint64 done, qint64 total, const QString &table) {
        if (!table.isEmpty())
            progress.setLabelText(QStringLiteral("Copying the database to the server: %1...").arg(table));
        // Scales to the dialog's 0 to 1000, multiplying in 64 bits before dividing: 250 of 2000
        // gives 125. A total of 0 gives 0, and done beyond total stays at 1000. In a window-modal
        // dialog setValue also processes events, so a click on Cancel is noticed by the check that
        // follows.
        progress.setValue(total > 0 ? int(qMin<qint64>(done, total) * 1000 / total) : 0);
        return !progress.wasCanceled();
    });
    progress.close();
    if (result.connectionLost) {
        // The lost-connection rule decides whether the run can go on.
        HandleDatabaseError(DbError(result.message, DbErrorKind::Unreachable));
        // No report is shown on this path; the caller still gets the result.
        return result;
    }
    // The file's rows may have brought other hospitals, so the lists are read again before the
    // report opens.
    if (result.succeeded())
        dm.LoadHospitalLists();
    if (showReport) {
        showReport(result);
    } else {
        TfrmCopyReport report(result, parent);
        report.exec();
    }
    return result;
}

} // namespace tolvane
