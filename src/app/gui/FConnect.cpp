/*
 * Asks for a name and password, opens the database on the first Log on, and checks the user
 * against it. A click opens the connection once and closes the dialog; CheckLogon then validates
 * the typed text and shows the dialog again after each refusal, when a click just hands over the
 * new text. CheckLogon validates before it shows anything, so the database has to be open and the
 * fields filled when it is called.
 */
#include "app/gui/FConnect.h"

#include "app/core/Backup.h"
#include "common/core/DatabaseLocation.h"
#include "app/core/Logon.h"
#include "common/core/UIniFile.h"
#include "common/gui/HelpViewer.h"
#include "common/gui/UDialogUtil.h"
#include "data/DVELM.h"
#include "data/Secrets.h"
#include "data/ServerSecurity.h"
#include "data/UGlobal.h"
#include "data/sharedTables.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

namespace tolvane {

// The dialog keeps a reference to the caller's connection, which must therefore outlive it.
// Nothing is opened here.
TfrmConnect::TfrmConnect(Database &db, QWidget *parent) : QDialog(parent), m_db(db)
{
    setWindowTitle(QStringLiteral("Tolvane Logon"));
    SetHelpTopic(this, 1010);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    auto *icon = new QLabel(this);
    icon->setPixmap(QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48)
                                                        : QApplication::windowIcon().pixmap(48, 48));
    auto *prompt = new QLabel(QStringLiteral("Please enter your name and password:"), this);
    edtUserName = new QLineEdit(this);
    edtUserName->setMaxLength(20);
    edtPassword = new QLineEdit(this);
    edtPassword->setEchoMode(QLineEdit::Password);
    edtPassword->setMaxLength(50);
    btnLogOn = new QPushButton(QStringLiteral("Log on"), this);
    btnLogOn->setDefault(true);
    btnLogOn->setEnabled(false);
    chkTestDatabase = new QCheckBox(QStringLiteral("Use Test Database"), this);

    auto *g = new QGridLayout(this);
    g->setContentsMargins(16, 16, 16, 16);
    g->setHorizontalSpacing(10);
    g->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
    g->addWidget(prompt, 0, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("User Name:"), this), 1, 1);
    g->addWidget(edtUserName, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Password:"), this), 2, 1);
    g->addWidget(edtPassword, 2, 2);
    g->addWidget(btnLogOn, 2, 3);
    g->addWidget(chkTestDatabase, 3, 2);
    g->setColumnMinimumWidth(2, 220);
    setFixedWidth(459);

    ProbeSettingsFile();
    edtUserName->setText(CurrentOsUserName());
    // A password of blanks keeps the button disabled, but the text is passed on untrimmed.
    connect(edtPassword, &QLineEdit::textChanged, this,
            [this](const QString &t) { btnLogOn->setEnabled(!t.trimmed().isEmpty()); });
    connect(btnLogOn, &QPushButton::clicked, this, &TfrmConnect::btnLogOnClick);
    CentreOnOwner(this);
}

// Runs at each showing, so after a refused logon the cursor is back in the password field when a
// name is present.
void TfrmConnect::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (edtUserName->text().isEmpty())
        edtUserName->setFocus();
    else
        edtPassword->setFocus();
}

void TfrmConnect::btnLogOnClick()
{
    // m_connected says that the opening was attempted and not refused by the server, not that a
    // database is open. While it is set, further clicks skip the opening, so the test choice
    // counts as it stood at that first click.
    if (!m_connected) {
        m_connected = true;
        m_usingTest = chkTestDatabase->isChecked();
        if (!openDatabase()) {
            // The server refused the name or password: the dialog stays,
            // as it is, for another try.
            m_connected = false;
            return;
        }
    }
    accept();
}

// A declined creation and a reported error also return true, so the dialog closes and the caller
// has to ask the connection whether it is open.
bool TfrmConnect::openDatabase()
{
    // A deployment that names a database server works on it instead of the
    // file beside the program.
    const QString server = ReadSetting(QStringLiteral("DatabaseServer")).trimmed();
    // A setting of blanks is trimmed to nothing and leads to the database file. The server branch
    // does not look at m_usingTest.
    if (!server.isEmpty()) {
        try {
            // Each user logs on with his own server role, unless the setting
            // names the role every copy connects as.
            if (ServerSettingNamesUser(server))
                m_db.openServer(server);
            else
                m_db.openServer(server, ServerLoginRole(edtUserName->text()), ServerLogonPassword(edtPassword->text()));
            // A new, empty server database gets the program's tables, as a
            // new folder gets a new database file.
            if (!m_db.tableExists(QStringLiteral("VersionInfo"))) {
                if (!Confirm(QStringLiteral("The server database %1 holds no Tolvane tables yet.\rCreate them there?")
                                 .arg(m_db.filePath()))) {
                    m_db.close();
                    return true;
                }
                CreateBlankDatabase(m_db);
            }
        } catch (const DbError &e) {
            // The error may come after the server was opened, from the table check or the
            // creation, so the connection is closed before anything is shown.
            m_db.close();
            if (e.kind() == DbErrorKind::LogonRefused) {
                ShowMessageBox(QString::fromLatin1(kInvalidLogonText), MsgIcon::None, MsgOk, MsgOk);
                return false;
            }
            ShowError(DatabaseErrorText(e));
        }
        return true;
    }
    const QString folder = DatabaseFolder(m_usingTest);
    const QString file = DatabaseFileIn(folder);
    try {
        // The offer depends on the folder, not the file: an existing folder without a database
        // file goes straight to OpenDatabaseForLogon.
        if (!QFileInfo::exists(folder)) {
            // First run: offer to create the database the program needs.
            if (!Confirm(QStringLiteral("There is no %1 database in %2.\rCreate a new database there?")
                             .arg(m_usingTest ? QStringLiteral("Test") : QStringLiteral("Live"), folder)))
                return true;
            CreateBlankDatabaseInFolder(folder);
        }
        OpenDatabaseForLogon(m_db, file, TablePassword());
    } catch (const DbError &e) {
        ShowError(DatabaseErrorText(e));
    } catch (const AppError &e) {
        ShowError(e.message());
    }
    return true;
}

// The first check uses what was typed before the call, so a correct logon passes without another
// showing. Cancelling returns false and leaves the stored user name as it was, since that is
// written after acceptance.
bool TfrmConnect::CheckLogon(bool testChoiceEnabled, TdmVELM &dm)
{
    chkTestDatabase->setEnabled(testChoiceEnabled);
    bool accepted = ValidateLogon(dm, edtUserName->text(), edtPassword->text()).accepted;
    while (!accepted) {
        if (exec() != QDialog::Accepted)
            return false;
        accepted = ValidateLogon(dm, edtUserName->text(), edtPassword->text()).accepted;
    }
    WriteSetting(QStringLiteral("User"), edtUserName->text());
    return true;
}

} // namespace tolvane
