// Where the program keeps its settings, databases and files: beside itself
// when its folder can be written, else in the system settings file, the
// user's own settings file and the user's data folder.

#include "common/core/DatabaseLocation.h"
#include "common/core/ProgramLocations.h"
#include "common/core/UIniFile.h"
#include "data/Secrets.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace tolvane;

namespace {
void writeFile(const QString &path, const QByteArray &text)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QSaveFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
    QVERIFY(f.commit());
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A scratch root with the folders the rules choose between:
// $prog (the program's folder), $sys (the system settings file),
// $cfg (the user's configuration folder for the program), $data (the
// user's data folder for the program), $root (the scratch root).
struct Places {
    QTemporaryDir dir;
    QString prog() const { return dir.filePath("prog"); }
    QString sys() const { return dir.filePath("etc/tolvane/Tolvane.INI"); }
    QString cfg() const { return dir.filePath("config/Tolvane"); }
    QString data() const { return dir.filePath("share/Tolvane"); }
    QString expand(QString s) const
    {
        return s.replace("$prog", prog()).replace("$sys", sys()).replace("$cfg", cfg()).replace("$data", data())
            .replace("$root", dir.path());
    }
    // The running program's inputs pointed here (no root, no /etc, no home).
    void useForProcess(const QString &programFolder) const
    {
        qputenv("TOLVANE_SYSTEM_SETTINGS", QFile::encodeName(sys()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("share")));
        SetProgramFilePath(QDir(programFolder).filePath("Tolvane"));
    }
};
} // namespace

class TestProgramLocations : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void rules_data();
    void rules();
    void writableFolderKeepsEverythingBeside();
    void installedKeepsDeploymentAndUserApart();
    void packageFolderIsNeverWritten();
};

