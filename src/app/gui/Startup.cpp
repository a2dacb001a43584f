#include "app/gui/Startup.h"

#include "common/core/ErrorGuard.h"
#include "common/core/Session.h"
#include "common/core/UIniFile.h"
#include "app/core/UInstances.h"
#include "app/gui/FConnect.h"
#include "app/gui/FMain.h"
#include "app/gui/FSplash.h"
#include "common/gui/GuardedApplication.h"
#include "common/gui/HelpViewer.h"
#include "common/gui/ModifierKeys.h"
#include "common/gui/MessageBoxes.h"
#include "data/DVELM.h"
#include "data/QuickSearchIndex.h"
#include "data/Secrets.h"
#include "data/UGlobal.h"
#include "data/sharedTables.h"
#include "exchange/gui/FProxy.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <memory>
#include <utility>

namespace tolvane {

namespace {
QIcon programIcon()
{
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(58, 110, 165));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(26, 14, 12, 36), 4, 4);
    p.drawRoundedRect(QRectF(14, 26, 36, 12), 4, 4);
    return QIcon(pm);
}


// The smoke-start seam for CI: with TOLVANE_SMOKE_LOGON="name:password" in
// the environment, start-up answers as a user would (yes to creating a new
// database, the given name and password at the logon), prints each message
// to standard error instead of showing it, and closes the main window once
// it has been shown. The password must still be right: nothing is bypassed.
class SmokeMessages : public MessageHandler {
public:
    int show(const MessageRequest &r) override
    {
        std::fprintf(stderr, "smoke: message: %s\n", qPrintable(r.text));
        for (int b : {MsgYes, MsgOk})
            if (r.buttons & b)
                return b;
        return r.defaultButton;
    }
    bool inputText(const QString &, const QString &, QString &) override { return false; }
};

struct SmokeLogon {
    bool active = false;
    QString name, password;
};

SmokeLogon smokeLogon()
{
    SmokeLogon s;
    const QString v = qEnvironmentVariable("TOLVANE_SMOKE_LOGON");
    const int colon = v.indexOf(':');
    if (colon > 0) {
        s.active = true;
        s.name = v.left(colon);
        s.password = v.mid(colon + 1);
    }
    return s;
}
} // namespace

int RunApplication(int argc, char **argv)
{
    PrepareProcessEnvironment();
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    QApplication::setWindowIcon(programIcon());
    const SmokeLogon smoke = smokeLogon();
    SmokeMessages smokeMessages;
    if (smoke.active)
        SetMessageHandler(&smokeMessages);
    else
        InstallWidgetMessageHandler();
    InstallProxyLoginDialog();

    InstanceGuard guard(ProgramFilePath());
    if (guard.IsAlreadyRunning()) {
        ShowInformation(guard.refusalReason());
        return 0;
    }
    // Another start of this program file brings this copy to the front: the
    // logon dialog while it shows, later the main window and its dialog.
    QPointer<QWidget> mainWindow;
    QObject::connect(&guard, &InstanceGuard::activationRequested, &app, [&mainWindow] {
        for (QWidget *w : {static_cast<QWidget *>(mainWindow.data()), QApplication::activeModalWidget()}) {
            if (!w)
                continue;
            w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
            w->show();
            w->raise();
            w->activateWindow();
        }
    });
    LoadDeploymentSecrets();
    InstallHelpKey();
    InstallModifierKeyFilter();

    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto splash = std::make_unique<TfrmSplash>();
    splash->show();
    QApplication::processEvents();

    // The session owns the connection, the data module and the locks for the
    // whole run; the logon dialog opens the session's connection.
    Session session;
    TfrmConnect connect(session.db());
    // The user types at the logon dialog: the pointer is an arrow there.
    QApplication::restoreOverrideCursor();
    if (smoke.active) {
        QTimer::singleShot(0, &connect, [&] {
            connect.edtUserName->setText(smoke.name);
            connect.edtPassword->setText(smoke.password);
            connect.btnLogOn->click();
        });
    }
    const int answer = connect.exec();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (answer != QDialog::Accepted) {
        QApplication::restoreOverrideCursor();
        return 0;
    }

    if (!guarded([&] { session.OpenDataModule(); })) {
        QApplication::restoreOverrideCursor();
        return 1;
    }
    QApplication::restoreOverrideCursor();
    if (!connect.CheckLogon(false, session.dm()))
        return 0;
    // The quick search's index fills in the background while the main
    // window opens; searches read the incidents directly until it is ready.
    std::unique_ptr<QuickSearchIndex> searchIndex;
    // On a database server the server searches the incidents itself.
    if (!session.dm().IsRegular() && !session.db().isServer())
        guarded([&] { searchIndex = std::make_unique<QuickSearchIndex>(session.db(), TablePassword()); });

    std::unique_ptr<TfrmMain> main;
    if (!guarded([&] { main = std::make_unique<TfrmMain>(session, connect.UsingTestDatabase()); }))
        return 1;
    mainWindow = main.get();
    splash.reset();
    main->resize(1000, 640);
    main->show();
    if (smoke.active) {
        // The first turn of the event loop after show: the list is painted.
        // Then, once the quick search's index is filled (the benchmark
        // times both from the process's start), the window closes.
        QTimer::singleShot(0, main.get(), [] { std::fprintf(stderr, "smoke: list shown\n"); });
        auto *poll = new QTimer(main.get());
        QElapsedTimer shown;
        shown.start();
        QObject::connect(poll, &QTimer::timeout, main.get(), [&main, &searchIndex, poll, shown, reported = false]() mutable {
            if (searchIndex && !searchIndex->isReady())
                return;
            if (searchIndex && !std::exchange(reported, true))
                std::fprintf(stderr, "smoke: quick search ready\n");
            if (shown.elapsed() < 300)
                return;
            poll->stop();
            std::fprintf(stderr, "smoke: main window shown: %s\n", qPrintable(main->windowTitle()));
            main->close();
        });
        poll->start(10);
    }
    const int rc = QApplication::exec();
    main.reset();
    searchIndex.reset();
    session.End();
    return ApplicationClosing() && rc != 0 ? rc : 0;
}

} // namespace tolvane
