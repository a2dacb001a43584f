#pragma once
// One running copy per program file. The first copy holds a lock file and
// listens on a local socket, both named from the program file's canonical
// path; a later copy started from the same file asks the first to come to
// the front and ends. A copy started from another folder has other names and
// runs on its own. A copy that died leaves a stale lock that the next start
// takes over.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

namespace tolvane {

class InstanceGuard : public QObject {
    Q_OBJECT
public:
    explicit InstanceGuard(const QString &programFilePath, QObject *parent = nullptr);
    ~InstanceGuard() override;

    // True when this copy must not start: another copy of the same program
    // file runs and has been asked to come to the front.
    bool IsAlreadyRunning();
    QString key() const { return m_key; }

signals:
    // Another copy asked this one to come to the front.
    void activationRequested();

private:
    QString m_key;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace tolvane
