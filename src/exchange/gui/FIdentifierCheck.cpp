/*
 * Shows a list of findings in a read-only table and works through two functions supplied by the
 * caller: one opens the incident of the current row, the other looks again and returns a new list.
 * The dialog keeps its own copy of the findings, and table row r stands for element r of that
 * copy, so fill replaces both together. The dialog's result tells the caller how to proceed:
 * accepted by Go On, rejected by Cancel.
 */
#include "exchange/gui/FIdentifierCheck.h"

#include "common/gui/HelpViewer.h"
#include "common/core/ErrorGuard.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tolvane {

TfrmIdentifierCheck::TfrmIdentifierCheck(const QVector<IdentifierFinding> &findings, std::function<void(int)> openIncident,
                                         std::function<QVector<IdentifierFinding>()> rescan, QWidget *parent)
    : QDialog(parent), m_openIncident(std::move(openIncident)), m_rescan(std::move(rescan))
{
    setWindowTitle(QStringLiteral("Identifying Information"));
    SetHelpTopic(this, 2610);
    lblExplain = new QLabel(QStringLiteral("The free text of these incidents seems to hold the patient's identity, or "
                                           "characters that cannot be sent. Open an incident to correct it, or go on "
                                           "to submit the incidents as they are."),
                            this);
    lblExplain->setWordWrap(true);
    grdFindings = new QTableWidget(0, 3, this);
    grdFindings->setHorizontalHeaderLabels({QStringLiteral("Incident"), QStringLiteral("Field"), QStringLiteral("Found")});
    grdFindings->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the list for the next control; the arrow keys move in it.
    grdFindings->setTabKeyNavigation(false);
    grdFindings->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdFindings->setSelectionMode(QAbstractItemView::SingleSelection);
    grdFindings->verticalHeader()->hide();
    grdFindings->horizontalHeader()->setStretchLastSection(true);

    btnOpen = new QPushButton(QStringLiteral("&Open Incident"), this);
    btnContinue = new QPushButton(QStringLiteral("&Go On"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Without an openIncident function the list can still be read. btnOpenClick repeats this test
    // because a double-click reaches it without passing through the button.
    btnOpen->setEnabled(bool(m_openIncident));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnOpen);
    buttons->addStretch(1);
    buttons->addWidget(btnContinue);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblExplain);
    layout->addWidget(grdFindings, 1);
    layout->addLayout(buttons);
    resize(620, 360);

    connect(btnOpen, &QPushButton::clicked, this, &TfrmIdentifierCheck::btnOpenClick);
    connect(grdFindings, &QTableWidget::cellDoubleClicked, this, &TfrmIdentifierCheck::btnOpenClick);
    connect(btnContinue, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // This comes last because fill writes into the table created above.
    fill(findings);
}

void TfrmIdentifierCheck::fill(const QVector<IdentifierFinding> &findings)
{
    m_findings = findings;
    // Sorting stays off in this table. If the user could reorder rows, the row number would no
    // longer lead btnOpenClick to the right finding.
    grdFindings->setRowCount(findings.size());
    for (int r = 0; r < findings.size(); ++r) {
        const auto &f = findings.at(r);
        auto *no = new QTableWidgetItem;
        no->setData(Qt::DisplayRole, f.incidenceNo);
        // The table takes ownership of the item and deletes the one it replaces, so fill can run
        // repeatedly.
        grdFindings->setItem(r, 0, no);
        grdFindings->setItem(r, 1, new QTableWidgetItem(f.field));
        grdFindings->setItem(r, 2, new QTableWidgetItem(f.found));
    }
    grdFindings->resizeColumnToContents(0);
    grdFindings->resizeColumnToContents(1);
    // Selecting the first row makes Open Incident usable at once. With an empty list there is no
    // current row, and btnOpenClick returns early.
    if (!findings.isEmpty())
        grdFindings->selectRow(0);
}

void TfrmIdentifierCheck::btnOpenClick()
{
    const int row = grdFindings->currentRow();
    if (!m_openIncident || row < 0 || row >= m_findings.size())
        return;
    // Nothing may escape into the event loop: errors are shown here.
    guarded([&] {
        // If opening the incident raises an error, the second look is skipped and the old list
        // stays. The rescan function may itself reject this dialog, as the one from
        // RunSubmitCommand does after a stop; fill then still runs, which works because the dialog
        // object outlives its exec call.
        m_openIncident(int(m_findings.at(row).incidenceNo));
        if (m_rescan)
            fill(m_rescan());
    });
}

} // namespace tolvane
