/*
 * Listens on the loopback address and relays connections to upstream hosts that must be loopback
 * too, as a CONNECT tunnel or by rewriting an absolute http request. For each client,
 * incomingConnection gathers the head, records the visit, checks the login and then the host, and
 * only then connects upstream. Refusals go out through answer; once connected, pipe moves the
 * bytes. Everything runs on socket signals, so it needs an event loop.
 */
#include "LocalProxy.h"

#include "HttpWire.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>

namespace velmtest {

namespace {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Passes bytes both ways until either side closes.
void pipe(QTcpSocket *client, QTcpSocket *upstream)
{
    QObject::connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] { upstream->write(client->readAll()); });
    QObject::connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
    QObject::connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
    // The upstream's last bytes are copied before closing, or the end of a response could be lost;
    // disconnectFromHost still sends what is waiting to be written.
    QObject::connect(upstream, &QTcpSocket::disconnected, client, [client, upstream] {
        client->write(upstream->readAll());
        client->disconnectFromHost();
    });
}

void answer(QTcpSocket *client, int status, QList<QPair<QByteArray, QByteArray>> headers = {})
{
    const QByteArray body = ReasonPhrase(status);
    headers.append(Header("Content-Length", QByteArray::number(body.size())));
    headers.append(Header("Connection", "close"));
    client->write(ResponseHead(status, headers) + body);
    client->disconnectFromHost();
}

} // namespace

LocalProxy::LocalProxy(QObject *parent) : QTcpServer(parent) {}

// Port 0 lets the system pick a free port.
bool LocalProxy::start(quint16 port, QString *error)
{
    if (listen(QHostAddress::LocalHost, port))
        return true;
    if (error)
        *error = errorString();
    return false;
}

// An empty login turns the check off, whatever the password is.
void LocalProxy::requireLogin(const QString &login, const QString &password)
{
    m_login = login;
    m_password = password;
}

void LocalProxy::incomingConnection(qintptr descriptor)
{
    auto *client = new QTcpSocket(this);
    if (!client->setSocketDescriptor(descriptor)) {
        delete client;
        return;
    }
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    auto buffer = std::make_shared<QByteArray>();
    // The handler has to disconnect itself, but its connection exists only after connect returns;
    // the shared holder lets it read the handle later.
    auto conn = std::make_shared<QMetaObject::Connection>();
    *conn = connect(client, &QTcpSocket::readyRead, this, [this, client, buffer, conn] {
        *buffer += client->readAll();
        HttpRequest request;
        QString error;
        // Only the request head matters to a tunnel; a forwarded request's
        // body follows once the upstream connection is open.
        const int headEnd = buffer->indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        QByteArray head = buffer->left(headEnd + 4);
        QByteArray rest = buffer->mid(headEnd + 4);
        if (!TakeRequest(head, request, &error)) {
            QObject::disconnect(*conn);
            answer(client, 400);
            return;
        }
        // Only the first head is parsed. Left connected, this handler would take later tunnel
        // bytes for another request.
        QObject::disconnect(*conn);

        ProxyVisit visit;
        visit.method = request.method;
        visit.target = request.target;
        const QByteArray authorization = request.header("Proxy-Authorization");
        if (authorization.startsWith("Basic ")) {
            const QString pair = QString::fromUtf8(QByteArray::fromBase64(authorization.mid(6).trimmed()));
            // Only the first colon separates: "ann:a:b" is login "ann" with password "a:b".
            // Without a colon the whole text is the login.
            const int colon = pair.indexOf(QLatin1Char(':'));
            visit.login = pair.left(colon);
            visit.password = colon < 0 ? QString() : pair.mid(colon + 1);
        }
        visit.admitted = m_login.isEmpty() || (visit.login == m_login && visit.password == m_password);
        // Recorded before the verdict is acted on, so refused logins are listed too.
        m_visits.append(visit);
        if (!visit.admitted) {
            answer(client, 407, {{"Proxy-Authenticate", "Basic realm=\"Tolvane test proxy\""}});
            return;
        }

        QString host;
        int port = 0;
        QByteArray forwardHead;
        if (request.method == "CONNECT") {
            const QUrl authority(QStringLiteral("//") + QString::fromLatin1(request.target));
            host = authority.host();
            port = authority.port(443);
        } else {
            const QUrl url(QString::fromLatin1(request.target));
            if (!url.isValid() || url.scheme() != QLatin1String("http")) {
                answer(client, 400);
                return;
            }
            host = url.host();
            port = url.port(80);
            QByteArray originForm = url.path(QUrl::FullyEncoded).toLatin1();
            if (originForm.isEmpty())
                originForm = "/";
            if (url.hasQuery())
                originForm += '?' + url.query(QUrl::FullyEncoded).toLatin1();
            forwardHead = request.method + ' ' + originForm + ' ' + request.version + "\r\n";
            // Headers meant for the proxy stop here, so its login does not reach the upstream; the
            // others pass unchanged.
            for (const auto &h : request.headers)
                if (!h.first.toLower().startsWith("proxy-"))
                    forwardHead += h.first + ": " + h.second + "\r\n";
            forwardHead += "\r\n";
        }
        if (!isLoopbackHost(host)) {
            answer(client, 403);
            return;
        }
        // As the client's child, the upstream socket is deleted along with it.
        auto *upstream = new QTcpSocket(client);
        const bool tunnel = request.method == "CONNECT";
        // For a tunnel the 200 line must be the first thing the client receives, so it is written
        // before pipe can pass on upstream bytes.
        connect(upstream, &QTcpSocket::connected, client, [client, upstream, tunnel, forwardHead, rest] {
            if (tunnel)
                client->write("HTTP/1.1 200 Connection established\r\n\r\n");
            else
                upstream->write(forwardHead);
            if (!rest.isEmpty())
                upstream->write(rest);
            pipe(client, upstream);
            // Bytes that came while the upstream was connecting have already had their readyRead,
            // so pipe would not move them until more arrived.
            if (client->bytesAvailable() > 0)
                upstream->write(client->readAll());
        });
        // Only a failed connection attempt gets a 502. Once "piped" is set the client may already
        // hold upstream bytes, and a status line would land in the middle of them.
        connect(upstream, &QTcpSocket::errorOccurred, client, [client, upstream](QAbstractSocket::SocketError) {
            if (upstream->state() != QAbstractSocket::ConnectedState && client->state() == QAbstractSocket::ConnectedState
                && !upstream->property("piped").toBool())
                answer(client, 502);
        });
        connect(upstream, &QTcpSocket::connected, upstream, [upstream] { upstream->setProperty("piped", true); });
        upstream->connectToHost(host, quint16(port));
    });
}

} // namespace velmtest
