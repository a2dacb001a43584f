#pragma once
// The main window over a seeded database, for the window tests: logged on
// with the given level, settings kept in the database's folder, messages
// recorded. Windows the commands open are reached through `w`.

#include "TestSupport.h"

#include "app/gui/FMain.h"
#include "common/core/Session.h"
#include "common/core/UIniFile.h"
#include "data/Secrets.h"

#include <QMap>
#include <QSize>
#include <memory>

namespace tolvane::test {

struct MainWindowOptions {
    QString level = QStringLiteral("Administrator");
    bool testDatabase = false;
    QMap<QString, QString> settings; // written before the window opens
    QSize size;                      // the window's size when valid
    bool readOnly = false;           // the database is opened view-only (after setupSql)
};

struct MainWindowFixture {
    // setupSql puts in the rows the test needs before the window opens.
    explicit MainWindowFixture(const QString &setupSql, const MainWindowOptions &o = {}) : programFolder(t.dir.path())
    {
        for (auto it = o.settings.begin(); it != o.settings.end(); ++it)
            WriteSetting(it.key(), it.value());
        t.db.execBatch(setupSql);
        if (o.readOnly)
            t.db.open(t.path(), TablePassword(), Database::OpenMode::ReadOnly);
        session = std::make_unique<Session>(t.db);
        dm = &session->OpenDataModule();
        dm->SetCurrentUser(QStringLiteral("super"), o.level, 0);
        w = std::make_unique<TfrmMain>(*session, o.testDatabase);
        if (o.size.isValid())
            w->resize(o.size);
        w->show();
    }
    ~MainWindowFixture() { w.reset(); }
    MainWindowFixture(const MainWindowFixture &) = delete;
    MainWindowFixture &operator=(const MainWindowFixture &) = delete;

    RecordingMessages messages;
    TempDatabase t;
    SettingsFolder programFolder;
    std::unique_ptr<Session> session;
    TdmVELM *dm = nullptr;
    std::unique_ptr<TfrmMain> w;
};

} // namespace tolvane::test
