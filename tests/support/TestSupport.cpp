#include "TestSupport.h"

#include "data/Secrets.h"
#include "data/sharedTables.h"

#include <QFile>

namespace tolvane::test {

namespace {
// The seeded template, made at the first use in this process.
const QString &seededTemplate()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString p = folder.filePath(QStringLiteral("Template.db"));
        Database db;
        db.open(p, TablePassword(), true);
        CreateBlankDatabase(db);
        return p;
    }();
    return path;
}
} // namespace

TempDatabase::TempDatabase(bool seeded)
{
    if (seeded) {
        if (!QFile::copy(seededTemplate(), path()))
            throw DbError(QStringLiteral("The template database could not be copied to %1").arg(path()));
        // A copy keeps the template's permissions; tests change their copy.
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
        db.open(path(), TablePassword());
    } else {
        db.open(path(), TablePassword(), true);
    }
}

QStringList QueryPlan(Database &db, const QString &sql, const QVariantMap &params)
{
    Query q(db, QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
    q.bindAll(params);
    QStringList steps;
    while (q.next())
        steps << q.text(3);
    return steps;
}

DataModuleFixture::DataModuleFixture(const QString &level, const QString &setupSql, const QString &user)
{
    if (!setupSql.isEmpty())
        t.db.execBatch(setupSql);
    dm = std::make_unique<TdmVELM>(t.db);
    dm->SetCurrentUser(user, level, 0);
}

DataModuleFixture::~DataModuleFixture() = default;

} // namespace tolvane::test
