/*
 * Sends HTTP requests through Qt's network layer and waits for each reply in a local event loop,
 * so that callers see plain blocking calls. The order is fixed: open the session, connect, open a
 * request, add its header, send, then look at status and reply pieces; a step taken too early
 * raises HttpError. Proxy and certificate settings are read when the session opens and hold until
 * it closes. Each send hands its bytes over in a body that cannot be replayed. TTolvaneHttp adds
 * the upload and the harm notification on top and repeats a send when the proxy asks for a login.
 */
#include "exchange/core/HttpUtil.h"
#include "data/SqlDialect.h"

#include "common/core/AutoClose.h"
#include "common/core/UIniFile.h"
#include "data/Database.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QStringDecoder>
#include <QTimer>
#include <QScopeGuard>
#include <QUrl>

#include <algorithm>
#include <cstring>

namespace tolvane {

const char *const kVelmHostSetting = "VelmHost";
const char *const kDefaultVelmHost = "velm.example.org";
const char *const kCaCertificatesSetting = "CaCertificates";
const char *const kHttpTimeoutSetting = "HttpTimeout";
// Stands in the Content-Type header and, after two dashes, in the body's delimiter lines; the two
// must agree or the server cannot split the parts.
const char *const kMultipartBoundary = "---------------------------7d11fc42d01f0";

namespace {

// Sent as the user agent when none is set or it is blank.
const char *const kDefaultAgent = "HttpUtil";
const char *const kCrLf = "\r\n";

// Held in a function so that it is constructed at first use and shared by the whole program,
// whatever the order in which files are initialised.
ProxyLoginPrompt &promptRef()
{
    static ProxyLoginPrompt prompt;
    return prompt;
}

// The system's proxy configuration, asked for every request (on Linux the
// http_proxy / https_proxy / no_proxy environment, or the desktop's settings).
class SystemProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        return QNetworkProxyFactory::systemProxyForQuery(query);
    }
};

// A manual proxy serves every request of the session; HTTPS goes through it
// as a tunnel.
class ManualProxyFactory : public QNetworkProxyFactory {
public:
    explicit ManualProxyFactory(const QNetworkProxy &proxy) : m_proxy(proxy) {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &) override { return {m_proxy}; }

private:
    QNetworkProxy m_proxy;
};

// Shows the busy cursor while a send waits, in programs that have a screen.
class BusyCursor {
public:
    // The cast gives null in a program that runs on a plain QCoreApplication, where the cursor
    // functions must not be called. The answer is kept so that the destructor undoes exactly what
    // was done here.
    BusyCursor() : m_on(qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr)
    {
        if (m_on)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~BusyCursor()
    {
        if (m_on)
            QGuiApplication::restoreOverrideCursor();
    }
    // Override cursors are stacked, and a copy would take one off that it did not put on.
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;

private:
    bool m_on;
};

} // namespace

