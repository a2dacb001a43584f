#pragma once
// The search summary report: one short entry per listed incident (number,
// date, type, outcome, follow-up action, issues, stages and products) and
// the number of incidents at the end.

#include "data/DVELM.h"
#include "reports/core/ReportLayout.h"

#include <QDate>

namespace tolvane {

class Database;

struct SummaryOptions {
    enum Order { ByIncidentNumber = 0, ByPatientNumber = 1, BySeverity = 2, ByNursingUnit = 3 };
    QString title; // trimmed
    int orderBy = ByIncidentNumber;
    int direction = 0; // 0 ascending, 1 descending
};

// The printed names of the issue columns Issue1..Issue11 and IssueA.
extern const char *const kSummaryIssueNames[12];

// The incidents of the current user's hospital that meet the active search
// condition, in the chosen order.
ListQuery SummaryListQuery(const TdmVELM &dm, const SummaryOptions &options);

class TrptSummary {
public:
    static const char *const kPreviewTitle; // "Tolvane Summary Report"
    static const char *const kReportTitle;  // "Tolvane Search Summary Report"

    TrptSummary(Database &db, const SummaryOptions &options, const QDate &printDate = QDate::currentDate());
    // Reads the query's rows and lays the report out; DbError when the
    // query fails.
    ReportDocument Build(const ListQuery &query);
    int IncidentCount() const { return m_count; }

private:
    struct Row;
    ReportBand pageHeader(const PageContext &ctx, qreal width) const;
    ReportBand incidentBand(const Row &r, qreal width) const;

    Database &m_db;
    SummaryOptions m_options;
    QDate m_printDate;
    int m_count = 0;
};

} // namespace tolvane
