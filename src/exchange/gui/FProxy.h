#pragma once
// "Proxy Login": asks for the login and password a proxy demands. The
// upload client calls it through its login prompt when a proxy answers 407;
// what the user types lives only in that client, for that exchange.

#include "exchange/core/HttpUtil.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tolvane {

class TFProxy : public QDialog {
    Q_OBJECT
public:
    explicit TFProxy(QWidget *parent = nullptr);

    QLabel *lblLogin;
    QLineEdit *edtLogin;
    QLabel *lblPassword;
    QLineEdit *edtPassword;
    QPushButton *btnLogOn;
};

// Shows the dialog modally over the active window. Returns the two texts as
// typed when "Proxy Log on" closed it, two empty texts otherwise.
ProxyCredentials ShowProxyLogin(QWidget *parent = nullptr);

// Makes the upload client ask for proxy logins with this dialog. The
// windowed program calls it once at start-up.
void InstallProxyLoginDialog();

} // namespace tolvane