// The body of one request, as the network layer reads it. When a
// connection closes before the reply, Qt's HTTP layer sends the request
// again by itself (up to three more times), rewinding the body first; for an
// upload the server may then import one file several times, and nobody
// would know. This body refuses to rewind, so such a resend fails (with
// ContentReSendError) and each send reaches the server at most once. The
// one rewind it grants is for answering a proxy's login challenge: the proxy
// refused the request, so nothing of it reached the server.
class OneShotBody : public QIODevice {
public:
    // Opened at once, as the network layer expects a readable device. Unbuffered, so that reads go
    // straight to readData, which takes its place from pos().
    explicit OneShotBody(const QByteArray &data) : m_data(data) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    void allowOneRewind() { m_rewindAllowed = true; }
    // A known size lets the network layer announce the length of the body instead of sending it in
    // chunks.
    qint64 size() const override { return m_data.size(); }
    bool reset() override
    {
        if (!m_rewindAllowed)
            return false;
        // The permission is used up before the rewind, so one login challenge pays for one rewind.
        m_rewindAllowed = false;
        return QIODevice::reset();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // At the end of the data the difference is 0 and nothing is copied.
        const qint64 n = std::min(maxSize, m_data.size() - pos());
        if (n <= 0)
            return 0;
        std::memcpy(data, m_data.constData() + pos(), size_t(n));
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    bool m_rewindAllowed = false;
};

namespace {

// Errors that SendRequest reports as CannotConnect and Send words as no connection to the
// Internet. Errors outside this list keep their own text; a connection attempt that merely hangs
// ends by the idle timer instead.
bool isConnectFailure(QNetworkReply::NetworkError e)
{
    switch (e) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

// The name of a file without its folder, whichever separator the folder uses.
QString withoutFolder(const QString &path)
{
    // Without a separator both searches give -1, so the cut starts at 0 and the whole name is
    // returned. With mixed separators the later one counts.
    const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// Two form parts: the name the file gets on the server, then the file itself under its local name.
// Each line ends in CR LF, as multipart bodies require.
QByteArray uploadBody(const QString &fileName, const QString &newName, const QByteArray &content)
{
    const QByteArray delimiter = QByteArray("--") + kMultipartBoundary;
    QByteArray b;
    auto line = [&b](const QByteArray &text) { b += text + kCrLf; };
    line(delimiter);
    line("Content-Disposition: form-data; name=\"newname\"");
    // The empty line ends the headers of a part; without it the value would be read as another
    // header.
    line({});
    line(newName.toUtf8());
    line(delimiter);
    line("Content-Disposition: form-data; name=\"userfile\"; filename=\"" + fileName.toUtf8() + '"');
    line("Content-Type: application/octet-stream");
    line({});
    // The bytes go in unchanged. The line end added after them belongs to the delimiter that
    // follows, not to the file.
    line(content);
    line(delimiter);
    line(delimiter + "--");
    line({});
    return b;
}

// Both values are percent-encoded so that characters such as "&" or "+" stay part of the value:
// "+" becomes %2B. OpenRequest takes the path in this encoded form.
QString harmNotificationPath(const QString &incidentNo, const QString &email)
{
    return QStringLiteral("email_harm_incident.php?harm_death_incident=") +
           QString::fromLatin1(QUrl::toPercentEncoding(incidentNo)) + QStringLiteral("&email_to=") +
           QString::fromLatin1(QUrl::toPercentEncoding(email));
}

} // namespace

ProxySettings ReadProxySettings(Database &db)
{
    ProxySettings s;
    // The first row inserted counts when there are several. With no row the defaults of
    // ProxySettings are returned, and a null type reads as 0, which means a direct connection.
    Query q(db, QStringLiteral("SELECT ProxyType, ProxyServer, ProxyPort FROM ProxyInfo ORDER BY %1 LIMIT 1").arg(sql::InsertionOrder()));
    if (q.next()) {
        s.type = q.isNull(0) ? 0 : int(q.integer(0));
        s.server = q.text(1);
        s.port = q.text(2);
    }
    return s;
}

// Anything but 2 and 3 connects directly, so an unexpected number in the table does not block the
// session.
ProxyMode ProxyModeOf(int proxyType)
{
    switch (proxyType) {
    case 2:
        return ProxyMode::System;
    case 3:
        return ProxyMode::Manual;
    default:
        return ProxyMode::Direct;
    }
}

QNetworkProxy ManualProxy(const ProxySettings &settings)
{
    bool ok = false;
    const uint port = settings.port.trimmed().toUInt(&ok);
    // The port is stored as text. " 8080 " gives 8080; an empty text, letters or 70000, which does
    // not fit a port, give 0.
    return QNetworkProxy(QNetworkProxy::HttpProxy, settings.server.trimmed(), ok && port <= 65535 ? quint16(port) : 0);
}

void SetProxyLoginPrompt(ProxyLoginPrompt prompt) { promptRef() = std::move(prompt); }

// Without a prompt, or when the prompt returns nothing, the credentials are empty, which Send
// takes as the sign to stop asking.
ProxyCredentials AskProxyLogin()
{
    if (!promptRef())
        return {};
    return promptRef()();
}

HostAndPort VelmHost()
{
    QString value = ReadSetting(QString::fromLatin1(kVelmHostSetting)).trimmed();
    if (value.isEmpty())
        value = QString::fromLatin1(kDefaultVelmHost);
    // The setting is read as the host part of an address so that Qt splits off a port: "host:8443"
    // gives "host" and 8443, plain "host" gives port 0, which later means the protocol's own port.
    // A value that does not parse or carries a path is handed back whole as the host name.
    const QUrl url(QStringLiteral("https://") + value, QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty() && url.path().isEmpty())
        return {url.host(), std::max(url.port(0), 0)};
    return {value, 0};
}

// ---------------------------------------------------------------------------

THttpUtil::THttpUtil(Database &db, QObject *parent) : QObject(parent), m_db(db)
{
    // Zero or a negative setting means the default, not an endless wait, and large values are cut
    // to the maximum before the change to milliseconds. The limit is for silence on the line:
    // SendRequest starts it anew whenever data moves.
    const int seconds = ReadIntSetting(QString::fromLatin1(kHttpTimeoutSetting), kDefaultHttpTimeoutSeconds);
    m_timeoutMs = (seconds > 0 ? std::min(seconds, kMaxHttpTimeoutSeconds) : kDefaultHttpTimeoutSeconds) * 1000;
}

THttpUtil::~THttpUtil() { CloseSession(); }

bool THttpUtil::Active() const { return m_session != nullptr; }

void THttpUtil::SetActive(bool active)
{
    if (active)
        OpenSession();
    else
        CloseSession();
}

bool THttpUtil::Connected() const { return m_connected; }

void THttpUtil::SetConnected(bool connected)
{
    if (connected)
        Connect();
    else
        Disconnect();
}

// Does nothing when a session is open, so changed proxy, certificate or agent settings take effect
// after a close and a new open.
void THttpUtil::OpenSession()
{
    if (m_session)
        return;
    const QString agent = m_userAgent.trimmed();
    m_sessionAgent = agent.isEmpty() ? QString::fromLatin1(kDefaultAgent) : agent;

    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // The extra certificates are added to those the system already accepts. A file that is named
    // but yields no certificate stops the session here with a clear message, rather than letting a
    // later request fail on the certificate.
    const QString caFile = ReadSetting(QString::fromLatin1(kCaCertificatesSetting)).trimmed();
    if (!caFile.isEmpty()) {
        QFile f(caFile);
        QList<QSslCertificate> extra;
        if (f.open(QIODevice::ReadOnly))
            extra = QSslCertificate::fromData(f.readAll(), QSsl::Pem);
        if (extra.isEmpty())
            throw HttpError(QStringLiteral("Cannot read the CA certificates in \"%1\"").arg(QDir::toNativeSeparators(caFile)));
        ssl.addCaCertificates(extra);
    }
    m_ssl = ssl;

    const ProxySettings proxy = ReadProxySettings(m_db);
    auto session = std::make_unique<QNetworkAccessManager>();
    // Redirects are not followed: the redirect's own status comes back and CheckStatus treats it
    // as an error.
    session->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // SendRequest owns each reply and deletes it, so the manager must not do so as well.
    session->setAutoDeleteReplies(false);
    m_sessionMode = ProxyModeOf(proxy.type);
    switch (m_sessionMode) {
    case ProxyMode::Direct:
        session->setProxy(QNetworkProxy::NoProxy);
        break;
    case ProxyMode::System:
        // The manager takes ownership of the factory, here and in the manual case below.
        session->setProxyFactory(new SystemProxyFactory);
        break;
    case ProxyMode::Manual:
        session->setProxyFactory(new ManualProxyFactory(ManualProxy(proxy)));
        break;
    }
    connect(session.get(), &QNetworkAccessManager::proxyAuthenticationRequired, this,
            [this](const QNetworkProxy &, QAuthenticator *auth) {
                // Offer the user's login once per send; a second challenge in
                // the same send means the proxy refused it.
                if (m_proxyCredentials.isEmpty() || m_credentialsOffered)
                    return;
                auth->setUser(m_proxyCredentials.login);
                auth->setPassword(m_proxyCredentials.password);
                m_credentialsOffered = true;
                // The proxy refused the request: sending it again with the
                // login reaches the server for the first time.
                if (m_body)
                    m_body->allowOneRewind();
            });
    // Stored last: when a step above throws, no half-prepared session remains and Active() stays
    // false.
    m_session = std::move(session);
}

// The open request is dropped before the manager it would have been sent with.
void THttpUtil::CloseSession()
{
    Disconnect();
    m_session.reset();
}

// Checks and notes the state; nothing goes over the network until SendRequest, so an unreachable
// host shows up there.
void THttpUtil::Connect()
{
    if (!m_session)
        throw HttpError(QStringLiteral("No internet session is open"));
    if (m_host.trimmed().isEmpty())
        throw HttpError(QStringLiteral("No server name is given"));
    m_connected = true;
}

void THttpUtil::Disconnect()
{
    CloseRequest();
    m_connected = false;
}

int THttpUtil::EffectivePort() const
{
    // Zero or less stands for the port of the protocol.
    if (m_port > 0)
        return m_port;
    return m_protocol == THttpProtocol::hpHttps ? 443 : 80;
}

// Prepares a request without sending it. An earlier request and the earlier reply are forgotten,
// so status and pieces must be read before the next one is opened.
void THttpUtil::OpenRequest(const QString &verb, const QString &objectName)
{
    if (!m_connected)
        throw HttpError(QStringLiteral("Not connected to the server"));
    CloseRequest();
    const bool secure = m_protocol == THttpProtocol::hpHttps;
    // Without the slash, port and path would run together: 443 and "ultest.php" would read as
    // "443ultest.php".
    QString path = objectName;
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    // The path is filled in last because it may hold percent codes such as %2B, which a later
    // arg() call would take for a placeholder. Strict parsing refuses a malformed address instead
    // of quietly repairing it.
    const QUrl url(QStringLiteral("%1://%2:%3%4")
                       .arg(secure ? QStringLiteral("https") : QStringLiteral("http"), m_host.trimmed())
                       .arg(EffectivePort())
                       .arg(path),
                   QUrl::StrictMode);
    if (!url.isValid())
        throw HttpError(QStringLiteral("Invalid request address: %1").arg(url.errorString()));
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, m_sessionAgent);
    if (secure)
        request.setSslConfiguration(m_ssl);
    m_request = request;
    m_verb = verb.toLatin1();
    m_requestOpen = true;
    m_status = 0;
    m_statusText.clear();
    m_pieces.clear();
}

// Status, status text and reply pieces are left alone, so they can still be read after the request
// is closed.
void THttpUtil::CloseRequest()
{
    m_requestOpen = false;
    m_request = QNetworkRequest();
    m_verb.clear();
}

// The text completes the message, as in "No request is open to send".
void THttpUtil::requireRequest(const char *what) const
{
    if (!m_requestOpen)
        throw HttpError(QStringLiteral("No request is open to %1").arg(QLatin1String(what)));
}

// The header belongs to the open request, and OpenRequest starts a new one, so this is called
// after it and again for each request.
void THttpUtil::AddMultipartHeader()
{
    requireRequest("add a header to");
    m_request.setRawHeader("Content-Type", QByteArray("multipart/form-data; boundary=") + kMultipartBoundary);
}

// A reply of 404 raises "Not Found (404)". Redirects count as errors because they are not
// followed.
void THttpUtil::CheckStatus()
{
    if (m_status >= 300)
        throw HttpError(QStringLiteral("%1 (%2)").arg(m_statusText).arg(m_status));
}

void THttpUtil::ReadReply(QStringList &pieces)
{
    pieces.clear();
    pieces = m_pieces;
}

// The request stays open afterwards, so the same one can be sent again with a proxy login. The
// result says whether an HTTP answer came at all, not whether it was a good one.
THttpUtil::SendResult THttpUtil::SendRequest(const QByteArray &body)
{
    requireRequest("send");
    m_status = 0;
    m_statusText.clear();
    m_pieces.clear();
    m_lastError.clear();
    // Cleared for each send, so a login entered after a refusal is offered in the next attempt.
    m_credentialsOffered = false;
    m_bodySent = false;

    BusyCursor busy;
    const ExchangeInProgress exchanging;
    // Must be declared before the reply: locals are destroyed in reverse order, and the reply may
    // read from this device as long as it exists.
    OneShotBody device(body);
    m_body = &device;
    // The member points at a local object, so it is cleared on each way out, exceptions included;
    // otherwise the proxy handler could reach a device that is gone.
    const auto forgetBody = qScopeGuard([this] { m_body = nullptr; });
    std::unique_ptr<QNetworkReply> reply(m_session->sendCustomRequest(m_request, m_verb, &device));
    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(m_timeoutMs);
    bool timedOut = false;
    // Keeps its state between pieces: when a two-byte character is split across two network reads,
    // its first byte waits here until the second arrives.
    QStringDecoder decoder(QStringDecoder::Utf8);

    connect(&idle, &QTimer::timeout, &loop, [&] {
        // Set before the abort, because aborting makes the reply finish at once and the code after
        // the loop must tell this apart from other errors.
        timedOut = true;
        reply->abort();
    });
    connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        idle.start();
        const QString piece = decoder(reply->readAll());
        if (!piece.isEmpty())
            m_pieces << piece;
    });
    // A long upload whose bytes keep moving therefore does not time out, however long it takes in
    // all.
    connect(reply.get(), &QNetworkReply::uploadProgress, &idle, qOverload<>(&QTimer::start));
    // Notes that the whole body was handed over, which helps tell a failure before the upload
    // ended from one after it.
    connect(reply.get(), &QNetworkReply::uploadProgress, &loop, [this](qint64 sent, qint64 total) {
        if (total > 0 && sent >= total)
            m_bodySent = true;
    });

