#pragma once
// The revision history report: the rows the history viewer shows, in the
// viewer's order, one band a row, grouped by the viewer's sort column.

#include "reports/core/ReportLayout.h"
#include "revisions/core/RevisionHistory.h"

#include <QDateTime>

namespace tolvane {

class TrptRevHist {
public:
    static const char *const kPreviewTitle; // "Tolvane Revision History Report"
    static const char *const kReportTitle;  // "Tolvane Medication Event Revision History Report"

    // sortField is the viewer's sort column (UserId, ChangeDate, FieldName or
    // OldValue); reportDate the text the viewer shows after "Report Date:";
    // rowCount the number of the viewer's rows, initial-data rows included.
    TrptRevHist(const QString &sortField, const QString &reportDate, const QString &rowCount,
                const QDateTime &printed = QDateTime::currentDateTime());

    // "User", "Date/Time", "Field Name" or "Field Value".
    static QString SortedByText(const QString &sortField);

    ReportDocument Build(const QVector<RevisionRow> &rows) const;

private:
    ReportBand pageHeader(const PageContext &ctx, qreal width, const QString &incidentNo) const;
    ReportBand detail(const RevisionRow &row, bool newGroup, qreal width) const;

    QString m_sortField;
    QString m_reportDate;
    QString m_rowCount;
    QDateTime m_printed;
};

} // namespace tolvane
