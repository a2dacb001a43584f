/*
 * Accepts TLS connections, collects each one's bytes until TakeRequest yields a request, and
 * answers it as the upload or notification scripts would. The path runs from incomingConnection to
 * handle, which records the request, announces it and works out status and body, and then to send,
 * which writes the reply. CheckUpload holds the strict multipart rules and needs no server object.
 * The public behaviour settings are read anew for each request, so they can change while the
 * server runs; start must succeed before any connection arrives.
 */
#include "VelmServer.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>

namespace velmtest {

// Defined outside the unnamed namespace because the header declares it extern. In a body each
// delimiter line has two more dashes in front of this text.
const char *const kBoundary = "---------------------------7d11fc42d01f0";

namespace {

// Reads one line ending in CR LF from pos; false when there is none.
bool takeLine(const QByteArray &body, qsizetype &pos, QByteArray &line)
{
    // On failure pos and line keep their old values. With "ab\r\ncd" and pos 0, line becomes "ab"
    // and pos 4, the start of the next line.
    const qsizetype end = body.indexOf("\r\n", pos);
    if (end < 0)
        return false;
    line = body.mid(pos, end - pos);
    pos = end + 2;
    return true;
}

} // namespace

UploadCheck CheckUpload(const HttpRequest &request)
{
    UploadCheck c;
    const QByteArray delimiter = QByteArray("--") + kBoundary;
    if (request.header("Content-Type") != QByteArray("multipart/form-data; boundary=") + kBoundary) {
        c.reason = QStringLiteral("wrong content type");
        return c;
    }
    const QByteArray &b = request.body;
    // The file part runs to the end, which is: CR LF, delimiter, closing line, empty line.
    const QByteArray tail = "\r\n" + delimiter + "\r\n" + delimiter + "--\r\n\r\n";
    // The end is checked first so that the file content can be cut out by length instead of
    // searched for a delimiter. Content holding CR LF or even a delimiter line therefore comes
    // through whole.
    if (!b.endsWith(tail)) {
        c.reason = QStringLiteral("body does not end with the closing lines");
        return c;
    }
    qsizetype pos = 0;
    QByteArray line;
    // Each call consumes one line, so the calls must follow the order of the body. The whole line
    // has to match, including case and spaces.
    auto expect = [&](const QByteArray &wanted, const char *what) {
        if (!takeLine(b, pos, line) || line != wanted) {
            c.reason = QStringLiteral("expected %1").arg(QLatin1String(what));
            return false;
        }
        return true;
    };
    if (!expect(delimiter, "the first delimiter") || !expect("Content-Disposition: form-data; name=\"newname\"", "the newname field")
        || !expect({}, "an empty line after the newname header"))
        return c;
    if (!takeLine(b, pos, line))
        return c;
    c.newName = QString::fromUtf8(line);
    const QByteArray filePrefix = "Content-Disposition: form-data; name=\"userfile\"; filename=\"";
    if (!expect(delimiter, "the second delimiter"))
        return c;
    if (!takeLine(b, pos, line) || !line.startsWith(filePrefix) || !line.endsWith('"')) {
        c.reason = QStringLiteral("expected the userfile field");
        return c;
    }
    // Drops the prefix and the closing quote: filename="a.txt" gives a.txt. An empty file name is
    // accepted, unlike an empty new name, which is refused at the end.
    c.fileName = QString::fromUtf8(line.mid(filePrefix.size(), line.size() - filePrefix.size() - 1));
    if (!expect("Content-Type: application/octet-stream", "the file's content type") || !expect({}, "an empty line after the file headers"))
        return c;
    // An empty file is valid: pos then equals b.size() - tail.size(). If the CR LF ending the
    // empty line is also the first one of the tail, pos lies 2 beyond that, and the length passed
    // to mid() below would be negative.
    if (pos > b.size() - tail.size()) {
        c.reason = QStringLiteral("the file part is cut short");
        return c;
    }
    c.content = b.mid(pos, b.size() - tail.size() - pos);
    if (c.newName.isEmpty()) {
        c.reason = QStringLiteral("no new name");
        return c;
    }
    c.ok = true;
    return c;
}

VelmServer::VelmServer(QObject *parent) : QTcpServer(parent) {}

bool VelmServer::start(const QString &certFile, const QString &keyFile, quint16 port, QString *error)
{
    QFile cert(certFile), key(keyFile);
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1 or %2").arg(certFile, keyFile);
        return false;
    }
    // The key is read as RSA, which is what GenerateTestCertificates makes. Both objects are null
    // when the PEM text cannot be parsed, and this is caught before the port is opened.
    m_certificate = QSslCertificate(cert.readAll(), QSsl::Pem);
    m_key = QSslKey(key.readAll(), QSsl::Rsa, QSsl::Pem);
    if (m_certificate.isNull() || m_key.isNull()) {
        if (error)
            *error = QStringLiteral("the certificate or the key is not valid PEM");
        return false;
    }
    if (!listen(QHostAddress::LocalHost, port)) {
        if (error)
            *error = errorString();
        return false;
    }
    return true;
}

void VelmServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone); // clients show no certificate
    // One buffer per connection, shared with the readyRead handler, because a request can arrive
    // in several reads. While TakeRequest returns false without an error text, nothing is answered
    // and the next read tries again.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::errorOccurred, socket, [socket](QAbstractSocket::SocketError) { socket->abort(); });
    connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
        *buffer += socket->readAll();
        HttpRequest request;
        QString error;
        if (TakeRequest(*buffer, request, &error)) {
            handle(socket, request);
        } else if (!error.isEmpty()) {
            send(socket, 400, error.toUtf8());
        }
    });
    // Certificate and key must be set on the socket before the handshake starts here.
    socket->startServerEncryption();
}

