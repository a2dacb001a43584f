#include "app/core/UInstances.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>

#include <unistd.h>

namespace tolvane {

namespace {
const QByteArray kActivate("activate\n");
const QByteArray kActivated("activated\n");
constexpr int kConnectTimeoutMs = 2000;
} // namespace

QString CurrentUserSession()
{
    QString session = qEnvironmentVariable("XDG_SESSION_ID");
    if (session.isEmpty())
        session = QStringLiteral("display=") + qEnvironmentVariable("DISPLAY") + qEnvironmentVariable("WAYLAND_DISPLAY");
    return QStringLiteral("uid=%1;session=%2").arg(::getuid()).arg(session);
}

InstanceGuard::InstanceGuard(const QString &programFilePath, const QString &userSession, QObject *parent)
    : QObject(parent)
{
    QFileInfo fi(programFilePath);
    m_programFile = fi.canonicalFilePath().isEmpty() ? fi.absoluteFilePath() : fi.canonicalFilePath();
    m_key = QStringLiteral("tolvane-") +
            QString::fromLatin1(QCryptographicHash::hash((m_programFile + QLatin1Char('\n') + userSession).toUtf8(),
                                                         QCryptographicHash::Sha256)
                                    .toHex()
                                    .left(24));
    // The user's runtime folder is readable by that user only, so nobody else
    // can hold or fake this copy's lock; the temporary folder serves where
    // there is none.
    m_folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (m_folder.isEmpty() || !QFileInfo(m_folder).isDir()) {
        m_folder = QDir(QDir::tempPath()).filePath(QStringLiteral("tolvane-%1").arg(::getuid()));
        if (QDir().mkpath(m_folder))
            QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        else
            m_folder = QDir::tempPath();
    }
}

InstanceGuard::~InstanceGuard()
{
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

bool InstanceGuard::IsAlreadyRunning()
{
    m_reason.clear();
    const QString socketName = QDir(m_folder).filePath(m_key + QStringLiteral(".socket"));
    m_lock = std::make_unique<QLockFile>(QDir(m_folder).filePath(m_key + QStringLiteral(".lock")));
    m_lock->setStaleLockTime(0); // only a dead owner makes the lock stale
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError) {
            bool answered = false;
            QLocalSocket s;
            s.connectToServer(socketName);
            if (s.waitForConnected(kConnectTimeoutMs)) {
                s.write(kActivate);
                s.waitForBytesWritten(kConnectTimeoutMs);
                answered = s.waitForReadyRead(kConnectTimeoutMs) && s.readAll().contains(kActivated);
                s.disconnectFromServer();
            }
            m_reason = answered ? QStringLiteral("Tolvane is already running from \"%1\" in your session.\r"
                                                 "The running copy has been brought to the front; "
                                                 "only one copy of a program file may run for each user.")
                                      .arg(QDir::toNativeSeparators(m_programFile))
                                : QStringLiteral("Tolvane is already running from \"%1\" in your session, "
                                                 "but it does not answer.\r"
                                                 "Only one copy of a program file may run for each user. "
                                                 "Close the running copy, or wait until it has started, and try again.")
                                      .arg(QDir::toNativeSeparators(m_programFile));
            m_lock.reset();
            return true;
        }
        // The lock file cannot be written (no runtime or temporary folder):
        // run unguarded rather than not at all.
        m_lock.reset();
        return false;
    }
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketName); // a socket left by a copy that died
    if (m_server->listen(socketName)) {
        connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *c = m_server->nextPendingConnection()) {
                connect(c, &QLocalSocket::readyRead, this, [this, c] {
                    if (c->readAll().contains("activate")) {
                        c->write(kActivated);
                        c->flush();
                        emit activationRequested();
                    }
                });
                connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
            }
        });
    }
    return false;
}

} // namespace tolvane
