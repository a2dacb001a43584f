#pragma once
// Taking the audit trail out: the period dialog "Export Audit Trail" of the
// Export menu, and the export of one incident's trail from the revision
// history viewer. Both ask for the file (CSV, .xls or .xlsx) and say where
// the trail went.

#include <QDate>
#include <QDialog>

class QPushButton;

namespace tolvane {

class Database;
class TdateFrame;

class TfrmAuditTrail : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpTopic = 2750;
    TfrmAuditTrail(const QDate &from, const QDate &to, QWidget *parent = nullptr);

    QDate fromDate() const;
    QDate toDate() const;

    TdateFrame *dateFrame;
    QPushButton *btnOK, *btnCancel, *btnHelp;

private:
    QDate m_allFrom, m_allTo;
};

// Writes the trail's sheet to a picked file; false when the user cancelled.
bool ExportAuditTrailTo(QWidget *parent, Database &db, const QDate &from, const QDate &to);
// The Export menu's command: the period dialog (the current month at
// first, "All Dates" the whole history), then the file.
void ExportAuditTrailAsked(QWidget *parent, Database &db);
// The viewer's "Export..." button: the incident's whole trail.
bool ExportIncidentAuditTrail(QWidget *parent, Database &db, int incidenceNo);

} // namespace tolvane
