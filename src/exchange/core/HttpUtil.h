#pragma once
// The HTTPS client every exchange with the VELM web server goes through.
//
// THttpUtil wraps Qt Network in a session / connection / request life cycle:
// the session is a network access manager with the connection type of the
// ProxyInfo row, the connection fixes the server, the request is the
// verb and script with its headers. TTolvaneHttp knows the VELM server and
// its two exchanges: the multipart upload of a file and the harm
// notification.
//
// Every call blocks its caller until the exchange ends. The wait runs a
// local event loop that excludes user input, so windows keep painting while
// the user cannot start anything else; a GUI program shows the busy cursor
// meanwhile. A send that makes no progress for the time-out ends with a
// time-out error.
//
// TLS certificates are always verified. A deployment whose server (or
// intercepting proxy) uses a private certificate authority names a PEM file
// of extra CA certificates in the setting "CaCertificates".

#include "data/Dataset.h"

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace tolvane {

class Database;
class OneShotBody;

// An error of an exchange with the web server; its message is meant for the user.
class HttpError : public AppError {
public:
    using AppError::AppError;
};

enum class THttpProtocol { hpHttp, hpHttps };

// Settings (section "VELM" of the settings file).
extern const char *const kVelmHostSetting;       // "VelmHost": host name, optionally ":port"
extern const char *const kDefaultVelmHost;       // placeholder until a deployment sets its host
extern const char *const kCaCertificatesSetting; // "CaCertificates": PEM file of extra trusted CAs
extern const char *const kHttpTimeoutSetting;    // "HttpTimeout": seconds without progress
constexpr int kDefaultHttpTimeoutSeconds = 60;
// The longest "HttpTimeout" taken; a larger value is cut to it. (Counted in
// milliseconds, a value from 2147484 seconds on would no longer fit, and the
// timer would never fire.)
constexpr int kMaxHttpTimeoutSeconds = 3600;

// The multipart boundary of the upload body.
extern const char *const kMultipartBoundary; // 27 dashes and "7d11fc42d01f0"

// The first row of ProxyInfo. A missing row or a row without a type reads
// as type 0, which connects directly.
struct ProxySettings {
    int type = 0;
    QString server;
    QString port;
};
ProxySettings ReadProxySettings(Database &db);

// What a ProxyType value means for a session: 2 the system's own proxy
// configuration, 3 the named proxy (server and port of the row) for the
// http scheme, anything else a direct connection.
enum class ProxyMode { Direct, System, Manual };
ProxyMode ProxyModeOf(int proxyType);
// The proxy a manual session uses.
QNetworkProxy ManualProxy(const ProxySettings &settings);

// Asking the user for a proxy login when a proxy answers 407. The windowed
// program installs the "Proxy Login" dialog; tests install canned answers.
// Without a prompt the answer is two empty texts. The credentials live only
// in the client object that asked for them.
struct ProxyCredentials {
    QString login;
    QString password;
    bool isEmpty() const { return login.isEmpty() && password.isEmpty(); }
};
using ProxyLoginPrompt = std::function<ProxyCredentials()>;
void SetProxyLoginPrompt(ProxyLoginPrompt prompt);
ProxyCredentials AskProxyLogin();

// The VELM web server's host (and port, when the setting names one).
struct HostAndPort {
    QString host;
    int port = 0; // 0: the protocol's own port
};
HostAndPort VelmHost();

class THttpUtil : public QObject {
    Q_OBJECT
public:
    explicit THttpUtil(Database &db, QObject *parent = nullptr);
    ~THttpUtil() override;

    bool Active() const;
    void SetActive(bool active);
    bool Connected() const;
    void SetConnected(bool connected);
    QString Host() const { return m_host; }
    void SetHost(const QString &host) { m_host = host; }
    // 0 (the default) uses the protocol's port: 443 for HTTPS, 80 for HTTP.
    int Port() const { return m_port; }
    void SetPort(int port) { m_port = port; }
    THttpProtocol Protocol() const { return m_protocol; }
    void SetProtocol(THttpProtocol p) { m_protocol = p; }
    QString UserAgent() const { return m_userAgent; }
    void SetUserAgent(const QString &agent) { m_userAgent = agent; }
    // Milliseconds a send may go without progress; default from the setting.
    int Timeout() const { return m_timeoutMs; }
    void SetTimeout(int ms) { m_timeoutMs = ms; }
    // Called while a request body goes out: bytes sent of the total. It is
    // called from the client's wait, outside the network layer's own work,
    // so it may let windows repaint; reports that come in meanwhile are
    // folded into the newest.
    std::function<void(qint64 sent, qint64 total)> OnUploadProgress;

    // Opens the session with the connection type of ProxyInfo and the
    // trusted certificates. Raises HttpError when it cannot be made.
    void OpenSession();
    void CloseSession();
    void Connect();
    void Disconnect();
    // The object name is the script path, used unchanged (query included).
    void OpenRequest(const QString &verb, const QString &objectName);
    void CloseRequest();
    void AddMultipartHeader();
    // Raises "<status text> (<code>)" for a status of 300 or more.
    void CheckStatus();
    // Empties the list, then adds the reply as the pieces that arrived.
    void ReadReply(QStringList &pieces);

    // The port a connection uses.
    int EffectivePort() const;
    // True when the last send handed its whole body to the connection and no
    // reply status came back (a time-out, a connection closed before the
    // reply): the server may have received and acted on the request.
    bool SentWithoutReply() const { return m_bodySent && m_status == 0; }
    // The proxy the open session uses (tests and diagnostics).
    ProxyMode SessionProxyMode() const { return m_sessionMode; }

protected:
    enum class SendResult { Replied, TimedOut, CannotConnect, Failed };
    // Sends the open request with the body and waits until the reply is
    // complete (its status readable, its pieces stored) or the send failed.
    // A proxy's 407 counts as a reply with status 407.
    SendResult SendRequest(const QByteArray &body);
    // Status of the last reply; 0 when there is none.
    int StatusCode() const { return m_status; }
    QString StatusText() const { return m_statusText; }
    // The client's error text of the last failed send.
    QString LastErrorText() const { return m_lastError; }
    Database &database() const { return m_db; }
    // Proxy credentials offered when a proxy asks during the next sends.
    void SetRequestProxyCredentials(const ProxyCredentials &c) { m_proxyCredentials = c; }

private:
    void requireRequest(const char *what) const;

    Database &m_db;
    QString m_host;
    int m_port = 0;
    THttpProtocol m_protocol = THttpProtocol::hpHttp;
    QString m_userAgent = QStringLiteral("HttpUtil");
    int m_timeoutMs = kDefaultHttpTimeoutSeconds * 1000;

    // Session.
    std::unique_ptr<QNetworkAccessManager> m_session;
    QString m_sessionAgent;
    ProxyMode m_sessionMode = ProxyMode::Direct;
    QSslConfiguration m_ssl;
    // Connection.
    bool m_connected = false;
    // Request.
    bool m_requestOpen = false;
    QByteArray m_verb;
    QNetworkRequest m_request;
    // Reply of the last send.
    int m_status = 0;
    QString m_statusText;
    QStringList m_pieces;
    QString m_lastError;
    ProxyCredentials m_proxyCredentials;
    bool m_credentialsOffered = false;
    // The body of the send under way, and whether all of it went out.
    OneShotBody *m_body = nullptr;
    bool m_bodySent = false;
};

class TTolvaneHttp : public THttpUtil {
    Q_OBJECT
public:
    // The VELM web server over HTTPS, with the agent name "Tolvane".
    explicit TTolvaneHttp(Database &db, QObject *parent = nullptr);

    // Uploads the file to "ultest.php" (test) or "ulgo350.php" under the new
    // name (its folder part dropped); the reply pieces go into the list.
    void Upload(const QString &localFile, const QString &newName, bool test, QStringList &reply);
    // Asks the server to e-mail the harm notification of an incident; sends
    // nothing when the address is empty. Status and reply are not looked at.
    void NotifyHarm(const QString &incidentNo, const QString &email);
    // The status of the last reply and its reason phrase ("OK"); 0 and
    // empty before any reply (read the reply's text with ReadReply).
    int ReplyStatus() const { return StatusCode(); }
    QString ReplyStatusText() const { return StatusText(); }

private:
    void Send();
    QByteArray m_body;
};

} // namespace tolvane
