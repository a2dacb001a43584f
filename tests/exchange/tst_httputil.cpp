// The VELM upload client against the local VELM server and proxy on
// loopback: the upload body byte for byte, the harm notification's query,
// the three connection types, the proxy login, certificate checks and every
// way an exchange can fail.

#include "TestSupport.h"

#include "LocalProxy.h"
#include "TestCertificates.h"
#include "VelmServer.h"
#include "common/core/UIniFile.h"
#include "exchange/core/HttpUtil.h"
#include "exchange/core/VelmExchanges.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

// proxyLogin_data() has a column of QList<ProxyCredentials>, and QTest::addColumn() needs the
// element type known to Qt's meta-type system. The macro must stand outside every namespace, hence
// the full qualification.
Q_DECLARE_METATYPE(tolvane::ProxyCredentials)

namespace {

// The boundary as it appears in the body: multipart syntax puts two dashes before it, so this is
// two dashes longer than the value that uploadSendsTheExactBody() expects in the Content-Type
// header.
const QByteArray kDelimiter = "-----------------------------7d11fc42d01f0";

// A loopback port that nobody listens on.
quint16 deadPort()
{
    // Port 0 makes the system pick a free port. Once the listener is closed, a connection to that
    // number is refused.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

// Both spellings go. A proxy variable from the developer's shell, or one left by connectionTypes()
// or proxyLogin(), would otherwise decide where connections of type 2 go.
void clearProxyEnvironment()
{
    for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                             "ALL_PROXY", "NO_PROXY"})
        qunsetenv(name);
}

// Turns the outcome of an exchange into a value that can be compared. The marker for success is
// not empty, so an HttpError with an empty message would still be told apart from no error.
// Exceptions of other types pass through.
QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const HttpError &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

// QtTest runs each slot once per row of the _data() slot with the same name, and init() before
// each of those rows. Server, proxy and database are started once and shared, so whatever a test
// changes in them has to be put back by init() or by the test itself. Members are destroyed in
// reverse order: the proxy and the server go before the folder that holds the certificates.
class TestHttpUtil : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void uploadSendsTheExactBody_data();
    void uploadSendsTheExactBody();
    void harmNotificationQueryArrivesUnchanged_data();
    void harmNotificationQueryArrivesUnchanged();
    void harmNotificationIgnoresTheStatus();
    void userAgentDefaultsToHttpUtil_data();
    void userAgentDefaultsToHttpUtil();
    void replyIsReadAsTheArrivedPieces();
    void largeUploadWhileProgressLetsWindowsPaint();
    void connectionTypes_data();
    void connectionTypes();
    void failuresEndWithTheirMessage_data();
    void failuresEndWithTheirMessage();
    void unreadableLocalFileSendsNothing();
    void droppedConnectionIsNotSentAgain_data();
    void droppedConnectionIsNotSentAgain();
    void timeoutSettingIsBounded_data();
    void timeoutSettingIsBounded();
    void proxyLogin_data();
    void proxyLogin();
    void proxyLoginIsNotKeptAfterTheExchange();
    void certificatesAreVerified_data();
    void certificatesAreVerified();
    void sessionConnectionRequestChain();
    void connectionTestUploadsTestFile();
    void harmNotificationForIncident_data();
    void harmNotificationForIncident();
    void testHarmNotificationReports_data();
    void testHarmNotificationReports();

private:
    // The type is a QVariant so that a row can also ask for no type at all, by passing an invalid
    // one.
    void setProxyInfo(const QVariant &type, const QString &server = {}, const QString &port = {});
    // Runs a one-file upload with a fresh client; returns the reply pieces.
    QStringList upload(const QString &file, bool test = false, int timeoutMs = 10000);
    // The name is relative to the temporary folder and may contain folders. Returns the full path.
    QString writeFile(const QString &name, const QByteArray &content);

    QTemporaryDir m_dir;
    velmtest::TestCertificates m_certs;
    std::unique_ptr<TempDatabase> m_db;
    std::unique_ptr<velmtest::VelmServer> m_server;
    std::unique_ptr<velmtest::LocalProxy> m_proxy;
    // The logins that the prompt hands out, first one first. When none are left it returns empty
    // credentials, which the client takes as cancelling.
    QList<ProxyCredentials> m_answers;
    // How often the client has asked for a login since init().
    int m_prompts = 0;
};

// The order matters: the certificate files must exist before the server is started with them. A
// failed step ends the set-up, and QtTest then skips the tests.
void TestHttpUtil::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    QVERIFY2(velmtest::GenerateTestCertificates(m_dir.filePath("certs"), m_certs, &error), qPrintable(error));
    SetProgramFilePath(m_dir.filePath("Tolvane"));
    SetSettingsUsable(true);
    m_db = std::make_unique<TempDatabase>();
    m_server = std::make_unique<velmtest::VelmServer>();
    // Port 0 leaves the choice to the system, so parallel runs do not collide. The real number
    // comes from serverPort(), which init() writes into the host setting.
    QVERIFY2(m_server->start(m_certs.certFile, m_certs.keyFile, 0, &error), qPrintable(error));
    m_proxy = std::make_unique<velmtest::LocalProxy>();
    QVERIFY2(m_proxy->start(0, &error), qPrintable(error));
    // Stands in for the login dialog. With the answers {wrong, none} the first call returns the
    // wrong login, the second the empty one, and m_prompts ends at 2. The lambda holds this, so
    // cleanupTestCase() has to take it out again.
    SetProxyLoginPrompt([this] {
        ++m_prompts;
        return m_answers.isEmpty() ? ProxyCredentials{} : m_answers.takeFirst();
    });
}

