/*
 * Opens the general maintenance dialog on the data module's tbUserInfo and gives the description a
 * way to read the typed password.
 */
#include "maintenance/gui/FUser.h"

#include "data/DVELM.h"
#include "maintenance/core/ReferenceLists.h"

#include <QComboBox>
#include <QLineEdit>

namespace tolvane {

// The lambda reads edtPassword when called, so it must not run before the constructor body has set
// that pointer.
TfrmUser::TfrmUser(TdmVELM &dm, QWidget *parent)
    : TfrmMaintenance(dm, dm.tbUserInfo, UserDescription(dm, [this] { return edtPassword->text(); }), parent)
{
    edtUserID = static_cast<QLineEdit *>(box(QStringLiteral("edtUserID")));
    cboSecurity = static_cast<QComboBox *>(box(QStringLiteral("cboSecurity")));
    edtPassword = static_cast<QLineEdit *>(box(QStringLiteral("edtPassword")));
    resize(420, 420);
}

void ShowUsers(QWidget *parent, TdmVELM &dm)
{
    TfrmUser dialog(dm, parent);
    dialog.exec();
}

} // namespace tolvane