void VelmServer::record(const HttpRequest &request)
{
    // Appending first makes the count the request's number, starting at 1: the third request goes
    // to request-003.http. clearReceived() starts the numbering again.
    m_received.append(request);
    if (m_recordFolder.isEmpty())
        return;
    QDir().mkpath(m_recordFolder);
    const QString stem = QDir(m_recordFolder).filePath(QStringLiteral("request-%1").arg(m_received.size(), 3, 10, QLatin1Char('0')));
    QFile raw(stem + QStringLiteral(".http"));
    if (raw.open(QIODevice::WriteOnly))
        raw.write(request.raw);
    QFile body(stem + QStringLiteral(".body"));
    if (body.open(QIODevice::WriteOnly))
        body.write(request.body);
    QFile log(QDir(m_recordFolder).filePath(QStringLiteral("requests.log")));
    if (log.open(QIODevice::Append))
        log.write(QByteArray::number(m_received.size()) + ' ' + request.method + ' ' + request.target + '\n');
}

void VelmServer::handle(QTcpSocket *socket, const HttpRequest &request)
{
    // Recording comes before the drop, so a dropped request still counts. A slot connected
    // directly to the signal runs before behaviour is read and can still change how this request
    // is answered.
    record(request);
    emit requestReceived(request);
    if (behaviour.dropAfterBody) {
        socket->disconnectFromHost();
        return;
    }

    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    const QByteArray path = request.path();
    // A forced status bypasses the scripts, whatever the path or method.
    if (behaviour.status != 0) {
        status = behaviour.status;
        body = ReasonPhrase(status);
        if (status == 407)
            headers.append(Header("Proxy-Authenticate", "Basic realm=\"VELM\""));
    } else if (path == "/ulgo350.php" || path == "/ultest.php") {
        if (request.method != "POST") {
            status = 405;
            body = "The upload scripts take POST requests";
        } else {
            // A refused upload still gets status 200; only the body text tells the client whether
            // it was imported.
            const UploadCheck c = CheckUpload(request);
            if (!c.ok)
                body = "Upload not imported: " + c.reason.toUtf8();
            else if (path == "/ultest.php")
                body = "Connection test: " + c.newName.toUtf8() + " imported successfully";
            else
                body = "File " + c.newName.toUtf8() + " (" + QByteArray::number(c.content.size()) + " bytes) imported successfully";
        }
    } else if (path == "/email_harm_incident.php") {
        const auto values = request.queryValues();
        const QString incident = values.value(QStringLiteral("harm_death_incident"));
        const QString email = values.value(QStringLiteral("email_to"));
        // A missing value and an empty one are treated alike.
        if (incident.isEmpty() || email.isEmpty())
            body = "Harm notification not sent: incident number or e-mail address missing";
        else
            body = "Harm notification for incident " + incident.toUtf8() + " sent to " + email.toUtf8();
    } else {
        status = 404;
        body = ReasonPhrase(404);
    }

    // The client may disconnect during the delay, which deletes the socket; the guard then turns
    // null and the answer is skipped. Status, body and headers are copied into the lambda because
    // handle has returned by then.
    QPointer<QTcpSocket> guard(socket);
    auto answer = [this, guard, status, body, headers] {
        if (guard)
            send(guard, status, body, headers);
    };
    if (behaviour.delayMs > 0)
        QTimer::singleShot(behaviour.delayMs, this, answer);
    else
        answer();
}

// Also called directly for a 400, so stall and split apply there too, but a forced status, delay
// or drop does not. When both are set, stall wins over split.
void VelmServer::send(QTcpSocket *socket, int status, const QByteArray &body, QList<QPair<QByteArray, QByteArray>> headers)
{
    headers.append(Header("Content-Type", "text/html; charset=UTF-8"));
    if (behaviour.stall) {
        // Promise more than is ever sent, and keep the connection open.
        headers.append(Header("Content-Length", QByteArray::number(body.size() + 1000)));
        socket->write(ResponseHead(status, headers) + body);
        return;
    }
    headers.append(Header("Content-Length", QByteArray::number(body.size())));
    headers.append(Header("Connection", "close"));
    if (behaviour.splitPauseMs > 0 && body.size() > 1) {
        // For "File a (5 bytes) imported successfully" the phrase starts at 17 and the cut is 25:
        // the first write ends in "imported", the second is " successfully". A body without the
        // phrase is cut in half.
        const qsizetype words = body.indexOf("imported successfully");
        const qsizetype cut = words >= 0 ? words + qsizetype(qstrlen("imported")) : body.size() / 2;
        socket->write(ResponseHead(status, headers) + body.left(cut));
        // Pushes the first piece out now, so that it is not sent together with the rest.
        socket->flush();
        QPointer<QTcpSocket> guard(socket);
        const QByteArray rest = body.mid(cut);
        QTimer::singleShot(behaviour.splitPauseMs, this, [guard, rest] {
            if (guard) {
                guard->write(rest);
                guard->disconnectFromHost();
            }
        });
        return;
    }
    socket->write(ResponseHead(status, headers) + body);
    // Data still waiting is written before the connection closes.
    socket->disconnectFromHost();
}

} // namespace velmtest
