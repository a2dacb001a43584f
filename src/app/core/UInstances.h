#pragma once
// One running copy per program file in each user's session. The first copy
// holds a lock file and listens on a local socket, both in the user's own
// runtime folder and named from the program file's canonical path and the
// user's session; a later copy of the same file in the same session asks the
// first to come to the front and ends, saying why. Another user, or the same
// user in another session, and a copy started from another folder run on
// their own. A copy that died leaves a stale lock that the next start takes
// over.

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

class InstanceGuard : public QObject {
    Q_OBJECT
public:
    explicit InstanceGuard(const QString &programFilePath, const QString &userSession = CurrentUserSession(),
                           QObject *parent = nullptr);
    ~InstanceGuard() override;

    // True when this copy must not start: another copy of the same program
    // file runs in this user's session and has been asked to come to the front.
    bool IsAlreadyRunning();
    // Why the start was refused, for the user; empty when it was not.
    QString refusalReason() const { return m_reason; }
    QString key() const { return m_key; }

signals:
    // Another copy asked this one to come to the front.
    void activationRequested();

private:
    QString m_key;
    QString m_folder;
    QString m_programFile;
    QString m_reason;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace tolvane
