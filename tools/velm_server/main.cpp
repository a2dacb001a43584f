// velm_server: the local VELM web server for demonstrations and manual
// tests. Listens on 127.0.0.1 only; prints the settings that point the
// program at it.

#include "LocalProxy.h"
#include "TestCertificates.h"
#include "VelmServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

using namespace velmtest;

// Sets up certificates, server and optional proxy in that order, prints the addresses and then
// runs the event loop, in which requests are served. A failed step prints its message to stderr
// and ends the program with 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local VELM web server (HTTPS on 127.0.0.1) with an optional HTTP proxy."));
    parser.addHelpOption();
    const QCommandLineOption portOpt("port", "HTTPS port (0: any free port).", "port", "8443");
    const QCommandLineOption certDirOpt("cert-dir", "Folder of ca.pem, server.pem and server.key; made when missing.", "folder",
                                        QDir::current().filePath("velm-certs"));
    const QCommandLineOption recordOpt("record", "Write every request received into this folder.", "folder");
    const QCommandLineOption statusOpt("status", "Answer every request with this HTTP status.", "code");
    const QCommandLineOption delayOpt("delay", "Wait this many milliseconds before answering.", "ms");
    const QCommandLineOption stallOpt("stall", "Send the head and part of each reply, then never finish it.");
    const QCommandLineOption splitOpt("split", "Send each reply in two pieces, this many milliseconds apart.", "ms");
    const QCommandLineOption dropOpt("drop", "Read each request, then close the connection without a reply.");
    const QCommandLineOption proxyPortOpt("proxy-port", "Also run an HTTP proxy on this port (0: any free port).", "port");
    const QCommandLineOption proxyLoginOpt("proxy-login", "The proxy demands this login (407 until given).", "login:password");
    parser.addOptions({portOpt, certDirOpt, recordOpt, statusOpt, delayOpt, stallOpt, splitOpt, dropOpt, proxyPortOpt, proxyLoginOpt});
    // Ends the program itself after --help or an unknown option.
    parser.process(app);

    // Made absolute because the path of ca.pem is printed for another program, which may run in a
    // different folder.
    const QString certDir = QDir(parser.value(certDirOpt)).absolutePath();
    TestCertificates certs{QDir(certDir).filePath("ca.pem"), QDir(certDir).filePath("server.pem"),
                           QDir(certDir).filePath("server.key")};
    QString error;
    // Only server.pem is looked for. When it exists the whole set is reused, so deleting it brings
    // a new set on the next start.
    if (!QFileInfo::exists(certs.certFile) && !GenerateTestCertificates(certDir, certs, &error)) {
        std::fprintf(stderr, "velm_server: %s\n", qPrintable(error));
        return 1;
    }

    VelmServer server;
    // An option that was not given has an empty value, which toInt() turns into 0, the setting for
    // normal behaviour. Text that is not a number gives 0 as well.
    server.behaviour.status = parser.value(statusOpt).toInt();
    server.behaviour.delayMs = parser.value(delayOpt).toInt();
    server.behaviour.stall = parser.isSet(stallOpt);
    server.behaviour.splitPauseMs = parser.value(splitOpt).toInt();
    server.behaviour.dropAfterBody = parser.isSet(dropOpt);
    if (parser.isSet(recordOpt))
        server.setRecordFolder(QDir(parser.value(recordOpt)).absolutePath());
    if (!server.start(certs.certFile, certs.keyFile, quint16(parser.value(portOpt).toUInt()), &error)) {
        std::fprintf(stderr, "velm_server: %s\n", qPrintable(error));
        return 1;
    }

    // Declared outside the if so that it lives as long as the event loop. Without --proxy-port it
    // never listens, and --proxy-login has no effect.
    LocalProxy proxy;
    if (parser.isSet(proxyPortOpt)) {
        const QString login = parser.value(proxyLoginOpt);
        // Splits at the first colon only, so a password may contain colons: "user:a:b" gives login
        // "user" and password "a:b".
        if (!login.isEmpty())
            proxy.requireLogin(login.section(':', 0, 0), login.section(':', 1));
        if (!proxy.start(quint16(parser.value(proxyPortOpt).toUInt()), &error)) {
            std::fprintf(stderr, "velm_server: proxy: %s\n", qPrintable(error));
            return 1;
        }
    }

    // serverPort() is the port really in use, which matters when port 0 was asked for.
    std::printf("VELM server listening on https://127.0.0.1:%u/\n", server.serverPort());
    std::printf("Settings for the program (section [VELM] of its .INI file):\n");
    std::printf("  VelmHost=127.0.0.1:%u\n  CaCertificates=%s\n", server.serverPort(), qPrintable(certs.caFile));
    if (proxy.isListening())
        std::printf("HTTP proxy listening on 127.0.0.1:%u (ProxyType 3, server 127.0.0.1, port %u)\n", proxy.serverPort(),
                    proxy.serverPort());
    // Output to a pipe or file is buffered, and exec() does not return while the server runs, so a
    // script waiting for these lines would not see them without the flush.
    std::fflush(stdout);
    return app.exec();
}
