/*
 * Lets one copy of a program file run per user and session, and lets a later copy bring the
 * running one forward. The constructor picks a folder and a key made from the program path and the
 * session; IsAlreadyRunning then tries the lock file of that name. The copy that gets the lock
 * listens on a local socket beside it, and one that does not sends a request there and waits for
 * the reply. Destroying the guard gives up both, so it must live as long as the program runs.
 */
#include "app/core/UInstances.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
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
    // Without a session id the displays stand in for it: user 1000 on display :0, with no Wayland
    // display set, gives "uid=1000;session=display=:0".
    if (session.isEmpty())
        session = QStringLiteral("display=") + qEnvironmentVariable("DISPLAY") + qEnvironmentVariable("WAYLAND_DISPLAY");
    return QStringLiteral("uid=%1;session=%2").arg(::getuid()).arg(session);
}

InstanceFolders InstanceFolders::current()
{
    InstanceFolders f;
    f.runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    f.temp = QDir::tempPath();
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty())
        f.cache = QDir(cache).filePath(QStringLiteral("tolvane"));
    f.uid = ::getuid();
    return f;
}

bool FolderIsPrivate(const QString &path, unsigned int uid, QString *why)
{
    auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    // lstat looks at the link itself, where stat would report on its target and hide that the path
    // is a link.
    struct stat st {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return refuse(QStringLiteral("it does not exist"));
    if (S_ISLNK(st.st_mode))
        return refuse(QStringLiteral("it is a link to another place"));
    if (!S_ISDIR(st.st_mode))
        return refuse(QStringLiteral("it is not a folder"));
    if (st.st_uid != uid)
        return refuse(QStringLiteral("it belongs to another account"));
    // Mode 0755 passes, as others may only read; 0775 is refused for its group write bit.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return refuse(QStringLiteral("other accounts may write into it"));
    return true;
}

namespace {
// Makes the folder readable by its owner only, unless it exists; a folder
// that exists is never changed, only checked.
void makePrivateFolder(const QString &path)
{
    // A folder that exists gives EEXIST and is left as it is. No failure is reported from here;
    // the FolderIsPrivate() call that follows decides.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno == ENOENT) {
        // The parent is missing (a cache folder not made yet).
        QDir().mkpath(QFileInfo(path).absolutePath());
        ::mkdir(QFile::encodeName(path).constData(), 0700);
    }
}
} // namespace

InstanceGuard::InstanceGuard(const QString &programFilePath, const QString &userSession, const InstanceFolders &folders,
                             QObject *parent)
    : QObject(parent)
{
    QFileInfo fi(programFilePath);
    // Resolving links makes starts through different links share one lock. The canonical path is
    // empty when the file does not exist, hence the fallback.
    m_programFile = fi.canonicalFilePath().isEmpty() ? fi.absoluteFilePath() : fi.canonicalFilePath();
    // Taking 24 hex digits, 12 bytes of the hash, keeps the socket's path short, as Unix limits
    // its length to about a hundred bytes. The same file in another session gets another key.
    m_key = QStringLiteral("tolvane-") +
            QString::fromLatin1(QCryptographicHash::hash((m_programFile + QLatin1Char('\n') + userSession).toUtf8(),
                                                         QCryptographicHash::Sha256)
                                    .toHex()
                                    .left(24));
    // Only a folder that nobody else can write into keeps another account
    // from holding or faking this copy's lock. The shared temporary folder
    // is used through a folder of the user's own, made here or found made by
    // this user; one that another account made or opened to others is
    // passed over.
    const QString shared = QDir(folders.temp).filePath(QStringLiteral("tolvane-%1").arg(folders.uid));
    QString sharedWhy;
    if (!folders.runtime.isEmpty() && FolderIsPrivate(folders.runtime, folders.uid)) {
        m_folder = folders.runtime;
        return;
    }
    makePrivateFolder(shared);
    if (FolderIsPrivate(shared, folders.uid, &sharedWhy)) {
        m_folder = shared;
        return;
    }
    if (!folders.cache.isEmpty()) {
        makePrivateFolder(folders.cache);
        if (FolderIsPrivate(folders.cache, folders.uid)) {
            m_folder = folders.cache;
            return;
        }
    }
    // Reached with m_folder still empty, which IsAlreadyRunning() takes as the sign to refuse the
    // start with this text.
    m_untrusted = QStringLiteral("Tolvane cannot start: the folder \"%1\", which it uses to let only one copy run for "
                                 "each user, cannot be trusted (%2), and there is no other folder of your own to use "
                                 "instead.\rAsk your IT department to remove that folder, then start Tolvane again.")
                      .arg(QDir::toNativeSeparators(shared), sharedWhy);
}

InstanceGuard::~InstanceGuard()
{
    // The socket goes before the lock: close() removes the socket file, and once the lock is free
    // that path may already belong to the next copy.
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

// True tells the caller not to go on, which also covers the case that no folder qualified;
// m_reason then holds the text to show.
bool InstanceGuard::IsAlreadyRunning()
{
    m_reason.clear();
    if (m_folder.isEmpty()) {
        m_reason = m_untrusted;
        return true;
    }
    const QString socketName = QDir(m_folder).filePath(m_key + QStringLiteral(".socket"));
    m_lock = std::make_unique<QLockFile>(QDir(m_folder).filePath(m_key + QStringLiteral(".lock")));
    m_lock->setStaleLockTime(0); // only a dead owner makes the lock stale
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError) {
            bool answered = false;
            QLocalSocket s;
            // Each of the three waits below may take 2000 ms, so a copy that hangs can delay the
            // answer by about 6 seconds.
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
        // The lock file cannot be written in the user's own folder (a full
        // disk): run unguarded rather than not at all.
        m_lock.reset();
        return false;
    }
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Right only while the lock is held, since otherwise the socket might be that of a live copy.
    QLocalServer::removeServer(socketName); // a socket left by a copy that died
    if (m_server->listen(socketName)) {
        connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *c = m_server->nextPendingConnection()) {
                connect(c, &QLocalSocket::readyRead, this, [this, c] {
                    if (c->readAll().contains("activate")) {
                        // Answered before the signal is emitted, so that slow slots cannot make
                        // the waiting copy give up after its 2 seconds.
                        c->write(kActivated);
                        c->flush();
                        emit activationRequested();
                    }
                });
                // Frees the socket as soon as the other side leaves; otherwise it would stay until
                // the server is destroyed.
                connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
            }
        });
    }
    return false;
}

} // namespace tolvane
