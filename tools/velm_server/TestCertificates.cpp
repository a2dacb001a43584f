/*
 * Runs the openssl command three times in one folder to make a certificate authority and a server
 * certificate signed by it. GenerateTestCertificates prepares the folder and config file, then
 * chains the steps through run(), which turns a failed process into an error text. The steps hand
 * data to each other only as files in that folder, so their order is fixed.
 */
#include "TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace velmtest {

namespace {

// The commands pick ca_ext or server_ext by name with -extensions, and -subj replaces the CN under
// dn. Clients match the host against subjectAltName, so a further name or address must be added
// there.
const char *const kOpensslConfig = R"(
[req]
distinguished_name = dn
prompt = no
[dn]
CN = Tolvane local test
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,DNS:localhost
authorityKeyIdentifier = keyid
)";

bool run(const QStringList &arguments, const QString &folder, QString *error)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), arguments);
    // waitForFinished is false both when openssl cannot be started and when a step takes over 60
    // seconds. With merged channels, readAll() includes what openssl wrote to stderr.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("openssl %1: %2 %3")
                         .arg(arguments.value(0), p.errorString(), QString::fromLocal8Bit(p.readAll()).trimmed());
        return false;
    }
    return true;
}

} // namespace

bool GenerateTestCertificates(const QString &folder, TestCertificates &out, QString *error)
{
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral("."))) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    QFile config(dir.filePath(QStringLiteral("openssl.cnf")));
    if (!config.open(QIODevice::WriteOnly) || config.write(kOpensslConfig) < 0) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(config.fileName());
        return false;
    }
    // Closing writes out the buffered text, which the separate openssl process reads next.
    config.close();
    const QString cnf = QStringLiteral("openssl.cnf");
    // Relative file names work because run() sets the working directory. Signing needs ca.pem,
    // ca.key and server.csr from the earlier steps, so && stops at the first failure. -nodes
    // leaves the keys without a passphrase.
    const bool ok =
        run({"req", "-x509", "-config", cnf, "-extensions", "ca_ext", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key",
             "-out", "ca.pem", "-days", "7", "-subj", "/CN=Tolvane local test CA"},
            folder, error)
        && run({"req", "-new", "-config", cnf, "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out",
                "server.csr", "-subj", "/CN=127.0.0.1"},
               folder, error)
        && run({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                "server.pem", "-days", "7", "-extfile", cnf, "-extensions", "server_ext"},
               folder, error);
    if (!ok)
        return false;
    // The caller's paths change only after all three steps have succeeded.
    out.caFile = dir.filePath(QStringLiteral("ca.pem"));
    out.certFile = dir.filePath(QStringLiteral("server.pem"));
    out.keyFile = dir.filePath(QStringLiteral("server.key"));
    return true;
}

} // namespace velmtest
