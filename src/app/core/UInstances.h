#pragma once
// One running copy per program file in each user's session. The first copy
// holds a lock file and listens on a local socket, both in a folder of the
// user's own and named from the program file's canonical path and the
// user's session; a later copy of the same file in the same session asks the
// first to come to the front and ends, saying why. Another user, or the same
// user in another session, and a copy started from another folder run on
// their own. A copy that died leaves a stale lock that the next start takes
// over.
//
// The folder is trusted only when it is a real folder (not a link) that
// belongs to the user and that no other account may write into: the user's
// runtime folder, else "tolvane-<uid>" in the temporary folder, else a
// folder in the user's cache folder. When none is, the start is refused,
// so that another account cannot hold or fake this user's lock.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

namespace tolvane {

// The user and the session this process runs in, as a short text: the user
// id and the login session (XDG_SESSION_ID, or the display when there is no
// session id).
QString CurrentUserSession();

// Where the guard may keep its lock, and whose it must be.
struct InstanceFolders {
    QString runtime; // the user's runtime folder (XDG_RUNTIME_DIR); may be empty
    QString temp;    // the shared temporary folder
    QString cache;   // the user's own cache folder; may be empty
    unsigned int uid = 0;
    // This process's: the environment's folders and the real user id.
    static InstanceFolders current();
};

// True when the path is a folder, not a symbolic link, owned by uid, and
// writable by nobody else (neither group nor others). why tells otherwise.
bool FolderIsPrivate(const QString &path, unsigned int uid, QString *why = nullptr);

class InstanceGuard : public QObject {
    Q_OBJECT
public:
    explicit InstanceGuard(const QString &programFilePath, const QString &userSession = CurrentUserSession(),
                           const InstanceFolders &folders = InstanceFolders::current(), QObject *parent = nullptr);
    ~InstanceGuard() override;

    // True when this copy must not start: another copy of the same program
    // file runs in this user's session and has been asked to come to the front.
    bool IsAlreadyRunning();
    // Why the start was refused, for the user; empty when it was not.
    QString refusalReason() const { return m_reason; }
    QString key() const { return m_key; }
    // The folder that holds the lock; empty when no folder could be trusted.
    QString folder() const { return m_folder; }

signals:
    // Another copy asked this one to come to the front.
    void activationRequested();

private:
    QString m_key;
    QString m_folder;
    QString m_programFile;
    QString m_reason;
    QString m_untrusted; // why no folder could be used, when none could
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace tolvane
