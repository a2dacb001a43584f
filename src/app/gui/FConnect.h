#pragma once
// The logon dialog "Tolvane Logon": chooses the Live or Test database, opens
// it, and checks the user's name and password. It owns the program's
// database connection for the whole run.

#include "data/Database.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace tolvane {

class TdmVELM;

class TfrmConnect : public QDialog {
    Q_OBJECT
public:
    // The dialog opens the given connection (the session's).
    explicit TfrmConnect(Database &db, QWidget *parent = nullptr);

    Database &database() { return m_db; }
    bool Connected() const { return m_connected; }
    bool UsingTestDatabase() const { return m_usingTest; }
    // The logon loop: validates, and shows the dialog again until a user is
    // accepted (true) or the dialog is cancelled (false).
    bool CheckLogon(bool testChoiceEnabled, TdmVELM &dm);

    QLineEdit *edtUserName;
    QLineEdit *edtPassword;
    QPushButton *btnLogOn;
    QCheckBox *chkTestDatabase;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void btnLogOnClick();
    // False only when the database server refused the typed name or
    // password (the logon may be tried again).
    bool openDatabase();

    Database &m_db;
    bool m_connected = false;
    bool m_usingTest = false;
};

} // namespace tolvane
