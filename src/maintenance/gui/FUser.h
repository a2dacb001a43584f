#pragma once
// "Users": the accounts of UserInfo, their roles and passwords.

#include "maintenance/gui/TfrmMaintenance.h"

class QComboBox;
class QLineEdit;

namespace tolvane {

class TfrmUser : public TfrmMaintenance {
    Q_OBJECT
public:
    TfrmUser(TdmVELM &dm, QWidget *parent = nullptr);

    QLineEdit *edtUserID;
    QComboBox *cboSecurity;
    QLineEdit *edtPassword;
};

// Opens the dialog modally over the parent.
void ShowUsers(QWidget *parent, TdmVELM &dm);

} // namespace tolvane