void TestProgramLocations::cleanup()
{
    SetSettingsUsable(false);
    SetProgramFilePath(QString());
    for (const char *v : {"TOLVANE_SYSTEM_SETTINGS", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        qunsetenv(v);
    SetTablePassword(kDefaultTablePassword);
    SetInitialAdminPassword(kDefaultInitialPassword);
}

void TestProgramLocations::rules_data()
{
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("besideIni"); // settings file beside the program ("" = none)
    QTest::addColumn<QString>("systemIni");
    QTest::addColumn<QString>("userIni");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("deploymentFile");
    QTest::addColumn<QString>("userFile");
    QTest::addColumn<QString>("dataFolder");
    QTest::addColumn<QString>("workFolder");

    const QString elsewhere = "[VELM]\nDatabaseFolder=$root/elsewhere\n";
    QTest::newRow("writable: all beside the program, the system file unread")
        << true << "" << elsewhere << "" << false << "$prog/Tolvane.INI" << "$prog/Tolvane.INI" << "$prog" << "$prog";
    QTest::newRow("writable: DatabaseFolder beside wins, relative to its file")
        << true << "[VELM]\nDatabaseFolder=db\n" << "" << "" << false << "$prog/Tolvane.INI" << "$prog/Tolvane.INI"
        << "$prog/db" << "$prog";
    QTest::newRow("not writable: system file, user's file, data folder; beside unread")
        << false << elsewhere << "" << "" << true << "$sys" << "$cfg/Tolvane.INI" << "$data" << "$data";
    QTest::newRow("not writable: the deployment's DatabaseFolder wins")
        << false << "" << "[VELM]\nDatabaseFolder=$root/shared\n" << "" << true << "$sys" << "$cfg/Tolvane.INI"
        << "$root/shared" << "$data";
    QTest::newRow("not writable: a DatabaseFolder in the user's file is not the deployment's")
        << false << "" << "" << elsewhere << true << "$sys" << "$cfg/Tolvane.INI" << "$data" << "$data";
}

void TestProgramLocations::rules()
{
    QFETCH(bool, writable);
    QFETCH(QString, besideIni);
    QFETCH(QString, systemIni);
    QFETCH(QString, userIni);
    Places p;
    QVERIFY(QDir().mkpath(p.prog()));
    const QString beside = p.expand("$prog/Tolvane.INI");
    const QString user = p.expand("$cfg/Tolvane.INI");
    if (!besideIni.isEmpty())
        writeFile(beside, p.expand(besideIni).toUtf8());
    if (!systemIni.isEmpty())
        writeFile(p.sys(), p.expand(systemIni).toUtf8());
    if (!userIni.isEmpty())
        writeFile(user, p.expand(userIni).toUtf8());

    LocationInputs in;
    in.programFile = QDir(p.prog()).filePath("Tolvane");
    in.programFolderWritable = writable;
    in.systemSettingsFile = p.sys();
    in.userConfigFolder = p.cfg();
    in.userDataFolder = p.data();
    const ProgramLocations l = ResolveLocations(in);

    QFETCH(QString, deploymentFile);
    QFETCH(QString, userFile);
    QFETCH(QString, dataFolder);
    QFETCH(QString, workFolder);
    QTEST(l.installed, "installed");
    QCOMPARE(l.deploymentSettingsFile, p.expand(deploymentFile));
    QCOMPARE(l.userSettingsFile, p.expand(userFile));
    QCOMPARE(l.databaseFolder(false), QDir(p.expand(dataFolder)).filePath("Live"));
    QCOMPARE(l.databaseFolder(true), QDir(p.expand(dataFolder)).filePath("Test"));
    QCOMPARE(l.workFolder, p.expand(workFolder));
    // Deciding writes nothing anywhere.
    QVERIFY(!QFileInfo::exists(p.data()));
    QCOMPARE(QDir(p.prog()).entryList(QDir::Files), besideIni.isEmpty() ? QStringList() : QStringList{"Tolvane.INI"});
    QCOMPARE(QFileInfo::exists(p.cfg()), !userIni.isEmpty());
}

void TestProgramLocations::writableFolderKeepsEverythingBeside()
{
    Places p;
    QVERIFY(QDir().mkpath(p.prog()));
    writeFile(p.sys(), "[VELM]\nVelmHost=system.example\nAutoClose=900\n");
    p.useForProcess(p.prog());
    ProbeSettingsFile();
    QVERIFY(SettingsUsable());
    QVERIFY(!Locations().installed);
    QVERIFY(QFileInfo::exists(p.expand("$prog/Tolvane.txt"))); // the write probe, as always

    // The system settings file plays no part.
    QCOMPARE(ReadSetting("VelmHost", "default.example"), QString("default.example"));
    QCOMPARE(ReadIntSetting("AutoClose", 3600), 3600);
    WriteSetting("gridSortCol", "PatientNo");
    WriteSetting("VelmHost", "beside.example");
    QCOMPARE(SettingsFileName(), p.expand("$prog/Tolvane.INI"));
    const QByteArray beside = fileBytes(p.expand("$prog/Tolvane.INI"));
    QVERIFY(beside.contains("gridSortCol=PatientNo"));
    QVERIFY(beside.contains("VelmHost=beside.example"));
    QCOMPARE(DatabaseFolder(false), p.expand("$prog/Live"));
    QCOMPARE(DatabaseFolder(true), p.expand("$prog/Test"));
    QCOMPARE(WorkFolder(), p.prog());
    // Nothing in the user's folders.
    QVERIFY(!QFileInfo::exists(p.dir.filePath("config")));
    QVERIFY(!QFileInfo::exists(p.dir.filePath("share")));
}

void TestProgramLocations::installedKeepsDeploymentAndUserApart()
{
    Places p;
    const QByteArray system = "[VELM]\nVelmHost=system.example\nTablePassword=FromSystem\nAutoClose=900\n"
                              "gridSortCol=PatientNo\n";
    writeFile(p.sys(), system);
    // The user's file names its own host: a deployment key, ignored.
    writeFile(p.expand("$cfg/Tolvane.INI"), "[VELM]\nVelmHost=user.example\n");
    // A program folder that does not exist cannot be written, even by root.
    const QString prog = p.dir.filePath("no-such-folder");
    p.useForProcess(prog);

    // Deployment values are there before the settings are probed.
    QCOMPARE(ReadSetting("VelmHost", "default.example"), QString("system.example"));
    LoadDeploymentSecrets();
    QCOMPARE(TablePassword(), QString("FromSystem"));

    ProbeSettingsFile();
    QVERIFY(SettingsUsable());
    QVERIFY(Locations().installed);
    QCOMPARE(SettingsFileName(), p.expand("$cfg/Tolvane.INI"));
    QCOMPARE(DeploymentSettingsFileName(), p.sys());

    // What is remembered starts from the deployment's value, then is the user's.
    QCOMPARE(ReadSetting("gridSortCol", "IncidenceNo"), QString("PatientNo"));
    QCOMPARE(ReadIntSetting("AutoClose", 3600), 900);
    WriteSetting("AutoClose", "120");
    WriteSetting("User", "super");
    WriteSectionSetting("MainGrid", "Columns", "IncidenceNo;;PatientNo");
    WriteSetting("VelmHost", "written.example"); // never written by an installed program
    QCOMPARE(ReadIntSetting("AutoClose", 3600), 120);
    QCOMPARE(ReadSetting("VelmHost", "default.example"), QString("system.example"));
    QCOMPARE(ReadRawSetting("MainGrid", "Columns"), QString("IncidenceNo;;PatientNo"));

    const QByteArray user = fileBytes(p.expand("$cfg/Tolvane.INI"));
    QVERIFY(user.contains("AutoClose=120"));
    QVERIFY(user.contains("User=super"));
    QVERIFY(user.contains("[MainGrid]") && user.contains("IncidenceNo;;PatientNo"));
    QVERIFY(!user.contains("written.example"));
    QCOMPARE(fileBytes(p.sys()), system);

    // Databases and written files in the user's data folder; nothing in the
    // program's folder.
    QCOMPARE(DatabaseFolder(false), p.expand("$data/Live"));
    QCOMPARE(DatabaseFolder(true), p.expand("$data/Test"));
    QCOMPARE(WorkFolder(), p.data());
    QVERIFY(QFileInfo(p.data()).isDir());
    QVERIFY(!QFileInfo::exists(prog));

    // A deployment naming a shared folder moves the databases there.
    writeFile(p.sys(), system + "DatabaseFolder=" + p.dir.filePath("shared").toUtf8() + "\n");
    ForgetLocations();
    QCOMPARE(DatabaseFolder(false), p.dir.filePath("shared/Live"));
    QCOMPARE(WorkFolder(), p.data());
}

void TestProgramLocations::packageFolderIsNeverWritten()
{
    // Where the package puts the program, nothing is written, even when the
    // folder could be (as root): no probe file, no settings, no databases.
    Places p;
    const QString folder = InstalledProgramFolder();
    const QString probe = QDir(folder).filePath("tolvane.txt");
    if (QFileInfo::exists(probe))
        QSKIP("a probe file is already in the package's folder");
    qputenv("TOLVANE_SYSTEM_SETTINGS", QFile::encodeName(p.sys()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(p.dir.filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(p.dir.filePath("share")));
    SetProgramFilePath(QDir(folder).filePath("tolvane"));
    ProbeSettingsFile();
    QVERIFY(Locations().installed);
    WriteSetting("gridSortDir", "Desc");
    QCOMPARE(DatabaseFolder(false), p.expand("$data/Live"));
    QVERIFY(!QFileInfo::exists(probe));
    QVERIFY(!QFileInfo::exists(QDir(folder).filePath("tolvane.INI")));
    QVERIFY(fileBytes(p.expand("$cfg/Tolvane.INI")).contains("gridSortDir=Desc"));
}

QTEST_GUILESS_MAIN(TestProgramLocations)
#include "tst_program_locations.moc"
