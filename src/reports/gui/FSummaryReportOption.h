#pragma once
// The options of the search summary report, captioned "Summary Report
// Options": a title, the order and its direction. Nothing is kept between
// uses.

#include "reports/core/RSummary.h"

#include <QDialog>

class QLineEdit;
class QRadioButton;
class QWidget;

namespace tolvane {

class TdmVELM;

class TfrmSummaryReport : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSummaryReport(QWidget *parent = nullptr);
    SummaryOptions options() const;
    // Shows the dialog modally; true on OK, with the options.
    static bool Execute(QWidget *parent, SummaryOptions &options);

    QLineEdit *edtTitle;
    QRadioButton *rdOrder[4];
    QRadioButton *rdAscending, *rdDescending;
};

// "Search Summary": the options, then, on OK, the summary of the listed
// incidents in the preview. False on Cancel or failure.
bool PrintSearchSummary(TdmVELM &dm, QWidget *parent = nullptr);

} // namespace tolvane
