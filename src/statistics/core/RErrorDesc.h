#pragma once
// The incident description report: the descriptions browser's rows in its
// order, with each incident's description and, when asked, its
// recommendations; a hospital column for SuperUser users.

#include "reports/core/ReportLayout.h"
#include "statistics/core/EventDescriptions.h"

#include <QDateTime>
#include <functional>

namespace tolvane {

struct ErrorDescOptions {
    QDate from, to;
    bool printRecommendations = false;
    bool showHospital = false; // SuperUser users only
    std::function<QString(int)> hospitalName;
    QDateTime printed = QDateTime::currentDateTime();
};

class TrptErrorDesc {
public:
    static const char *const kPreviewTitle; // "Tolvane Incident Description Report"
    static const char *const kReportTitle;  // "Tolvane Medication Incident Description Report"
    static const char *const kFormCaption;  // "Tolvane Medication Error Description Report"

    explicit TrptErrorDesc(const ErrorDescOptions &options) : m_options(options) {}
    ReportDocument Build(const QVector<DescriptionRow> &rows) const;

private:
    ReportBand pageHeader(const PageContext &ctx, qreal width) const;
    ReportBand detail(const DescriptionRow &r, qreal width) const;
    ErrorDescOptions m_options;
};

} // namespace tolvane
