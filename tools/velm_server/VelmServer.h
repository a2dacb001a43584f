#pragma once
// A stand-in for the VELM web server: HTTPS on 127.0.0.1, serving the
// upload scripts "ulgo350.php" and "ultest.php" and the harm notification
// script "email_harm_incident.php". It keeps every request it received,
// byte for byte, and can be told to misbehave: answer with a given status,
// wait before answering, never finish a reply, send a reply in pieces, or
// close the connection after the request without answering.

#include "HttpWire.h"

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

namespace velmtest {

extern const char *const kBoundary; // the multipart boundary the upload scripts accept

struct ServerBehaviour {
    int status = 0;          // answer every request with this status (0: the scripts decide)
    int delayMs = 0;         // wait this long before answering
    bool stall = false;      // send the head and part of the body, then never finish
    int splitPauseMs = 0;    // > 0: send the body in two writes with this pause between,
                             // the cut falling inside "imported successfully"
    bool dropAfterBody = false; // read the whole request, then close the connection
                                // without a reply (a request counts as received)
};

// What an upload script makes of a request body.
struct UploadCheck {
    bool ok = false;
    QString reason; // why it was refused
    QString newName;
    QString fileName;
    QByteArray content;
};
UploadCheck CheckUpload(const HttpRequest &request);

class VelmServer : public QTcpServer {
    Q_OBJECT
public:
    explicit VelmServer(QObject *parent = nullptr);

    // Loads the server certificate and key (PEM) and listens on 127.0.0.1;
    // port 0 takes a free port.
    bool start(const QString &certFile, const QString &keyFile, quint16 port, QString *error);

    ServerBehaviour behaviour;
    // When set, each request is also written there as request-NNN.http
    // (as received) and request-NNN.body (its body), and listed in requests.log.
    void setRecordFolder(const QString &folder) { m_recordFolder = folder; }

    const QList<HttpRequest> &received() const { return m_received; }
    void clearReceived() { m_received.clear(); }

signals:
    void requestReceived(const velmtest::HttpRequest &request);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void handle(QTcpSocket *socket, const HttpRequest &request);
    void record(const HttpRequest &request);
    void send(QTcpSocket *socket, int status, const QByteArray &body,
              QList<QPair<QByteArray, QByteArray>> headers = {});

    QSslCertificate m_certificate;
    QSslKey m_key;
    QString m_recordFolder;
    QList<HttpRequest> m_received;
};

} // namespace velmtest