// Runs before every test and every data row, and undoes what the one before may have changed:
// environment, server behaviour, recorded requests and visits, proxy login, queued answers, proxy
// type, host and CA settings. The time-out setting is not among them, so a test that writes it
// must clear it itself.
void TestHttpUtil::init()
{
    clearProxyEnvironment();
    m_server->behaviour = {};
    m_server->clearReceived();
    m_proxy->clearVisits();
    m_proxy->requireLogin({}, {});
    m_answers.clear();
    m_prompts = 0;
    // Type 1 connects directly, whatever proxies are named. Tests that need another type call
    // setProxyInfo() again.
    setProxyInfo(1);
    // Written anew each time because some tests point the host at a dead port or empty it, and
    // certificatesAreVerified() replaces the CA file.
    WriteSetting(kVelmHostSetting, QStringLiteral("127.0.0.1:%1").arg(m_server->serverPort()));
    WriteSetting(kCaCertificatesSetting, m_certs.caFile);
}

void TestHttpUtil::cleanupTestCase()
{
    // The installed prompt refers to this object and must not outlive it.
    SetProxyLoginPrompt({});
    clearProxyEnvironment();
}

void TestHttpUtil::setProxyInfo(const QVariant &type, const QString &server, const QString &port)
{
    // There is no WHERE and no INSERT: the statement changes whatever rows ProxyInfo has and
    // relies on the fresh database holding one.
    Query q(m_db->db, "UPDATE ProxyInfo SET ProxyType = :t, ProxyServer = :s, ProxyPort = :p");
    q.bind(":t", type);
    q.bind(":s", server);
    q.bind(":p", port);
    q.exec();
}

QString TestHttpUtil::writeFile(const QString &name, const QByteArray &content)
{
    const QString path = m_dir.filePath(name);
    // Names such as "out/H0.csv" need their folder made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // Opened without the Text flag, so line breaks reach the disk exactly as given, which the byte
    // comparisons depend on. QVERIFY is no help in a function that returns a value, because it
    // leaves with a plain return; a fatal message ends the run instead.
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Uses the same path as local file and as new name. The client is built on each call, so it picks
// up the settings and proxy type as they stand at that moment, and it remembers nothing from an
// earlier upload. An HttpError passes through to the caller, who usually wraps the call in
// errorOf().
QStringList TestHttpUtil::upload(const QString &file, bool test, int timeoutMs)
{
    TTolvaneHttp http(m_db->db);
    http.SetTimeout(timeoutMs);
    http.SetActive(true);
    http.SetConnected(true);
    QStringList reply{QStringLiteral("stale")};
    http.Upload(file, file, test, reply);
    return reply;
}

void TestHttpUtil::uploadSendsTheExactBody_data()
{
    QTest::addColumn<bool>("test");
    QTest::addColumn<QString>("localName");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QByteArray>("sentName");

    // The content length is passed explicitly because the literal contains a zero byte, at which
    // QByteArray would otherwise stop. Only the last part of the new name is to be sent: the
    // folder /var/spool/ must not reach the server.
    QTest::newRow("submission, binary bytes kept")
        << false << "out/H0.csv" << "/var/spool/0123456789ABCDEF0123456789ABCDEF.csv"
        << QByteArray("Hospital\r\nline two\nno final break\0\xff\xfe end", 38) << QByteArray("/ulgo350.php")
        << QByteArray("0123456789ABCDEF0123456789ABCDEF.csv");
    QTest::newRow("connection test") << true << "test.txt" << "test.txt" << QByteArray("connect test\r\n")
                                     << QByteArray("/ultest.php") << QByteArray("test.txt");
    // A backslash has to count as a folder separator on every platform, so "C:\VELM\Out\E.csv" is
    // sent as "E.csv". An empty file still gets its own part, with its headers followed by no
    // bytes.
    QTest::newRow("empty file, folder with backslashes")
        << false << "empty.csv" << "C:\\VELM\\Out\\E.csv" << QByteArray() << QByteArray("/ulgo350.php") << QByteArray("E.csv");
}

// Does not use upload(), because here the local name and the new name have to differ to show which
// one ends up where.
void TestHttpUtil::uploadSendsTheExactBody()
{
    QFETCH(bool, test);
    QFETCH(QString, localName);
    QFETCH(QString, newName);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, script);
    QFETCH(QByteArray, sentName);

    const QString local = writeFile(localName, content);
    TTolvaneHttp http(m_db->db);
    http.SetActive(true);
    http.SetConnected(true);
    QStringList reply{QStringLiteral("stale")};
    http.Upload(local, newName, test, reply);

    // Besides ruling out a second request, this guards the call to first() below, which must not
    // be made on an empty list.
    QCOMPARE(m_server->received().size(), 1);
    const velmtest::HttpRequest &r = m_server->received().first();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.target, script);
    QCOMPARE(r.header("Content-Type"), QByteArray("multipart/form-data; boundary=---------------------------7d11fc42d01f0"));
    QCOMPARE(r.header("User-Agent"), QByteArray("Tolvane"));
    // The newname part carries the new name, while filename= carries the name of the local file:
    // in the first row the 32-digit name and H0.csv. After the file comes a bare delimiter line,
    // then the closing one with "--" and an empty line. The comparison covers every byte, so any
    // change to this layout in the client shows up here.
    const QByteArray expected = kDelimiter + "\r\n"
                                + "Content-Disposition: form-data; name=\"newname\"\r\n"
                                + "\r\n"
                                + sentName + "\r\n"
                                + kDelimiter + "\r\n"
                                + "Content-Disposition: form-data; name=\"userfile\"; filename=\""
                                + QFileInfo(local).fileName().toUtf8() + "\"\r\n"
                                + "Content-Type: application/octet-stream\r\n"
                                + "\r\n"
                                + content + "\r\n"
                                + kDelimiter + "\r\n"
                                + kDelimiter + "--\r\n"
                                + "\r\n";
    QCOMPARE(r.body, expected);
    // A successful upload replaces the caller's list and does not append to it. The "stale" entry
    // was put in beforehand to show this.
    QVERIFY(!reply.contains(QStringLiteral("stale")));
    QVERIFY2(reply.join(QString()).contains(QStringLiteral("imported successfully")), qPrintable(reply.join('|')));
}

