#pragma once
// "Copy Database to Server...": asks for the database file and its table
// password, copies it onto the server the program runs on (with progress
// and Cancel), and shows the copy's report in a window it can be copied
// from.

#include "maintenance/core/CopyToServer.h"

#include <QDialog>
#include <functional>

class QPlainTextEdit;
class QPushButton;

namespace tolvane {

class TdmVELM;

// The report, read-only, selectable, with a button that copies it whole.
class TfrmCopyReport : public QDialog {
    Q_OBJECT
public:
    TfrmCopyReport(const CopyResult &result, QWidget *parent = nullptr);
    QPlainTextEdit *memReport;
    QPushButton *btnCopy;
    QPushButton *btnClose;
};

// Runs the command on the data module's (server) database. showReport
// replaces the report window (tests read the text instead). Returns what
// the copy did; a Cancel at the file or password question is a Cancelled
// result with no message.
CopyResult RunCopyToServer(QWidget *parent, TdmVELM &dm,
                           const std::function<void(const CopyResult &)> &showReport = {});

} // namespace tolvane
