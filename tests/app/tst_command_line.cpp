// The command-line options answered without a window: which arguments ask
// for the copy onto the database server, and the copy's refusal when no
// server is set.

#include "TestSupport.h"

#include "app/core/CommandLine.h"
#include "common/core/UIniFile.h"

#include <QTest>

using namespace tolvane;
using namespace tolvane::test;

// Checks how the copy-to-server option is read from an argument list and how the copy command
// answers when its server setting is blank. The option test takes its rows from the data function
// and tells three results apart: no value when the option is absent, a value with a file, and a
// value with an error text. The refusal test stands alone: it writes into a settings folder of its
// own and collects the printed text through a callback.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void copyToServerOption_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("error");
        QTest::newRow("file after the option") << QStringList{"--copy-to-server", "/data/Live/Tolvane.db"} << true
                                               << "/data/Live/Tolvane.db" << false;
        QTest::newRow("file joined by =") << QStringList{"--copy-to-server=old.db"} << true << "old.db" << false;
        QTest::newRow("among toolkit options") << QStringList{"-platform", "offscreen", "--copy-to-server", "a b.db"} << true
                                               << "a b.db" << false;
        // An option without its file still counts as asked, so a mistyped request can be told from
        // none: the file stays empty and the error is set.
        QTest::newRow("no file") << QStringList{"--copy-to-server"} << true << "" << true;
        QTest::newRow("another option where the file goes") << QStringList{"--copy-to-server", "--paths"} << true << "" << true;
        QTest::newRow("empty after =") << QStringList{"--copy-to-server="} << true << "" << true;
        QTest::newRow("not asked") << QStringList{"--paths", "copy-to-server"} << false << "" << false;
    }

    void copyToServerOption()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, asked);
        QFETCH(QString, file);
        QFETCH(bool, error);
        const auto r = CopyToServerOption(arguments);
        QCOMPARE(r.has_value(), asked);
        // An empty optional holds neither file nor error, so the checks below must not reach into
        // it.
        if (!r)
            return;
        QCOMPARE(r->file, file);
        QCOMPARE(!r->error.isEmpty(), error);
    }

    void copyToServerRefusedWithoutAServerSetting()
    {
        SettingsFolder settings;
        // Three blanks count as no server, the same as an absent setting.
        WriteSetting(QStringLiteral("DatabaseServer"), QStringLiteral("   "));
        QString printed;
        const int code = CopyToServerFromCommandLine(QStringLiteral("whatever.db"), [&](const QString &t) { printed += t; });
        QCOMPARE(code, 2);
        QVERIFY2(printed.contains(QStringLiteral("[VELM] DatabaseServer")), qPrintable(printed));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