void TestHttpUtil::harmNotificationQueryArrivesUnchanged_data()
{
    QTest::addColumn<QString>("incident");
    QTest::addColumn<QString>("email");

    // The rows after this one use characters that mean something in a query or are not ASCII, so
    // each fails if the client leaves out the escaping it needs.
    QTest::newRow("plain") << "0" << "pharmacy@hospital.example";
    // Unescaped, this ampersand would cut the address in two and the query would have three pairs,
    // not two.
    QTest::newRow("ampersand and plus") << "12345" << "risk&safety+velm@hospital.example";
    // If the client did not escape the percent sign, the server would decode "%41" to "A" and the
    // address would no longer match.
    QTest::newRow("spaces, equals, percent, question mark") << "7" << "first last=%41?@x.example";
    QTest::newRow("non-ASCII") << "8" << QStringLiteral("\u00e9lise.m\u00fcller@h\u00f4pital.example");
}

void TestHttpUtil::harmNotificationQueryArrivesUnchanged()
{
    QFETCH(QString, incident);
    QFETCH(QString, email);

    TTolvaneHttp http(m_db->db);
    http.SetActive(true);
    http.SetConnected(true);
    http.NotifyHarm(incident, email);

    QCOMPARE(m_server->received().size(), 1);
    const velmtest::HttpRequest &r = m_server->received().first();
    QCOMPARE(r.method, QByteArray("GET"));
    QCOMPARE(r.path(), QByteArray("/email_harm_incident.php"));
    // Split before decoding: an escaped ampersand is still "%26" here and stays inside its pair.
    // The prefixes checked below also fix the order of the two parameters.
    const QList<QByteArray> pairs = r.query().split('&');
    QCOMPARE(pairs.size(), 2);
    QVERIFY(pairs[0].startsWith("harm_death_incident="));
    QVERIFY(pairs[1].startsWith("email_to="));
    QCOMPARE(r.queryValues().value("harm_death_incident"), incident);
    QCOMPARE(r.queryValues().value("email_to"), email);
    QVERIFY(r.body.isEmpty());
}

// NotifyHarm() must return normally although the server answers 500, since an HttpError leaving
// this slot would fail the test. An upload differs: failuresEndWithTheirMessage() expects an error
// for the same status.
void TestHttpUtil::harmNotificationIgnoresTheStatus()
{
    m_server->behaviour.status = 500;
    TTolvaneHttp http(m_db->db);
    http.SetActive(true);
    http.SetConnected(true);
    http.NotifyHarm("3", "a@b.example"); // no error for the status
    QCOMPARE(m_server->received().size(), 1);

    // And an empty address sends nothing at all.
    m_server->clearReceived();
    http.NotifyHarm("3", QString());
    QVERIFY(m_server->received().isEmpty());
}

// The client under test starts out with the agent "Tolvane", yet setting an empty or blank one
// does not bring that back: the fallback is "HttpUtil". Blanks at either end are cut, while the
// one inside "Ward 4" stays.
void TestHttpUtil::userAgentDefaultsToHttpUtil_data()
{
    QTest::addColumn<QString>("agent");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("empty") << "" << QByteArray("HttpUtil");
    QTest::newRow("blanks") << "   " << QByteArray("HttpUtil");
    QTest::newRow("trimmed") << " Ward 4 " << QByteArray("Ward 4");
}

void TestHttpUtil::userAgentDefaultsToHttpUtil()
{
    QFETCH(QString, agent);
    QFETCH(QByteArray, sent);
    TTolvaneHttp http(m_db->db);
    http.SetUserAgent(agent);
    http.SetActive(true);
    http.SetConnected(true);
    http.NotifyHarm("1", "a@b.example");
    QCOMPARE(m_server->received().size(), 1);
    QCOMPARE(m_server->received().first().header("User-Agent"), sent);
}

void TestHttpUtil::replyIsReadAsTheArrivedPieces()
{
    // The pause between the two halves of the reply has to be long enough that they are not read
    // together as one piece.
    m_server->behaviour.splitPauseMs = 1000;
    const QStringList reply = upload(writeFile("pieces.csv", "x"));
    // The words arrive split, so no single piece holds them.
    QCOMPARE(reply.size(), 2);
    QVERIFY(reply.join(QString()).contains(QStringLiteral("imported successfully")));
    QVERIFY(!reply[0].contains(QStringLiteral("imported successfully")));
    QVERIFY(!reply[1].contains(QStringLiteral("imported successfully")));
}

