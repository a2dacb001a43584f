// The "Proxy Login" dialog: what it returns for each way it is closed, and
// the dialog answering a real proxy's 407 in the middle of an upload.

#include "TestSupport.h"

#include "LocalProxy.h"
#include "TestCertificates.h"
#include "VelmServer.h"
#include "common/core/UIniFile.h"
#include "exchange/core/HttpUtil.h"
#include "exchange/gui/FProxy.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Waits (boundedly) for the modal login dialog, then lets the action work on it.
void whenLoginShows(std::function<void(TFProxy *)> action)
{
    // The timer lives on the heap because this function returns before the dialog opens; it ticks
    // later, inside the dialog's own modal event loop. The try count is shared for the same
    // reason: it must outlive this call.
    auto *poll = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, tries, action] {
        // Any other modal window, or none, gives null here, and the polling goes on.
        auto *dialog = qobject_cast<TFProxy *>(QApplication::activeModalWidget());
        if (dialog)
            action(dialog);
        // At 20 ms a tick, the 251st miss ends the wait after about five seconds. The timer is
        // inside its own signal here, so it is deleted later, not at once.
        if (dialog || ++*tries > 250) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(20);
}

} // namespace

// Drives the login dialog alone, then as part of an upload. A modal dialog blocks its caller, so
// each test that opens one arms whenLoginShows first and makes the blocking call afterwards. The
// login prompt set in initTestCase is shared by the whole run and emptied in cleanupTestCase.
class TestFProxy : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void dialogShape();
    void returnsTextsOnlyWhenLoggedOn_data();
    void returnsTextsOnlyWhenLoggedOn();
    void answersProxyDuringUpload();
};

void TestFProxy::initTestCase() { InstallProxyLoginDialog(); }

void TestFProxy::cleanupTestCase() { SetProxyLoginPrompt({}); }

void TestFProxy::dialogShape()
{
    TFProxy d;
    QCOMPARE(d.windowTitle(), QStringLiteral("Proxy Login"));
    QCOMPARE(d.lblLogin->text(), QStringLiteral("Proxy Login:"));
    QCOMPARE(d.lblPassword->text(), QStringLiteral("Proxy Password:"));
    QCOMPARE(d.btnLogOn->text(), QStringLiteral("Proxy Log on"));
    QVERIFY(d.btnLogOn->isDefault());
    QCOMPARE(d.edtPassword->echoMode(), QLineEdit::Password);
    QCOMPARE(d.edtLogin->echoMode(), QLineEdit::Normal);
}

void TestFProxy::returnsTextsOnlyWhenLoggedOn_data()
{
    QTest::addColumn<QString>("closeBy");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("returned");

    // The blanks around the password and the single backslash in the login must come back
    // untouched, so nothing may trim or rewrite the texts.
    QTest::newRow("button") << "button" << "DOMAIN\\nurse" << " pass word " << true;
    QTest::newRow("Enter presses the default button") << "enter" << "nurse" << "pw" << true;
    // An empty login is still an answer: the password comes back as typed.
    QTest::newRow("password only") << "button" << "" << "pw" << true;
    // In this row and the next both fields are filled before closing, so empty results show that
    // the texts were dropped.
    QTest::newRow("Escape") << "escape" << "nurse" << "pw" << false;
    QTest::newRow("close box") << "close" << "nurse" << "pw" << false;
}

void TestFProxy::returnsTextsOnlyWhenLoggedOn()
{
    QFETCH(QString, closeBy);
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(bool, returned);

    // Without this flag the Escape and close rows would pass even if no dialog appeared, because
    // they expect empty texts.
    bool shown = false;
    whenLoginShows([&](TFProxy *d) {
        shown = true;
        QTest::keyClicks(d->edtLogin, login);
        QTest::keyClicks(d->edtPassword, password);
        // Return goes to the password field, not to the button, so it works only through the
        // dialog's default button.
        if (closeBy == "button")
            QTest::mouseClick(d->btnLogOn, Qt::LeftButton);
        else if (closeBy == "enter")
            QTest::keyClick(d->edtPassword, Qt::Key_Return);
        else if (closeBy == "escape")
            QTest::keyClick(d, Qt::Key_Escape);
        else
            d->close();
    });
    const ProxyCredentials c = AskProxyLogin();
    QVERIFY(shown);
    QCOMPARE(c.login, returned ? login : QString());
    QCOMPARE(c.password, returned ? password : QString());
}

void TestFProxy::answersProxyDuringUpload()
{
    QTemporaryDir dir;
    velmtest::TestCertificates certs;
    QString error;
    QVERIFY2(velmtest::GenerateTestCertificates(dir.filePath("certs"), certs, &error), qPrintable(error));
    velmtest::VelmServer server;
    QVERIFY2(server.start(certs.certFile, certs.keyFile, 0, &error), qPrintable(error));
    velmtest::LocalProxy proxy;
    QVERIFY2(proxy.start(0, &error), qPrintable(error));
    proxy.requireLogin("nurse", "pw");

    SetProgramFilePath(dir.filePath("Tolvane"));
    SetSettingsUsable(true);
    WriteSetting(kVelmHostSetting, QStringLiteral("127.0.0.1:%1").arg(server.serverPort()));
    WriteSetting(kCaCertificatesSetting, certs.caFile);
    TempDatabase db;
    // An UPDATE adds no row, so this relies on the new database already holding one in ProxyInfo.
    Query q(db.db, "UPDATE ProxyInfo SET ProxyType = 3, ProxyServer = '127.0.0.1', ProxyPort = :p");
    q.bind(":p", QString::number(proxy.serverPort()));
    q.exec();

    QFile file(dir.filePath("H0.csv"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("row\r\n");
    file.close();

    QWidget owner;
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    // Starts as true so that the check below fails if the dialog never opens and the lambda never
    // runs.
    bool busyWhileAsking = true;
    whenLoginShows([&](TFProxy *d) {
        // The user is asked with the normal cursor, over the owner window.
        busyWhileAsking = QGuiApplication::overrideCursor() != nullptr;
        d->edtLogin->setText("nurse");
        d->edtPassword->setText("pw");
        d->btnLogOn->click();
    });

    TTolvaneHttp http(db.db);
    http.SetTimeout(10000);
    http.SetActive(true);
    http.SetConnected(true);
    QStringList reply;
    // Blocks until the upload ends; the timer armed above answers the dialog meanwhile.
    http.Upload(file.fileName(), "H0.csv", false, reply);

    QVERIFY(!busyWhileAsking);
    // The busy cursor must also be gone once the upload is over.
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    QVERIFY(reply.join(QString()).contains("imported successfully"));
    // The proxy's question must not make the file arrive twice. The last visit is the one that has
    // to carry the login, as an earlier one may have come without it.
    QCOMPARE(server.received().size(), 1);
    QCOMPARE(proxy.visits().last().login, QStringLiteral("nurse"));
}

QTEST_MAIN(TestFProxy)
#include "tst_fproxy.moc"
