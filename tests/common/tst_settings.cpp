// The settings file beside the program: the write probe, defaults, reading
// and writing in section "VELM", and deployment secrets.

#include "common/core/UIniFile.h"
#include "data/Secrets.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace tolvane;

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void probeDecidesUsability();
    void readWriteAndDefaults();
    void unusableFileGivesDefaultsAndWritesNothing();
    void integerSettingNotANumber_data();
    void integerSettingNotANumber();
    void deploymentSecretsFromEnvironmentOrFile();
};

void TestSettings::cleanup()
{
    SetSettingsUsable(false);
    SetProgramFilePath(QString());
    qunsetenv("TOLVANE_TABLE_PASSWORD");
    qunsetenv("TOLVANE_INITIAL_PASSWORD");
}

void TestSettings::probeDecidesUsability()
{
    QTemporaryDir dir;
    SetProgramFilePath(dir.filePath("Tolvane"));
    {
        QFile old(dir.filePath("Tolvane.txt"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("left from before");
    }
    ProbeSettingsFile();
    QVERIFY(SettingsUsable());
    QCOMPARE(QFileInfo(dir.filePath("Tolvane.txt")).size(), 0); // emptied, left in place
    QCOMPARE(SettingsFileName(), dir.filePath("Tolvane.INI"));

    SetProgramFilePath(dir.filePath("no-such-folder/Tolvane"));
    ProbeSettingsFile();
    QVERIFY(!SettingsUsable());
}

void TestSettings::readWriteAndDefaults()
{
    QTemporaryDir dir;
    SetProgramFilePath(dir.filePath("Tolvane"));
    ProbeSettingsFile();
    QCOMPARE(ReadSetting("gridSortCol", "IncidenceNo"), QString("IncidenceNo"));
    WriteSetting("gridSortCol", "EventDate");
    WriteSetting("AutoClose", "120");
    QCOMPARE(ReadSetting("gridSortCol", "IncidenceNo"), QString("EventDate"));
    QCOMPARE(ReadIntSetting("AutoClose", 3600), 120);
    QFile ini(SettingsFileName());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    QVERIFY(text.contains("[VELM]"));
    QVERIFY(text.contains("gridSortCol=EventDate"));
    ini.close();
    // Deleting the file restores every default.
    QVERIFY(QFile::remove(SettingsFileName()));
    QCOMPARE(ReadSetting("gridSortCol", "IncidenceNo"), QString("IncidenceNo"));
    QCOMPARE(ReadIntSetting("AutoClose", 3600), 3600);
}

void TestSettings::unusableFileGivesDefaultsAndWritesNothing()
{
    QTemporaryDir dir;
    SetProgramFilePath(dir.filePath("Tolvane"));
    SetSettingsUsable(true);
    WriteSetting("gridSortDir", "Desc");
    SetSettingsUsable(false);
    QCOMPARE(ReadSetting("gridSortDir", "Asc"), QString("Asc"));
    WriteSetting("gridSortDir", "Asc");
    SetSettingsUsable(true);
    QCOMPARE(ReadSetting("gridSortDir", "Asc"), QString("Desc"));
}

void TestSettings::integerSettingNotANumber_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("ok");
    QTest::newRow("number") << "2147483646" << 2147483646 << true;
    QTest::newRow("blanks around") << " 60 " << 60 << true;
    QTest::newRow("text") << "one hour" << 3600 << false;
    QTest::newRow("decimal") << "12.5" << 3600 << false;
    QTest::newRow("empty") << "" << 3600 << false;
}

void TestSettings::integerSettingNotANumber()
{
    QFETCH(QString, stored);
    QFETCH(int, value);
    QFETCH(bool, ok);
    QTemporaryDir dir;
    SetProgramFilePath(dir.filePath("Tolvane"));
    SetSettingsUsable(true);
    WriteSetting("AutoClose", stored);
    bool good = !ok;
    QCOMPARE(ReadIntSetting("AutoClose", 3600, &good), value);
    QCOMPARE(good, ok);
}

void TestSettings::deploymentSecretsFromEnvironmentOrFile()
{
    QTemporaryDir dir;
    SetProgramFilePath(dir.filePath("Tolvane"));
    {
        QFile ini(dir.filePath("Tolvane.INI"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[VELM]\nTablePassword=FromFile\nInitialPassword=abcd\n");
    }
    // The file is read even when the folder cannot be written.
    SetSettingsUsable(false);
    LoadDeploymentSecrets();
    QCOMPARE(TablePassword(), QString("FromFile"));
    QCOMPARE(InitialAdminPassword(), QString("abcd"));
    qputenv("TOLVANE_TABLE_PASSWORD", "FromEnv1");
    LoadDeploymentSecrets();
    QCOMPARE(TablePassword(), QString("FromEnv1"));
    SetTablePassword(kDefaultTablePassword);
    SetInitialAdminPassword(kDefaultInitialPassword);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