void TestHttpUtil::largeUploadWhileProgressLetsWindowsPaint()
{
    // A body of many network chunks, and a progress callback that runs the
    // event loop for a while, the way a window repainting between steps does
    // on a busy machine. The upload must arrive whole instead of waiting for
    // the time-out.
    QByteArray content;
    content.reserve(300000);
    // Yields "0", a line break, then "7919,15838," and so on, with a line break after each
    // thirteenth number. As the numbers keep growing, a chunk that is lost, doubled or out of
    // place makes the final comparison fail; a constant filler could hide a swap.
    for (int i = 0; content.size() < 300000; ++i)
        content += QByteArray::number(i * 7919) + (i % 13 == 0 ? "\r\n" : ",");
    const QString file = writeFile("large.csv", content);

    TTolvaneHttp http(m_db->db);
    http.SetTimeout(5000);
    QList<qint64> reports;
    qint64 reportedTotal = 0;
    int depth = 0;
    int deepest = 0;
    // qWait() runs the event loop inside the callback. If the client reported progress again from
    // within that loop, depth would reach 2 before the first call has counted it down, and deepest
    // would record it.
    http.OnUploadProgress = [&](qint64 sent, qint64 total) {
        reports << sent;
        reportedTotal = total;
        deepest = std::max(deepest, ++depth);
        QTest::qWait(20);
        --depth;
    };
    http.SetActive(true);
    http.SetConnected(true);
    QStringList reply;
    // An upload that stalls ends with the time-out message after the 5 seconds set above, so the
    // comparison shows the reason.
    QCOMPARE(errorOf([&] { http.Upload(file, "large.csv", false, reply); }), QStringLiteral("<no error>"));

    QCOMPARE(m_server->received().size(), 1);
    const velmtest::UploadCheck check = velmtest::CheckUpload(m_server->received().first());
    QVERIFY2(check.ok, qPrintable(check.reason));
    QCOMPARE(check.content, content);
    QVERIFY2(reply.join(QString()).contains(QStringLiteral("imported successfully")), qPrintable(reply.join('|')));
    // Progress went forward in several steps, never beyond the body, and the
    // callback was never entered again while it ran.
    QVERIFY2(reports.size() > 1, qPrintable(QString::number(reports.size())));
    // Equal neighbours pass this check: a count may be reported twice but must not go back.
    QVERIFY(std::is_sorted(reports.begin(), reports.end()));
    // The total covers the whole multipart body with its delimiters and part headers, so it is
    // larger than the file alone.
    QVERIFY(reportedTotal > content.size());
    QVERIFY(reports.last() <= reportedTotal);
    QCOMPARE(deepest, 1);
}

// A proxy that must not be used is set up in one of two ways. On a dead port, wrongly using it
// makes the upload fail, as with the system's proxy in the row for type 3. When live, wrongly
// using it would let the upload succeed, but the visit it leaves behind gives it away, as in the
// rows for 1 and 7.
void TestHttpUtil::connectionTypes_data()
{
    QTest::addColumn<QVariant>("type");
    QTest::addColumn<bool>("manualProxyLive"); // ProxyServer/Port name the live proxy (else a dead port)
    QTest::addColumn<bool>("systemProxyLive"); // https_proxy names the live proxy (else a dead port)
    QTest::addColumn<bool>("viaProxy");

    QTest::newRow("0 connects directly") << QVariant(0) << false << false << false;
    // An invalid QVariant, so the type is stored as no value and not as 0.
    QTest::newRow("no type connects directly") << QVariant() << false << false << false;
    QTest::newRow("1 ignores proxies named anywhere") << QVariant(1) << true << true << false;
    QTest::newRow("7 connects directly") << QVariant(7) << true << true << false;
    QTest::newRow("2 uses the system's proxy") << QVariant(2) << false << true << true;
    QTest::newRow("3 uses the named proxy, not the system's") << QVariant(3) << true << false << true;
}

void TestHttpUtil::connectionTypes()
{
    QFETCH(QVariant, type);
    QFETCH(bool, manualProxyLive);
    QFETCH(bool, systemProxyLive);
    QFETCH(bool, viaProxy);

    const quint16 dead = deadPort();
    const quint16 manual = manualProxyLive ? m_proxy->serverPort() : dead;
    const quint16 system = systemProxyLive ? m_proxy->serverPort() : dead;
    // Has to come before upload(), which builds its client from these values.
    setProxyInfo(type, "127.0.0.1", QString::number(manual));
    qputenv("https_proxy", QByteArray("http://127.0.0.1:") + QByteArray::number(system));
    qputenv("http_proxy", QByteArray("http://127.0.0.1:") + QByteArray::number(system));

    const QStringList reply = upload(writeFile("types.csv", "row"));
    QVERIFY(reply.join(QString()).contains(QStringLiteral("imported successfully")));
    QCOMPARE(m_server->received().size(), 1);
    if (viaProxy) {
        QVERIFY(!m_proxy->visits().isEmpty());
        // The server speaks HTTPS, so the client asks the proxy for a tunnel. The target must be
        // the server's own address and port, which shows that the proxy did not lead elsewhere.
        QCOMPARE(m_proxy->visits().last().method, QByteArray("CONNECT"));
        QCOMPARE(m_proxy->visits().last().target, QByteArray("127.0.0.1:") + QByteArray::number(m_server->serverPort()));
    } else {
        // The upload has succeeded at this point, so no visit means that it went straight to the
        // server.
        QVERIFY(m_proxy->visits().isEmpty());
    }
}