    // The reply announces upload progress from inside its own bookkeeping of
    // the data handed to the network thread, before that bookkeeping is
    // complete. A callback that lets windows repaint would run the event loop
    // right there; the network thread's next request for data would then be
    // answered from a stale position, ignored, and the upload would wait for
    // the time-out. So the progress is only noted here and reported from the
    // event loop afterwards; reports that arrive while the callback runs are
    // folded into the newest one, which it picks up when it returns.
    struct {
        qint64 sent = 0;
        qint64 total = 0;
        // Starts at -1 so that a first report of 0 bytes still differs and is passed on.
        qint64 reported = -1;
        bool scheduled = false;
        bool reporting = false;
    } progress;
    auto reportProgress = [this, &progress] {
        progress.scheduled = false;
        // Reached when the callback itself runs events. The outer call is still in its loop and
        // will see the newer numbers.
        if (progress.reporting)
            return;
        progress.reporting = true;
        // Reports until the last value told equals the newest one. Say 100 was reported and 300
        // arrived meanwhile: one more turn tells 300, and values in between are skipped. The
        // callback is tested on each turn because it may have been removed while running.
        while (OnUploadProgress && progress.sent != progress.reported) {
            progress.reported = progress.sent;
            OnUploadProgress(progress.reported, progress.total);
        }
        progress.reporting = false;
    };
    if (OnUploadProgress)
        connect(reply.get(), &QNetworkReply::uploadProgress, &loop, [&](qint64 sent, qint64 total) {
            if (total <= 0)
                return;
            progress.sent = sent;
            progress.total = total;
            // At most one report waits in the queue; further signals just update the numbers it
            // will read.
            if (!progress.scheduled && !progress.reporting) {
                progress.scheduled = true;
                QMetaObject::invokeMethod(&loop, reportProgress, Qt::QueuedConnection);
            }
        });
    connect(reply.get(), &QNetworkReply::downloadProgress, &idle, qOverload<>(&QTimer::start));
    connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    idle.start();
    // A reply that finished already has sent its signal, and waiting for it would not end before
    // the time-out. User input is held back while the loop runs, so a click cannot start a second
    // send in the middle of this one.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    idle.stop();
    // The last report may still have been waiting when the reply finished.
    if (!timedOut)
        reportProgress();

