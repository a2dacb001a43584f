#pragma once
// A small HTTP proxy on 127.0.0.1: tunnels CONNECT requests and forwards
// requests in absolute form, to loopback addresses only. It can demand a
// Basic proxy login, answering 407 until the right one comes, and keeps a
// list of what it was asked for.

#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

namespace velmtest {

struct ProxyVisit {
    QByteArray method;
    QByteArray target;
    QString login;       // the login the client offered, if any
    QString password;
    bool admitted = false;
};

class LocalProxy : public QTcpServer {
    Q_OBJECT
public:
    explicit LocalProxy(QObject *parent = nullptr);

    bool start(quint16 port, QString *error);
    // An empty login admits everyone.
    void requireLogin(const QString &login, const QString &password);

    const QList<ProxyVisit> &visits() const { return m_visits; }
    void clearVisits() { m_visits.clear(); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QString m_login;
    QString m_password;
    QList<ProxyVisit> m_visits;
};

} // namespace velmtest