void TestHttpUtil::failuresEndWithTheirMessage_data()
{
    QTest::addColumn<int>("proxyType");
    // 0 leaves the server to its normal answer, 200 OK.
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("stall");
    QTest::addColumn<QString>("down"); // "server" or "proxy": nothing listens there
    QTest::addColumn<QString>("expected");

    // For an HTTP error the message is the reason phrase followed by the code in brackets.
    QTest::newRow("404") << 1 << 404 << 0 << false << "" << "Not Found (404)";
    QTest::newRow("500") << 1 << 500 << 0 << false << "" << "Internal Server Error (500)";
    QTest::newRow("redirect is not followed") << 1 << 301 << 0 << false << "" << "Moved Permanently (301)";
    QTest::newRow("refused, direct") << 1 << 0 << 0 << false << "server" << "Cannot connect to Internet";
    QTest::newRow("refused, through the proxy") << 3 << 0 << 0 << false << "server" << "Cannot connect to Internet";
    QTest::newRow("proxy not running") << 3 << 0 << 0 << false << "proxy" << "Cannot connect to Internet";
    // The server waits 5 seconds and the client only 1, so the time-out strikes before any reply.
    QTest::newRow("slow server, direct") << 1 << 0 << 5000 << false << "" << "Internet time out error";
    QTest::newRow("reply never ends, direct") << 1 << 0 << 0 << true << "" << "Internet time out error";
    // The same stall as in the row above, but through a named proxy the time-out gets a message of
    // its own that points the user to the proxy's name.
    QTest::newRow("reply never ends, through the proxy")
        << 3 << 0 << 0 << true << "" << "Proxy server time out error, check the Proxy Server Name";
    // The trailing blank belongs to the expected message, which is compared exactly.
    QTest::newRow("407 on a direct connection") << 1 << 407 << 0 << false << "" << "Must use manual proxy server ";
    QTest::newRow("407 with type 0") << 0 << 407 << 0 << false << "" << "Must use manual proxy server ";
}

// Each row breaks one thing and checks two results: the exact message, and that the caller's list
// is left alone.
void TestHttpUtil::failuresEndWithTheirMessage()
{
    QFETCH(int, proxyType);
    QFETCH(int, status);
    QFETCH(int, delayMs);
    QFETCH(bool, stall);
    QFETCH(QString, down);
    QFETCH(QString, expected);

    // The direct rows get the live proxy's address as well, and types 0 and 1 have to ignore it.
    // Only the "proxy" row points at a dead port.
    setProxyInfo(proxyType, "127.0.0.1", QString::number(down == "proxy" ? deadPort() : m_proxy->serverPort()));
    m_server->behaviour.status = status;
    m_server->behaviour.delayMs = delayMs;
    m_server->behaviour.stall = stall;
    // Replaces the address that init() wrote, and does so before the client is built. In the row
    // through the proxy, the proxy itself runs and only the target behind it is dead.
    if (down == "server")
        WriteSetting(kVelmHostSetting, QStringLiteral("127.0.0.1:%1").arg(deadPort()));

    const QString file = writeFile("failure.csv", "data");
    TTolvaneHttp http(m_db->db);
    // A short time-out only where one is awaited; elsewhere a slow machine must not trip it.
    http.SetTimeout(delayMs > 0 || stall ? 1000 : 10000);
    http.SetActive(true);
    http.SetConnected(true);
    QStringList reply{QStringLiteral("caller's own line")};
    QCOMPARE(errorOf([&] { http.Upload(file, file, false, reply); }), expected);
    // In contrast to success, a failed upload must neither clear the list nor add pieces of the
    // reply to it.
    QCOMPARE(reply, QStringList{QStringLiteral("caller's own line")});
}

void TestHttpUtil::unreadableLocalFileSendsNothing()
{
    // The folder is never created, so opening the file fails on every platform, whatever the
    // user's rights.
    const QString missing = m_dir.filePath("no-such-folder/H0.csv");
    QStringList reply{QStringLiteral("kept")};
    TTolvaneHttp http(m_db->db);
    http.SetActive(true);
    http.SetConnected(true);
    const QString message = errorOf([&] { http.Upload(missing, "H0.csv", false, reply); });
    // The message names the file the way the platform writes paths, on Windows with backslashes.
    QVERIFY2(message.contains(QDir::toNativeSeparators(missing)), qPrintable(message));
    // The client has to find out that it cannot read the file before any request leaves, or the
    // server would receive an upload without its content.
    QVERIFY(m_server->received().isEmpty());
    QCOMPARE(reply, QStringList{QStringLiteral("kept")});
}

void TestHttpUtil::droppedConnectionIsNotSentAgain_data()
{
    QTest::addColumn<int>("proxyType");
    QTest::addColumn<bool>("harm"); // the harm notification instead of an upload

    QTest::newRow("upload, direct") << 1 << false;
    QTest::newRow("upload, through the named proxy") << 3 << false;
    QTest::newRow("harm notification") << 1 << true;
}

void TestHttpUtil::droppedConnectionIsNotSentAgain()
{
    QFETCH(int, proxyType);
    QFETCH(bool, harm);

    // The server reads the whole request and closes the connection without
    // a reply: it may well have imported the file. The client must not send
    // it again by itself.
    setProxyInfo(proxyType, "127.0.0.1", QString::number(m_proxy->serverPort()));
    m_server->behaviour.dropAfterBody = true;
    const QString file = writeFile("dropped.csv", "row 1\r\nrow 2\r\n");
    TTolvaneHttp http(m_db->db);
    // Well above what the exchange needs, so the dropped connection ends it and not the time-out.
    http.SetTimeout(10000);
    http.SetActive(true);
    http.SetConnected(true);
    QStringList reply{QStringLiteral("caller's own line")};
    const QString message = errorOf([&] {
        if (harm)
            http.NotifyHarm("12", "a@b.example");
        else
            http.Upload(file, "0123.csv", false, reply);
    });
    // The server records a request even when it drops the connection, so a silent second attempt
    // by the client or the network library would make this 2.
    QCOMPARE(m_server->received().size(), 1);
    // For the harm notification only the single request is checked, not whether or how the failure
    // is reported.
    if (!harm) {
        QCOMPARE(message, QStringLiteral("The server closed the connection before it replied"));
        QCOMPARE(reply, QStringList{QStringLiteral("caller's own line")});
        // The one request that arrived was complete: the connection was dropped after the body and
        // not in the middle of it.
        QVERIFY(velmtest::CheckUpload(m_server->received().first()).ok);
    }
}