    if (timedOut) {
        // A partial answer is discarded so that it cannot be taken for a complete one.
        m_pieces.clear();
        m_lastError = reply->errorString();
        return SendResult::TimedOut;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // For HTTPS the proxy refuses the tunnel before the server is reached, so there may be an
    // error without an HTTP status. It is turned into 407 below, so that Send sees both forms of
    // the refusal alike.
    if (status.isValid() || error == QNetworkReply::ProxyAuthenticationRequiredError) {
        // Bytes that came with the end of the reply and were not announced by readyRead.
        const QString rest = decoder(reply->readAll());
        if (!rest.isEmpty())
            m_pieces << rest;
        m_status = status.isValid() ? status.toInt() : 407;
        m_statusText = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        if (m_statusText.isEmpty() && m_status == 407)
            m_statusText = QStringLiteral("Proxy Authentication Required");
        return SendResult::Replied;
    }
    // No HTTP status means no usable answer, so the pieces are dropped and the error text takes
    // their place.
    m_pieces.clear();
    m_lastError = reply->errorString();
    if (error == QNetworkReply::NoError)
        return SendResult::Replied;
    // Both mean that the connection was lost before an answer. The first arises when Qt tries to
    // send again and OneShotBody refuses the rewind; its own wording would not tell the user what
    // happened.
    if (error == QNetworkReply::ContentReSendError || error == QNetworkReply::RemoteHostClosedError)
        m_lastError = QStringLiteral("The server closed the connection before it replied");
    return isConnectFailure(error) ? SendResult::CannotConnect : SendResult::Failed;
}

// ---------------------------------------------------------------------------

TTolvaneHttp::TTolvaneHttp(Database &db, QObject *parent) : THttpUtil(db, parent)
{
    SetUserAgent(QStringLiteral("Tolvane"));
    // The host is read when the object is created, so a changed setting needs a new object. Port 0
    // leads to 443, the protocol being HTTPS.
    const HostAndPort velm = VelmHost();
    SetHost(velm.host);
    SetPort(velm.port);
    SetProtocol(THttpProtocol::hpHttps);
}

// Needs an open, connected session. The caller's list is filled when the server answered with a
// status below 300; otherwise an HttpError leaves it untouched.
void TTolvaneHttp::Upload(const QString &localFile, const QString &newName, bool test, QStringList &reply)
{
    OpenRequest(QStringLiteral("POST"), test ? QStringLiteral("ultest.php") : QStringLiteral("ulgo350.php"));
    QFile file(localFile);
    if (!file.open(QIODevice::ReadOnly))
        throw HttpError(QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(localFile), file.errorString()));
    // On a read error readAll returns what it got so far, so the error is tested separately; a
    // cut-off file must not be uploaded.
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw HttpError(QStringLiteral("Cannot read file \"%1\". %2").arg(QDir::toNativeSeparators(localFile), file.errorString()));
    // Kept in a member because Send may need the same bytes again after a proxy login. Folders are
    // stripped from both names, so the server learns no local path.
    m_body = uploadBody(withoutFolder(localFile), withoutFolder(newName), content);
    AddMultipartHeader();
    Send();
    CheckStatus();
    ReadReply(reply);
}

