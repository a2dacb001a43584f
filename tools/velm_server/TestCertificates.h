#pragma once
// Certificates for the local server, made with the openssl command: a
// throw-away certificate authority (ca.pem) and a server certificate for
// 127.0.0.1 and localhost signed by it (server.pem, server.key). A client
// trusts the server by adding ca.pem to its CA certificates.

#include <QString>

namespace velmtest {

struct TestCertificates {
    QString caFile;
    QString certFile;
    QString keyFile;
};

// Writes the files into the folder (created when missing). Returns false
// and the openssl message when a step fails.
bool GenerateTestCertificates(const QString &folder, TestCertificates &out, QString *error);

} // namespace velmtest