void TestHttpUtil::timeoutSettingIsBounded_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("expectedMs");

    const int longest = kMaxHttpTimeoutSeconds * 1000;
    QTest::newRow("absent") << "" << kDefaultHttpTimeoutSeconds * 1000;
    QTest::newRow("30 seconds") << "30" << 30000;
    // Too small and too large are treated differently: zero and negative values fall back to the
    // default, while values above the maximum are cut down to it.
    QTest::newRow("zero takes the default") << "0" << kDefaultHttpTimeoutSeconds * 1000;
    QTest::newRow("negative takes the default") << "-5" << kDefaultHttpTimeoutSeconds * 1000;
    QTest::newRow("the longest") << QString::number(kMaxHttpTimeoutSeconds) << longest;
    QTest::newRow("just beyond the longest") << QString::number(kMaxHttpTimeoutSeconds + 1) << longest;
    // 2147484 seconds are 2147484000 ms, which is 353 more than the largest int, 2147483647. The
    // limit therefore has to be applied before the value is turned into milliseconds, or the
    // product overflows.
    QTest::newRow("milliseconds beyond an int") << "2147484" << longest;
    QTest::newRow("largest int") << "2147483647" << longest;
    // This number does not fit an int at all, so it counts as unreadable and yields the default,
    // unlike the largest int one row up, which is cut to the maximum.
    QTest::newRow("beyond an int") << "99999999999" << kDefaultHttpTimeoutSeconds * 1000;
}

void TestHttpUtil::timeoutSettingIsBounded()
{
    QFETCH(QString, setting);
    QFETCH(int, expectedMs);
    WriteSetting(kHttpTimeoutSetting, setting);
    // The setting is read while the client is constructed, so it can be emptied again straight
    // afterwards. That happens before QCOMPARE on purpose: a failed comparison returns from the
    // slot at once, and init() would not clear the value for the tests that follow.
    const THttpUtil http(m_db->db);
    WriteSetting(kHttpTimeoutSetting, QString());
    QCOMPARE(http.Timeout(), expectedMs);
}

void TestHttpUtil::proxyLogin_data()
{
    QTest::addColumn<int>("proxyType");
    // The logins the user gives in turn; prompts is how often the client should ask. The two
    // together show that a refused login leads to another question and an empty one ends the
    // exchange.
    QTest::addColumn<QList<ProxyCredentials>>("answers");
    QTest::addColumn<int>("prompts");
    QTest::addColumn<QString>("expected"); // empty: the upload goes through

    const ProxyCredentials right{QStringLiteral("nurse"), QStringLiteral("s3cret pass")};
    const ProxyCredentials wrong{QStringLiteral("nurse"), QStringLiteral("guess")};
    const ProxyCredentials none;
    QTest::newRow("manual, cancelled at once") << 3 << QList<ProxyCredentials>{none} << 1
                                               << "Proxy Authentication Required (407)";
    QTest::newRow("manual, right login") << 3 << QList<ProxyCredentials>{right} << 1 << "";
    QTest::newRow("manual, wrong then right") << 3 << QList<ProxyCredentials>{wrong, right} << 2 << "";
    QTest::newRow("manual, wrong then cancelled") << 3 << QList<ProxyCredentials>{wrong, none} << 2
                                                  << "Proxy Authentication Required (407)";
    // An empty user name with a password must be tried and refused, which leads to a second
    // prompt. If the client took it for cancelling, it would ask only once.
    QTest::newRow("password only is a login") << 3 << QList<ProxyCredentials>{{QString(), QStringLiteral("x")}, none} << 2
                                              << "Proxy Authentication Required (407)";
    QTest::newRow("system, right login") << 2 << QList<ProxyCredentials>{right} << 1 << "";
}

void TestHttpUtil::proxyLogin()
{
    QFETCH(int, proxyType);
    QFETCH(QList<ProxyCredentials>, answers);
    QFETCH(int, prompts);
    QFETCH(QString, expected);

    m_proxy->requireLogin("nurse", "s3cret pass");
    setProxyInfo(proxyType, "127.0.0.1", QString::number(m_proxy->serverPort()));
    // Needed for the row of type 2, which takes its proxy from the environment; the rows of type 3
    // use the address stored just above.
    qputenv("https_proxy", QByteArray("http://127.0.0.1:") + QByteArray::number(m_proxy->serverPort()));
    m_answers = answers;

    const QString file = writeFile("login.csv", "x");
    const QString message = errorOf([&] { upload(file); });
    QCOMPARE(m_prompts, prompts);
    if (expected.isEmpty()) {
        QCOMPARE(message, QStringLiteral("<no error>"));
        QCOMPARE(m_server->received().size(), 1);
        // Only the last visit counts, since earlier ones may have been turned away without a login
        // or with the wrong one.
        QCOMPARE(m_proxy->visits().last().login, QStringLiteral("nurse"));
        QVERIFY(m_proxy->visits().last().admitted);
    } else {
        QCOMPARE(message, expected);
        // Without an accepted login the proxy opens no tunnel, so nothing can reach the server.
        QVERIFY(m_server->received().isEmpty());
    }
}