// Without an address nothing is sent. Send raises what keeps the request from being answered; the
// status of an answer is not tested here.
void TTolvaneHttp::NotifyHarm(const QString &incidentNo, const QString &email)
{
    if (email.isEmpty())
        return;
    OpenRequest(QStringLiteral("GET"), harmNotificationPath(incidentNo, email));
    // The member may still hold the bytes of an earlier upload, which would otherwise travel with
    // this request.
    m_body.clear();
    AddMultipartHeader();
    Send();
}

void TTolvaneHttp::Send()
{
    // Used for the wording of messages and for whether a login makes sense; types below 2 connect
    // directly. The session keeps the proxy it was opened with.
    const int proxyType = ReadProxySettings(database()).type;
    // Returns when some HTTP answer arrived, 407 included, and throws in the other cases.
    auto sendOnce = [&] {
        switch (SendRequest(m_body)) {
        case SendResult::Replied:
            return;
        case SendResult::TimedOut:
            throw HttpError(proxyType < 2 ? QStringLiteral("Internet time out error")
                                          : QStringLiteral("Proxy server time out error, check the Proxy Server Name"));
        case SendResult::CannotConnect:
            throw HttpError(QStringLiteral("Cannot connect to Internet"));
        case SendResult::Failed:
            throw HttpError(LastErrorText());
        }
    };
    sendOnce();
    if (StatusCode() != 407)
        return;
    // A login demand on a direct connection comes from a proxy the settings do not name, so asking
    // for credentials would not help.
    if (proxyType < 2)
        throw HttpError(QStringLiteral("Must use manual proxy server "));
    // Asks again as long as the proxy refuses the login. When the user gives none, the loop ends
    // with the status still 407, which CheckStatus then raises for an upload.
    while (StatusCode() == 407) {
        const ProxyCredentials login = AskProxyLogin();
        if (login.isEmpty())
            break;
        SetRequestProxyCredentials(login);
        sendOnce();
    }
}

} // namespace tolvane
