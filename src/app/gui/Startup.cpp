#include "app/gui/Startup.h"

#include "app/core/UIniFile.h"
#include "app/core/UInstances.h"
#include "app/gui/FConnect.h"
#include "app/gui/FMain.h"
#include "app/gui/FSplash.h"
#include "app/gui/HelpViewer.h"
#include "app/gui/MessageBoxes.h"
#include "data/DVELM.h"
#include "data/UGlobal.h"
#include "data/sharedTables.h"
#include "exchange/gui/FProxy.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <memory>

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

// Runs fn and shows what it raised; false when it raised.
template <typename F>
bool guarded(F fn)
{
    try {
        fn();
        return true;
    } catch (const EditionError &e) {
        ShowError(e.message());
    } catch (const DbError &e) {
        ShowError(e.message());
    } catch (const AppError &e) {
        ShowError(e.message());
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()));
    }
    return false;
}
} // namespace

int RunApplication(int argc, char **argv)
{
    PrepareProcessEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    QApplication::setWindowIcon(programIcon());
    InstallWidgetMessageHandler();
    InstallProxyLoginDialog();

    InstanceGuard guard(ProgramFilePath());
    if (guard.IsAlreadyRunning())
        return 0;
    LoadDeploymentSecrets();
    InstallHelpKey();

    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto splash = std::make_unique<TfrmSplash>();
    splash->show();
    QApplication::processEvents();

    TfrmConnect connect;
    // The user types at the logon dialog: the pointer is an arrow there.
    QApplication::restoreOverrideCursor();
    const int answer = connect.exec();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (answer != QDialog::Accepted) {
        QApplication::restoreOverrideCursor();
        return 0;
    }

    std::unique_ptr<TdmVELM> dm;
    if (!guarded([&] {
            if (!connect.database().isOpen())
                throw AppError(QStringLiteral("The database could not be opened. The program will now close."));
            dm = std::make_unique<TdmVELM>(connect.database());
        })) {
        QApplication::restoreOverrideCursor();
        return 1;
    }
    QApplication::restoreOverrideCursor();
    if (!connect.CheckLogon(false, *dm))
        return 0;

    std::unique_ptr<TfrmMain> main;
    if (!guarded([&] { main = std::make_unique<TfrmMain>(*dm, connect.UsingTestDatabase()); }))
        return 1;
    QObject::connect(&guard, &InstanceGuard::activationRequested, main.get(), [&main] {
        main->setWindowState((main->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        main->show();
        main->raise();
        main->activateWindow();
    });
    splash.reset();
    main->resize(1000, 640);
    main->show();
    const int rc = QApplication::exec();
    main.reset();
    dm.reset();
    return ApplicationClosing() && rc != 0 ? rc : 0;
}

} // namespace tolvane