// upload() builds a new client on each call, so a login could only carry over if something outside
// the client kept it. The second prompt would then not come and m_prompts would stay at 1.
void TestHttpUtil::proxyLoginIsNotKeptAfterTheExchange()
{
    m_proxy->requireLogin("nurse", "pw");
    setProxyInfo(3, "127.0.0.1", QString::number(m_proxy->serverPort()));
    const QString file = writeFile("twice.csv", "x");
    m_answers = {{QStringLiteral("nurse"), QStringLiteral("pw")}};
    upload(file);
    QCOMPARE(m_prompts, 1);
    // A new client knows nothing of the last one's login: the user is asked again.
    m_answers = {{QStringLiteral("nurse"), QStringLiteral("pw")}};
    upload(file);
    QCOMPARE(m_prompts, 2);
    QCOMPARE(m_server->received().size(), 2);
}

void TestHttpUtil::certificatesAreVerified_data()
{
    // Apart from the empty one, these values are markers that the test turns into real paths,
    // because the temporary folder is not known by a fixed name.
    QTest::addColumn<QString>("caSetting");
    QTest::addColumn<QString>("expected"); // part of the message

    QTest::newRow("server's CA not trusted") << "" << "SSL handshake failed";
    // A CA file that is set but missing or unreadable must end the exchange with an error and not
    // quietly fall back to other certificates.
    QTest::newRow("CA file missing") << "missing.pem" << "Cannot read the CA certificates in";
    QTest::newRow("CA file not PEM") << "garbage.pem" << "Cannot read the CA certificates in";
    QTest::newRow("another CA trusted instead") << "other-ca" << "SSL handshake failed";
}

void TestHttpUtil::certificatesAreVerified()
{
    QFETCH(QString, caSetting);
    QFETCH(QString, expected);

    QString ca = caSetting;
    if (caSetting == "garbage.pem")
        ca = writeFile("garbage.pem", "not a certificate");
    else if (caSetting == "missing.pem")
        ca = m_dir.filePath("missing.pem");
    else if (caSetting == "other-ca") {
        // A different authority's certificate: trusting it does not make the server trusted.
        velmtest::TestCertificates other;
        QString error;
        // Written to a folder of its own, so that the files the running server was started with
        // are not replaced.
        QVERIFY2(velmtest::GenerateTestCertificates(m_dir.filePath("other-ca"), other, &error), qPrintable(error));
        ca = other.caFile;
    }
    WriteSetting(kCaCertificatesSetting, ca);

    const QString file = writeFile("tls.csv", "x");
    const QString message = errorOf([&] { upload(file); });
    // Only part of the message is compared, because the rest may depend on the path or the TLS
    // library.
    QVERIFY2(message.contains(expected), qPrintable(message));
    // In each row the exchange has to end before an HTTP request is sent, so the file's content
    // never goes out to a server that was not verified.
    QVERIFY(m_server->received().isEmpty());
}

// A request needs a connection, and a connection needs an active session and a host. Each step
// taken too early must throw an HttpError, and closing the session must undo the later steps too.
void TestHttpUtil::sessionConnectionRequestChain()
{
    THttpUtil http(m_db->db);
    QCOMPARE(http.UserAgent(), QStringLiteral("HttpUtil"));
    QCOMPARE(http.Protocol(), THttpProtocol::hpHttp);
    QCOMPARE(http.EffectivePort(), 80);
    QVERIFY(errorOf([&] { http.SetConnected(true); }) != "<no error>"); // no session yet
    http.SetActive(true);
    QVERIFY(errorOf([&] { http.SetConnected(true); }) != "<no error>"); // no host
    http.SetHost("127.0.0.1");
    // This test starts nothing on port 80, so connecting and opening a request here must succeed
    // without a server answering.
    http.SetConnected(true);
    http.OpenRequest("GET", "ultest.php");
    http.AddMultipartHeader();
    // Closing the session closes the connection and the request with it.
    http.SetActive(false);
    QVERIFY(!http.Connected());
    // The request is gone, so there is nothing to add a header to. The next line shows that no new
    // request can be opened either, because the connection went with the session.
    QVERIFY(errorOf([&] { http.AddMultipartHeader(); }) != "<no error>");
    QVERIFY(errorOf([&] { http.OpenRequest("GET", "ultest.php"); }) != "<no error>");

    // The VELM client: HTTPS to the host of the setting, or the placeholder.
    WriteSetting(kVelmHostSetting, QString());
    // Only constructed and asked for its values, never connected, so the default host is not
    // contacted.
    TTolvaneHttp velm(m_db->db);
    QCOMPARE(velm.Host(), QString::fromLatin1(kDefaultVelmHost));
    QCOMPARE(velm.EffectivePort(), 443);
    QCOMPARE(velm.UserAgent(), QStringLiteral("Tolvane"));
}

void TestHttpUtil::connectionTestUploadsTestFile()
{
    const QStringList reply = TestWebConnection(m_db->db);
    QVERIFY(reply.join(QString()).contains(QStringLiteral("imported successfully")));
    QCOMPARE(m_server->received().size(), 1);
    const velmtest::HttpRequest &r = m_server->received().first();
    QCOMPARE(r.target, QByteArray("/ultest.php"));
    const velmtest::UploadCheck c = velmtest::CheckUpload(r);
    QVERIFY2(c.ok, qPrintable(c.reason));
    QCOMPARE(c.newName, QStringLiteral("test.txt"));
    QCOMPARE(c.fileName, QStringLiteral("test.txt"));
    QCOMPARE(c.content, QByteArray("connect test\r\n"));
    // The test file is made in the program's folder and is still there after the upload.
    QVERIFY(QFile::exists(QDir(ProgramFolder()).filePath("test.txt")));

    // Its failures reach the caller.
    m_server->behaviour.status = 503;
    QCOMPARE(errorOf([&] { TestWebConnection(m_db->db); }), QStringLiteral("Service Unavailable (503)"));
}

