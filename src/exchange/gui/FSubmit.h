#pragma once
// "Submit Data to VELM": the dialog that runs a submission and shows every
// step, the server's reply and the progress of long steps in its message
// area. While a submission runs the window keeps painting, but nothing can
// be pressed except Help, and it cannot be closed.

#include "exchange/core/IdentifierScan.h"

#include <QDialog>
#include <functional>

class QPlainTextEdit;
class QPushButton;

namespace tolvane {

class Database;
class TdmVELM;

class TfrmSubmit : public QDialog {
    Q_OBJECT
public:
    // userName is who submits, as the submission claim and record name it.
    TfrmSubmit(Database &db, bool testDatabase, QWidget *parent = nullptr, const QString &userName = {});

    QPlainTextEdit *memMessages;
    QPushButton *btnSubmit;
    QPushButton *btnClose;
    QPushButton *btnHelp;

    // Runs the submission for every hospital.
    void btnSubmitClick();
    bool Running() const { return m_running; }
    // Called while a submission runs, after each message (tests look at the
    // window in that state).
    std::function<void()> onMessage;

    void reject() override;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void addMessage(const QString &text);
    void showProgress(const QString &what, qint64 done, qint64 total);
    void checkColumns();

    Database &m_db;
    bool m_testDatabase;
    QString m_userName;
    bool m_running = false;
    bool m_checked = false;
    bool m_progressLine = false; // the last line is a progress line
    QString m_progressWhat;      // of which step
};

// Opens the dialog modally and releases it when it closes.
void ShowSubmit(QWidget *parent, Database &db, bool testDatabase, const QString &userName = {});

// The look for identifying information over the pending incidents of every
// hospital. A look that lasts longer than showAfterMs shows a progress
// window that keeps painting; its Cancel stops the look and sets stopped.
QVector<IdentifierFinding> LookForIdentifiers(QWidget *parent, Database &db, bool &stopped, int showAfterMs = 400);

// The main window's "Submit..." command before the dialog: the Web ID
// notice when the hospital has none (OK/Cancel, Cancel preselected), the
// look for identifying information left in free text (a list of what was
// found, when anything was, from which the user may open an incident, go
// on or stop; a long look shows its progress, and its Cancel stops the
// command), and the question
// whether it has been removed (Yes/No, No preselected). Opens the dialog on
// Yes through openDialog (ShowSubmit when empty). openIncident lets the
// user fix an incident the look found; it may be empty.
void RunSubmitCommand(QWidget *parent, TdmVELM &dm, bool testDatabase, const std::function<void(int)> &openIncident,
                      const std::function<void()> &openDialog = {});

} // namespace tolvane
