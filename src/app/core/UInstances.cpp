#include "app/core/UInstances.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

namespace tolvane {

namespace {
const QByteArray kActivate("activate\n");
constexpr int kConnectTimeoutMs = 2000;
} // namespace

InstanceGuard::InstanceGuard(const QString &programFilePath, QObject *parent) : QObject(parent)
{
    QFileInfo fi(programFilePath);
    const QString canonical = fi.canonicalFilePath().isEmpty() ? fi.absoluteFilePath() : fi.canonicalFilePath();
    m_key = QStringLiteral("tolvane-") +
            QString::fromLatin1(QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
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
    m_lock = std::make_unique<QLockFile>(QDir(QDir::tempPath()).filePath(m_key + QStringLiteral(".lock")));
    m_lock->setStaleLockTime(0); // only a dead owner makes the lock stale
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError) {
            QLocalSocket s;
            s.connectToServer(m_key);
            if (s.waitForConnected(kConnectTimeoutMs)) {
                s.write(kActivate);
                s.waitForBytesWritten(kConnectTimeoutMs);
                s.disconnectFromServer();
            }
            m_lock.reset();
            return true;
        }
        // The lock file cannot be written (no temporary folder): run
        // unguarded rather than not at all.
        m_lock.reset();
        return false;
    }
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(m_key); // a socket left by a copy that died
    if (m_server->listen(m_key)) {
        connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *c = m_server->nextPendingConnection()) {
                connect(c, &QLocalSocket::readyRead, this, [this, c] {
                    if (c->readAll().contains("activate"))
                        emit activationRequested();
                });
                connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
            }
        });
    }
    return false;
}

} // namespace tolvane