void TestHttpUtil::harmNotificationForIncident_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("serverDown");
    // False for two different reasons: without an address nothing is attempted, and with the
    // server down the attempt fails. In both cases the caller must not notice.
    QTest::addColumn<bool>("sent");
    QTest::newRow("hospital with an address") << "ward&pharmacy+1@h.example" << false << true;
    QTest::newRow("hospital without an address") << "" << false << false;
    QTest::newRow("server down: no error") << "a@h.example" << true << false;
}

void TestHttpUtil::harmNotificationForIncident()
{
    QFETCH(QString, email);
    QFETCH(bool, serverDown);
    QFETCH(bool, sent);

    // Has to exist before the notification is sent, so that a message shown to the user would be
    // recorded in it.
    RecordingMessages messages;
    // Leaves the inserted hospital as the only one, so the query below can read back the number
    // the database gave it without a condition.
    m_db->db.execBatch("DELETE FROM Hospital");
    Query ins(m_db->db, "INSERT INTO Hospital (Name, Email) VALUES ('General', :e)");
    ins.bind(":e", email);
    ins.exec();
    const int hospitalNo = scalar(m_db->db, "SELECT HospitalNo FROM Hospital").toInt();
    if (serverDown)
        WriteSetting(kVelmHostSetting, QStringLiteral("127.0.0.1:%1").arg(deadPort()));

    // Must not throw even with the server down: there is no errorOf() here, so an escaping
    // HttpError would fail the test.
    NotifyHarmForIncident(m_db->db, 4711, hospitalNo);

    QVERIFY(messages.shown.isEmpty());
    QCOMPARE(m_server->received().size(), sent ? 1 : 0);
    if (sent) {
        QCOMPARE(m_server->received().first().queryValues().value("harm_death_incident"), QStringLiteral("4711"));
        QCOMPARE(m_server->received().first().queryValues().value("email_to"), email);
    }
}

// The hospital dialog's test notification says what was sent and what the
// server answered, or why nothing got through.
void TestHttpUtil::testHarmNotificationReports_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("serverDown");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("report"); // %1: the server's host and port
    QTest::addColumn<int>("requests");
    // The part that the reports have in common. It ends in a comma and a blank because each report
    // continues the sentence after it.
    const QString what = "the harm notification of test incident 0, to be e-mailed to risk@h.example, ";
    // The blanks around the address are cut, and the report names the trimmed one.
    QTest::newRow("answered") << " risk@h.example " << 0 << false << true
                              << "Sent " + what + "to the VELM web server %1.\nThe server answered 200 OK:\n"
                                                  "Harm notification for incident 0 sent to risk@h.example"
                              << 1;
    QTest::newRow("refused with 500") << "risk@h.example" << 500 << false << false
                                      << "The VELM web server %1 refused " + what +
                                             "answering 500 Internal Server Error:\nInternal Server Error"
                                      << 1;
    QTest::newRow("no such script") << "risk@h.example" << 404 << false << false
                                    << "The VELM web server %1 refused " + what + "answering 404 Not Found:\nNot Found"
                                    << 1;
    QTest::newRow("server down") << "risk@h.example" << 0 << true << false
                                 << "Could not send " + what + "to the VELM web server %1:\nCannot connect to Internet"
                                 << 0;
    // An address of blanks only counts as none: no request is made, and the advice arrives as an
    // error, not as a returned report.
    QTest::newRow("no address") << "  " << 0 << false << false
                                << "No test harm notification was sent: the hospital has no e-mail address.\n"
                                   "Type the address that harm notifications go to in \"Email:\", save, and send "
                                   "the test again."
                                << 0;
}

void TestHttpUtil::testHarmNotificationReports()
{
    QFETCH(QString, email);
    QFETCH(int, status);
    QFETCH(bool, serverDown);
    QFETCH(bool, accepted);
    QFETCH(QString, report);
    QFETCH(int, requests);
    m_server->behaviour.status = status;
    quint16 port = m_server->serverPort();
    if (serverDown) {
        port = deadPort();
        WriteSetting(kVelmHostSetting, QStringLiteral("127.0.0.1:%1").arg(port));
    }
    // The port is only known at run time, so the placeholder is filled in here, with the dead port
    // when the server is down. The report for a missing address has no placeholder and stays as it
    // is.
    report.replace("%1", QStringLiteral("127.0.0.1:%1").arg(port));
    QString told;
    bool sent = false;
    // An accepted notification returns its report, while a refusal or failure throws it as an
    // HttpError. Both texts end up in told, and sent records which way they came.
    try {
        told = SendTestHarmNotification(m_db->db, email);
        sent = true;
    } catch (const HttpError &e) {
        told = e.message();
    }
    QCOMPARE(sent, accepted);
    QCOMPARE(told, report);
    QCOMPARE(m_server->received().size(), requests);
    if (requests)
        QCOMPARE(m_server->received().first().queryValues().value("harm_death_incident"), QStringLiteral("0"));
}

QTEST_GUILESS_MAIN(TestHttpUtil)
#include "tst_httputil.moc"
