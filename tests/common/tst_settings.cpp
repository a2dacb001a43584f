// The settings file beside the program: the write probe, defaults, reading
// and writing in section "VELM", and deployment secrets.

#include "common/core/UIniFile.h"
#include "data/Secrets.h"

#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace tolvane;

namespace {
// Bytes this process has read from files so far, as the system counts
// them; -1 where it does not.
qint64 bytesReadSoFar()
{
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

void writeFile(const QString &path, const QByteArray &text)
{
    QSaveFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
    QVERIFY(f.commit());
}
} // namespace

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
    void largeFileIsReadOnce();
};

void TestSettings::cleanup()
{
    SetSettingsUsable(false);
    SetProgramFilePath(QString());
    qunsetenv("TOLVANE_TABLE_PASSWORD");
    qunsetenv("TOLVANE_INITIAL_PASSWORD");
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("TOLVANE_SYSTEM_SETTINGS");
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

    // A folder that cannot be written makes the program an installed one,
    // whose settings are usable only while the user's own folder can be
    // made: here it cannot (its parent is a file).
    writeFile(dir.filePath("file"), "not a folder");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("file/config")));
    qputenv("TOLVANE_SYSTEM_SETTINGS", QFile::encodeName(dir.filePath("etc/Tolvane.INI")));
    SetProgramFilePath(dir.filePath("no-such-folder/Tolvane"));
    ProbeSettingsFile();
    QVERIFY(!SettingsUsable());
    QVERIFY(!QFileInfo::exists(dir.filePath("no-such-folder")));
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

void TestSettings::largeFileIsReadOnce()
{
    QTemporaryDir dir;
    SetProgramFilePath(dir.filePath("Tolvane"));
    SetSettingsUsable(true);
    // A settings file grown large (here 2 MB of keys nobody reads).
    QByteArray text = "[VELM]\nAutoClose=120\ngridSortCol=EventDate\n";
    for (int i = 0; i < 20000; ++i)
        text += "Leftover" + QByteArray::number(i) + '=' + QByteArray(100, 'x') + '\n';
    writeFile(SettingsFileName(), text);
    const qint64 size = QFileInfo(SettingsFileName()).size();
    QCOMPARE(ReadSetting("gridSortCol", "IncidenceNo"), QString("EventDate"));
    const qint64 start = bytesReadSoFar();
    if (start < 0)
        QSKIP("the system does not count the bytes a process reads");

    // Start-up reads a dozen keys: the file is not read again for them.
    for (int i = 0; i < 12; ++i) {
        QCOMPARE(ReadIntSetting("AutoClose", 3600), 120);
        QCOMPARE(ReadSetting("gridSortDir", "Asc"), QString("Asc"));
        QCOMPARE(ReadRawSetting("MainGrid", "Columns", "none"), QString("none"));
    }
    QVERIFY2(bytesReadSoFar() - start < size, qPrintable(QString("%1 bytes read").arg(bytesReadSoFar() - start)));

    // A write is seen by later reads, which still do not read the file, and
    // the file keeps every other key.
    WriteSetting("gridSortDir", "Desc");
    const qint64 afterWrite = bytesReadSoFar();
    QCOMPARE(ReadSetting("gridSortDir", "Asc"), QString("Desc"));
    QCOMPARE(ReadSetting("gridSortCol", "IncidenceNo"), QString("EventDate"));
    QVERIFY(bytesReadSoFar() - afterWrite < size);
    QCOMPARE(ReadRawSetting("VELM", "Leftover19999"), QString(100, 'x'));

    // Another copy rewrites the file: the next read sees its values.
    writeFile(SettingsFileName(), "[VELM]\nAutoClose=300\n");
    QCOMPARE(ReadIntSetting("AutoClose", 3600), 300);
    QCOMPARE(ReadSetting("gridSortDir", "Asc"), QString("Asc"));
    WriteSetting("gridSortCol", "PatientNo");
    QCOMPARE(ReadIntSetting("AutoClose", 3600), 300);
    QCOMPARE(ReadSetting("gridSortCol", "IncidenceNo"), QString("PatientNo"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
