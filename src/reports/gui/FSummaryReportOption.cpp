/*
 * Asks for the title, order and direction of the search summary report, then builds and previews
 * that report. PrintSearchSummary first runs the dialog through Execute; on OK the choices travel
 * as a SummaryOptions value into both the report object and the query of its list. RunReport then
 * builds the document and shows the preview. The dialog starts from the same defaults each time,
 * since it is created anew for each call.
 */
#include "reports/gui/FSummaryReportOption.h"

#include "common/gui/HelpViewer.h"
#include "reports/gui/ReportCommands.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tolvane {

TfrmSummaryReport::TfrmSummaryReport(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Summary Report Options"));
    SetHelpTopic(this, 2510);
    edtTitle = new QLineEdit(this);
    edtTitle->setMaxLength(100);
    auto *order = new QGroupBox(QStringLiteral(" in this order "), this);
    auto *ov = new QVBoxLayout(order);
    static const char *const kOrders[4] = {"Incident Number", "Patient Number", "Severity", "Nursing Unit"};
    for (int i = 0; i < 4; ++i) {
        rdOrder[i] = new QRadioButton(QString::fromLatin1(kOrders[i]), order);
        ov->addWidget(rdOrder[i]);
    }
    // With one button checked from the start, and the group box keeping its buttons exclusive,
    // options() finds exactly one order.
    rdOrder[0]->setChecked(true);
    auto *dir = new QGroupBox(QStringLiteral(" Print the List "), this);
    auto *dv = new QVBoxLayout(dir);
    rdAscending = new QRadioButton(QStringLiteral("Ascending"), dir);
    rdDescending = new QRadioButton(QStringLiteral("Descending"), dir);
    dv->addWidget(rdAscending);
    dv->addWidget(rdDescending);
    dv->addStretch(1);
    rdAscending->setChecked(true);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *v = new QVBoxLayout(this);
    auto *t = new QHBoxLayout;
    t->addWidget(new QLabel(QStringLiteral("Title of the report: "), this));
    t->addWidget(edtTitle, 1);
    v->addLayout(t);
    auto *groups = new QHBoxLayout;
    groups->addWidget(order);
    groups->addWidget(dir);
    v->addLayout(groups);
    v->addWidget(buttons);
}

SummaryOptions TfrmSummaryReport::options() const
{
    SummaryOptions o;
    o.title = edtTitle->text().trimmed();
    // The button's index is the order's code, so "Severity" gives orderBy 2. The captions must
    // stay in the sequence that SummaryOptions expects.
    for (int i = 0; i < 4; ++i)
        if (rdOrder[i]->isChecked())
            o.orderBy = i;
    o.direction = rdDescending->isChecked() ? 1 : 0;
    return o;
}

bool TfrmSummaryReport::Execute(QWidget *parent, SummaryOptions &options)
{
    TfrmSummaryReport dlg(parent);
    // On Cancel the caller's options stay untouched.
    if (dlg.exec() != QDialog::Accepted)
        return false;
    options = dlg.options();
    return true;
}

bool PrintSearchSummary(TdmVELM &dm, QWidget *parent)
{
    SummaryOptions options;
    if (!TfrmSummaryReport::Execute(parent, options))
        return false;
    // The lambda may hold dm and options by reference because RunReport calls it before returning,
    // while both still exist.
    return RunReport(
        [&] {
            TrptSummary report(dm.db(), options);
            return report.Build(SummaryListQuery(dm, options));
        },
        QString::fromLatin1(TrptSummary::kPreviewTitle), parent);
}

} // namespace tolvane
