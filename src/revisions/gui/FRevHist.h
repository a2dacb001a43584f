#pragma once
// The revision history viewer: every history row of one incident (incident
// fields and analyzer answers together), sortable by a click on a column
// title, banded by the sort column's groups, with the whole value of a row in
// a dialog on double-click and the printed report of what it shows.

#include "revisions/core/RevisionHistory.h"

#include <QColor>
#include <QDialog>
#include <QVariant>
#include <QVector>

class QLabel;
class QPushButton;
class QTableView;

namespace tolvane {

class TdmVELM;
class RevHistModel;

class TfrmRevHist : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpTopic = 2605;

    // createDate is the incident's CreateDate (null when it has none).
    TfrmRevHist(TdmVELM &dm, int incidenceNo, const QVariant &createDate, int hospitalNo, QWidget *parent = nullptr);
    ~TfrmRevHist() override;

    // Re-reads the rows in the current order and recomputes the change count.
    void revHistUpdate();
    // What a click on a column title does: sorts by that column ascending, or
    // flips the direction when it is already the sort column.
    void SortByColumn(int column);

    const QString &sortField() const { return m_sortField; }
    bool sortAscending() const { return m_ascending; }
    const QString &orderClause() const { return m_orderClause; }
    const QVector<RevisionRow> &rows() const { return m_rows; }
    // The band colour of a row as the grid paints it: groups of equal sort
    // values alternate between white and the highlight colour, starting with
    // white at the first visible row.
    QColor BandColor(int row) const;
    QColor highlightColor() const { return m_highlight; }

    QTableView *grid() const { return grdRevHistory; }
    QString reportDateText() const;
    QString hospitalText() const;
    QString changeCountText() const;
    QString incidentText() const;
    QPushButton *helpButton() const { return btnHelp; }
    QPushButton *printButton() const { return btnPrint; }
    QPushButton *closeButton() const { return btnClose; }
    // "Export...": the incident's changes with their old and new values.
    QPushButton *exportButton() const { return btnExport; }

public slots:
    // "Print": the report of the rows shown, in their order.
    void btnPrintClick();
    // Double-click: the whole value of the current row in the "Field Value"
    // dialog.
    void grdRevHistoryDblClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void updateSortArrow();

    TdmVELM &m_dm;
    int m_incidenceNo;
    int m_hospitalNo;
    QString m_sortField;
    bool m_ascending = true;
    QString m_orderClause;
    QVector<RevisionRow> m_rows;
    bool m_shown = false;
    QColor m_highlight;

    RevHistModel *m_model;
    QTableView *grdRevHistory;
    QLabel *lblIncidentNo;
    QLabel *lblReportDate;
    QLabel *lblHospital;
    QLabel *lblChanges;
    QPushButton *btnHelp;
    QPushButton *btnPrint;
    QPushButton *btnClose;
    QPushButton *btnExport;
};

// The view-only, word-wrapping dialog "Field Value" with a whole value.
void ShowFieldValue(QWidget *parent, const QString &value);

// Prints the rows (preview first) as the revision history report.
bool PrintRevisionHistory(QWidget *parent, const QVector<RevisionRow> &rows, const QString &sortField,
                          const QString &reportDate, const QString &rowCount);

// Opens the viewer modally for an incident; its CreateDate and HospitalNo are
// read here. Database errors go through the lost-connection rule.
void ShowRevisionHistory(QWidget *parent, TdmVELM &dm, int incidenceNo);

} // namespace tolvane
