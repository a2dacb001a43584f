#pragma once
// The other-causes report: the free "other" texts of one group of possible
// causes over the analyses the Analyzer statistics counted, under a header
// with the search criteria.

#include "reports/core/ReportModel.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace tolvane {

struct OtherCausesCriteria {
    QString hospitalName;
    QString caption;     // the drill-down's caption: the group's name
    QString subGroup;
    QString ahfs;
    QString severity;
    QString toDate;      // as shown, "dd-mmm-yyyy"
    QString fromDate;
    int group = 1;       // 1-10
};

class TrptOther {
public:
    static const char *const kPreviewTitle; // "Tolvane Other Causes Report"
    static const char *const kFormCaption;  // "Print Other Causes"
    static const char *const kReportTitle;  // "Tolvane Root Cause Analysis: Other Causes"

    TrptOther(const OtherCausesCriteria &criteria, const QDateTime &printed = QDateTime::currentDateTime());
    // One detail per row; a row whose text is empty prints nothing.
    ReportDocument Build(const QStringList &otherTexts) const;

private:
    OtherCausesCriteria m_c;
    QDateTime m_printed;
};

} // namespace tolvane
