#pragma once
// "Identifying Information": lists what the look through the pending
// incidents found (incident, field, what), and lets the user open an
// incident to remove it, then looks again; or go on, or stop.

#include "exchange/core/IdentifierScan.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;

namespace tolvane {

class TfrmIdentifierCheck : public QDialog {
    Q_OBJECT
public:
    // rescan gives the findings again after an incident was opened.
    TfrmIdentifierCheck(const QVector<IdentifierFinding> &findings, std::function<void(int)> openIncident,
                        std::function<QVector<IdentifierFinding>()> rescan, QWidget *parent = nullptr);

    QLabel *lblExplain;
    QTableWidget *grdFindings;
    QPushButton *btnOpen;
    QPushButton *btnContinue;
    QPushButton *btnCancel;

    void btnOpenClick();

private:
    void fill(const QVector<IdentifierFinding> &findings);

    QVector<IdentifierFinding> m_findings;
    std::function<void(int)> m_openIncident;
    std::function<QVector<IdentifierFinding>()> m_rescan;
};

} // namespace tolvane
