/*
 * Lets the user export the audit trail, either for a span of days or for one incident, to a sheet
 * file. ExportAuditTrailAsked looks up the days that have history, runs the dialog and passes the
 * chosen dates on; the dialog itself only collects dates and touches no data. Both kinds of export
 * end in writeTrail and differ only in the title and the reading function they hand it.
 */
#include "revisions/gui/FAuditTrail.h"

#include "common/gui/DateBox.h"
#include "common/gui/FileDialogs.h"
#include "common/gui/HelpViewer.h"
#include "common/gui/TdateFrame.h"
#include "common/gui/WaitCursor.h"
#include "data/Database.h"
#include "data/UGlobal.h"
#include "exchange/core/UExcelTools.h"
#include "revisions/core/AuditTrail.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvane {

namespace {

// The first and last day with a recorded change (initial-data rows aside);
// today twice when there is none.
QPair<QDate, QDate> historyDays(Database &db)
{
    Query q(db, QStringLiteral("SELECT min(ChangeDate), max(ChangeDate) FROM RevisionHistory WHERE ChangeDate >= :after"));
    q.bind(QStringLiteral(":after"), QStringLiteral("1984-01-02"));
    const QDate today = QDate::currentDate();
    // Without matching rows, min and max still return one row, holding nulls, so the null test is
    // what catches an empty history.
    if (!q.next() || q.value(0).isNull())
        return {today, today};
    // The last day is never before today; only a change dated later than today moves it further.
    return {q.value(0).toDateTime().date(), qMax(today, q.value(1).toDateTime().date())};
}

// Returns false only when no file was picked. The rows are read after that choice, so cancelling
// costs no query.
bool writeTrail(QWidget *parent, const QString &title, const std::function<QVector<AuditRow>()> &read)
{
    const QString file = PickSaveFileName(parent, title, QString::fromLatin1(kSheetFilter), QStringLiteral("csv"));
    if (file.isEmpty())
        return false;
    int changes = 0;
    {
        // The block ends the life of the wait cursor before the message below waits for the user.
        const WaitCursor wait;
        const QVector<AuditRow> rows = read();
        changes = rows.size();
        ExportSheet(AuditTrailSheet(rows), file);
    }
    // The file name is put in last, so a "%1" inside it is not taken for a place marker.
    ShowInformation(QStringLiteral("%1 change(s) have been exported to \"%2\"").arg(changes).arg(file));
    return true;
}

} // namespace

TfrmAuditTrail::TfrmAuditTrail(const QDate &from, const QDate &to, QWidget *parent)
    : QDialog(parent), m_allFrom(from), m_allTo(to)
{
    setObjectName(QStringLiteral("frmAuditTrail"));
    setWindowTitle(QStringLiteral("Export Audit Trail"));
    SetHelpTopic(this, kHelpTopic);
    auto *text = new QLabel(QStringLiteral("Every change recorded between the two dates, both included, with who "
                                           "made it, when, and the field's value before and after."),
                            this);
    text->setWordWrap(true);
    dateFrame = new TdateFrame(this);
    const QDate today = QDate::currentDate();
    // The dialog opens on the current month up to today; the dates passed in are used only by the
    // all-dates button.
    dateFrame->setRange(QDate(today.year(), today.month(), 1), today);
    connect(dateFrame->btnAllDates, &QPushButton::clicked, this, [this] { dateFrame->setRange(m_allFrom, m_allTo); });
    // Both boxes run the same correction, since a later start or an earlier end can each put the
    // dates out of order.
    connect(dateFrame->edtFromDate, &DateBox::dateChanged, this, [this] { dateFrame->keepToNotBeforeFrom(); });
    connect(dateFrame->edtToDate, &DateBox::dateChanged, this, [this] { dateFrame->keepToNotBeforeFrom(); });

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    btnOK = buttons->button(QDialogButtonBox::Ok);
    // Only the caption changes: the button keeps its OK role and so still triggers accepted.
    // Accepting just closes the dialog, and the export follows in ExportAuditTrailAsked.
    btnOK->setText(QStringLiteral("&Export..."));
    btnCancel = buttons->button(QDialogButtonBox::Cancel);
    btnHelp = buttons->button(QDialogButtonBox::Help);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] { ShowHelpTopic(kHelpTopic); });

    auto *main = new QVBoxLayout(this);
    main->addWidget(text);
    main->addWidget(dateFrame);
    main->addWidget(buttons);
    setMinimumWidth(420);
}

QDate TfrmAuditTrail::fromDate() const { return dateFrame->edtFromDate->date(); }
QDate TfrmAuditTrail::toDate() const { return dateFrame->edtToDate->date(); }

bool ExportAuditTrailTo(QWidget *parent, Database &db, const QDate &from, const QDate &to)
{
    // Capturing by reference works because writeTrail calls the function before it returns and
    // does not keep it.
    return writeTrail(parent, QStringLiteral("Export audit trail to"),
                      [&] { return AuditTrailOfPeriod(db, from, to); });
}

void ExportAuditTrailAsked(QWidget *parent, Database &db)
{
    const auto [first, last] = historyDays(db);
    TfrmAuditTrail dlg(first, last, parent);
    if (dlg.exec() != QDialog::Accepted)
        return;
    // The dates are read while the dialog still exists. The result is dropped, so cancelling the
    // file choice simply ends the export.
    ExportAuditTrailTo(parent, db, dlg.fromDate(), dlg.toDate());
}

bool ExportIncidentAuditTrail(QWidget *parent, Database &db, int incidenceNo)
{
    return writeTrail(parent, QStringLiteral("Export the audit trail of incident %1 to").arg(incidenceNo),
                      [&] { return AuditTrailOfIncident(db, incidenceNo); });
}

} // namespace tolvane
