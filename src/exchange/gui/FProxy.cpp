/*
 * Asks for a login and a password in a small modal form and returns them as a ProxyCredentials
 * value. InstallProxyLoginDialog registers ShowProxyLogin as the login prompt, and ShowProxyLogin
 * builds a new dialog for each request, so the typed texts are not carried over to the next one.
 */
#include "exchange/gui/FProxy.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvane {

TFProxy::TFProxy(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Proxy Login"));
    setModal(true);

    lblLogin = new QLabel(QStringLiteral("Proxy Login:"), this);
    edtLogin = new QLineEdit(this);
    edtLogin->setObjectName(QStringLiteral("edtLogin"));
    lblLogin->setBuddy(edtLogin);
    lblPassword = new QLabel(QStringLiteral("Proxy Password:"), this);
    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setEchoMode(QLineEdit::Password);
    edtPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // '*'
    lblPassword->setBuddy(edtPassword);

    btnLogOn = new QPushButton(QStringLiteral("Proxy Log on"), this);
    btnLogOn->setObjectName(QStringLiteral("btnLogOn"));
    btnLogOn->setDefault(true);
    connect(btnLogOn, &QPushButton::clicked, this, &QDialog::accept);

    auto *form = new QFormLayout;
    form->addRow(lblLogin, edtLogin);
    form->addRow(lblPassword, edtPassword);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnLogOn);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // The size hint counts the layouts, so this follows them. The width is at least 320 and the
    // height comes from the hint: 250 x 110 becomes 320 x 110.
    setFixedSize(sizeHint().expandedTo(QSize(320, 0)));
}

ProxyCredentials ShowProxyLogin(QWidget *parent)
{
    TFProxy dialog(parent ? parent : QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return {dialog.edtLogin->text(), dialog.edtPassword->text()};
}

void InstallProxyLoginDialog()
{
    // No parent is passed, so the owner is the window active when the prompt appears, not when it
    // was installed.
    SetProxyLoginPrompt([] { return ShowProxyLogin(); });
}

} // namespace tolvane
