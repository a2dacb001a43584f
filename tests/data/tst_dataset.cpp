// Table views and transactions on a small table of their own: editing,
// posting, refusals, refresh, bound filters, savepoints, and the return to
// the pending edit when a transaction that wrote a row is rolled back.

#include "TestSupport.h"

#include "data/Dataset.h"
#include "data/Secrets.h"

#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {
struct Table {
    Table()
    {
        t.db.execBatch(Ddl("CREATE TABLE Item (ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                           "Name VARCHAR(5) CONSTRAINT width_Name_5 CHECK (length(Name) <= 5), Qty INTEGER, Seen DATE);"
                           "CREATE UNIQUE INDEX Item_Name ON Item (Name);") +
                       "INSERT INTO Item (Name, Qty) VALUES ('ant', 1), ('bee', 2), ('cat', 3);");
        view.setOrderBy("Name");
        view.open();
    }
    QString names() const
    {
        return Joined(const_cast<Database &>(t.db), "SELECT Name FROM Item ORDER BY Name");
    }
    TempDatabase t{false};
    Dataset view{t.db, "Item"};
};

// Accounts keyed by name and hospital, without a primary key: the engine
// gives a new row the number of the last one deleted, as it does in the
// program's account table.
struct Accounts {
    Accounts()
    {
        t.db.execBatch(Ddl("CREATE TABLE Account (Name VARCHAR(20), Hosp INTEGER, Role VARCHAR(15), Since DATE);"
                           "CREATE UNIQUE INDEX Account_Key ON Account (Name COLLATE NOCASE, Hosp);") +
                       "INSERT INTO Account VALUES ('ann', 0, 'Regular', '2020-01-01'), ('zed', 0, 'Regular', NULL);");
        t.openAnother(other);
        view.setOrderBy("Name");
        view.open();
    }
    QString rows()
    {
        // Each row with its row number, so that a row made again in another
        // place shows.
        return Joined(t.db, "SELECT rowid || ':' || Name || ',' || Hosp || ',' || Role || ',' || coalesce(Since, '-') "
                            "FROM Account ORDER BY rowid", ";");
    }
    TempDatabase t{false};
    Database other; // a second copy of the program on the same file
    Dataset view{t.db, "Account"};
};
} // namespace

class TestDataset : public QObject {
    Q_OBJECT
private slots:
    void editInsertDeleteCancel();
    void refusalsKeepTheEdit();
    void postErrorHookCancels();
    void refreshStaysOnRow();
    void boundFilter();
    void nulCharactersAreNotStored_data();
    void nulCharactersAreNotStored();
    void savepointsNest();
    void rolledBackPostReturnsToTheEdit_data();
    void rolledBackPostReturnsToTheEdit();
    void failedCommitKeepsPendingValues();
    void rolledBackDeleteKeepsTheRow();
    void rowsAreFoundByTheirKey();
    void rowChangedInAnotherCopyIsNotWritten_data();
    void rowChangedInAnotherCopyIsNotWritten();
    void keyOnlyCheckLeavesOtherColumnsToOthers();
};

void TestDataset::editInsertDeleteCancel()
{
    Table f;
    QCOMPARE(f.view.recordCount(), 3);
    QVERIFY(f.view.locate("Name", "bee"));
    f.view.edit();
    f.view.setValue("Qty", 20);
    f.view.cancel();
    QCOMPARE(f.view.value("Qty").toInt(), 2);
    QCOMPARE(scalar(f.t.db, "SELECT Qty FROM Item WHERE Name = 'bee'").toInt(), 2);

    f.view.edit();
    f.view.setValue("Qty", 20);
    f.view.post();
    QCOMPARE(scalar(f.t.db, "SELECT Qty FROM Item WHERE Name = 'bee'").toInt(), 20);

    f.view.insert();
    QCOMPARE(f.view.state(), Dataset::State::Insert);
    f.view.setValue("Name", "dog");
    f.view.setValue("Seen", QDate(2026, 3, 4));
    f.view.post();
    QCOMPARE(f.view.recordCount(), 4);
    QCOMPARE(f.view.value("Name").toString(), QString("dog"));
    QVERIFY(f.view.value("ID").toLongLong() > 3); // numbered by the engine
    QCOMPARE(scalar(f.t.db, "SELECT Seen FROM Item WHERE Name = 'dog'").toString(), QString("2026-03-04"));

    f.view.insert();
    f.view.setValue("Name", "eel");
    f.view.cancel(); // a cancelled insert writes nothing
    QCOMPARE(f.names(), QString("ant,bee,cat,dog"));

    QVERIFY(f.view.locate("Name", "ant"));
    f.view.deleteRecord();
    QCOMPARE(f.view.recordCount(), 3);
    QCOMPARE(f.names(), QString("bee,cat,dog"));
}

void TestDataset::refusalsKeepTheEdit()
{
    Table f;
    f.view.setRequired({"Qty"});
    f.view.insert();
    f.view.setValue("Name", "owl");
    QVERIFY_THROWS_EXCEPTION(AppError, f.view.post()); // Qty is required
    QCOMPARE(f.view.state(), Dataset::State::Insert);
    QCOMPARE(f.view.value("Name").toString(), QString("owl"));

    f.view.setValue("Qty", 1);
    f.view.setValue("Name", "toolong");
    try {
        f.view.post();
        QFAIL("a value wider than its column was stored");
    } catch (const DbError &e) {
        QCOMPARE(e.kind(), DbErrorKind::Constraint);
        QVERIFY2(e.message().contains("Name") && e.message().contains('5'), qPrintable(e.message()));
    }
    QCOMPARE(f.view.state(), Dataset::State::Insert);
    QCOMPARE(f.view.value("Name").toString(), QString("toolong"));
    f.view.setValue("Name", "owl");
    f.view.post();
    QCOMPARE(f.names(), QString("ant,bee,cat,owl"));
}

void TestDataset::postErrorHookCancels()
{
    Table f;
    QStringList seen;
    f.view.onPostError = [&](Dataset &d, const DbError &e) { seen << d.value("Name").toString() + '|' + QString::number(int(e.kind())); };
    f.view.insert();
    f.view.setValue("Name", "bee"); // the unique index refuses it
    QVERIFY_THROWS_EXCEPTION(AbortError, f.view.post());
    QCOMPARE(seen, QStringList{QString("bee|%1").arg(int(DbErrorKind::Constraint))});
    QCOMPARE(f.view.state(), Dataset::State::Browse);
    QCOMPARE(f.view.recordCount(), 3);
}

void TestDataset::refreshStaysOnRow()
{
    Table f;
    QVERIFY(f.view.locate("Name", "cat"));
    // Rows come and go elsewhere; the view stays on its row and sees its new values.
    f.t.db.execBatch("INSERT INTO Item (Name, Qty) VALUES ('aardv', 9); UPDATE Item SET Qty = 33 WHERE Name = 'cat'; "
                     "DELETE FROM Item WHERE Name = 'ant'");
    f.view.refresh();
    QCOMPARE(f.view.recordCount(), 3);
    QCOMPARE(f.view.value("Name").toString(), QString("cat"));
    QCOMPARE(f.view.value("Qty").toInt(), 33);
    // The row itself gone: the view stays at the same position.
    f.t.db.execBatch("DELETE FROM Item WHERE Name = 'cat'");
    f.view.refresh();
    QCOMPARE(f.view.recordCount(), 2);
    QCOMPARE(f.view.recNo(), 1);
}

void TestDataset::boundFilter()
{
    Table f;
    f.t.db.execBatch("INSERT INTO Item (Name, Qty) VALUES ('o''ne', 5)");
    // A value with a quote and an SQL fragment is bound, never pasted.
    f.view.close();
    f.view.setFilter("Name = :n OR Qty > :q", {{":n", "o'ne"}, {":q", 2}});
    f.view.setFiltered(true);
    f.view.open();
    QStringList names;
    for (int r = 0; r < f.view.recordCount(); ++r)
        names << f.view.valueAt(r, f.view.fieldIndex("Name")).toString();
    QCOMPARE(names, (QStringList{"cat", "o'ne"}));
    f.view.close();
    f.view.setFilter("Name = :n", {{":n", "x' OR 1=1 --"}});
    f.view.open();
    QCOMPARE(f.view.recordCount(), 0);
    f.view.setFiltered(false);
    f.view.refresh();
    QCOMPARE(f.view.recordCount(), 4);
}

void TestDataset::nulCharactersAreNotStored_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored"); // empty: refused as too wide
    QTest::newRow("fits without NUL") << QString("ab") + QChar(0) + "cd" + QChar(0) + "e" << "abcde";
    // Counted before the NUL characters are removed this would pass the
    // check; what is stored is too wide.
    QTest::newRow("too wide") << QString("abc") + QChar(0) + "defgh" << QString();
}

void TestDataset::nulCharactersAreNotStored()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    Table f;
    f.view.insert();
    f.view.setValue("Name", typed);
    f.view.setValue("Qty", 1);
    QVERIFY(!f.view.text("Name").contains(QChar(0)));
    if (stored.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(DbError, f.view.post());
        QCOMPARE(scalar(f.t.db, "SELECT count(*) FROM Item").toInt(), 3);
        return;
    }
    f.view.post();
    QCOMPARE(scalar(f.t.db, "SELECT Name FROM Item WHERE Qty = 1 AND Name <> 'ant'").toString(), stored);
    // Text bound directly loses its NUL characters as well.
    Query q(f.t.db, "UPDATE Item SET Name = :n WHERE Name = 'bee'");
    q.bindAll({{":n", QString("b") + QChar(0) + "ee"}});
    q.exec();
    QCOMPARE(scalar(f.t.db, OnTestServer() ? "SELECT count(*) FROM Item WHERE Name = 'bee' AND octet_length(Name) = 3"
                                           : "SELECT count(*) FROM Item WHERE Name = 'bee' AND length(CAST(Name AS BLOB)) = 3")
                 .toInt(),
             1);
}

void TestDataset::savepointsNest()
{
    Table f;
    auto qty = [&](const char *name) {
        return scalar(f.t.db, "SELECT Qty FROM Item WHERE Name = :n", {{":n", QString(name)}}).toInt();
    };
    {
        Transaction outer(f.t.db);
        f.t.db.execBatch("UPDATE Item SET Qty = 10 WHERE Name = 'ant'");
        {
            Transaction inner(f.t.db);
            QCOMPARE(f.t.db.transactionDepth(), 2);
            f.t.db.execBatch("UPDATE Item SET Qty = 20 WHERE Name = 'bee'");
        } // rolled back alone
        QCOMPARE(qty("bee"), 2);
        {
            Transaction inner(f.t.db);
            f.t.db.execBatch("UPDATE Item SET Qty = 30 WHERE Name = 'cat'");
            inner.commit();
        }
        QCOMPARE(f.t.db.transactionDepth(), 1);
        outer.commit();
    }
    QCOMPARE(f.t.db.transactionDepth(), 0);
    QCOMPARE(qty("ant"), 10);
    QCOMPARE(qty("cat"), 30);
    {
        Transaction outer(f.t.db);
        {
            Transaction inner(f.t.db);
            f.t.db.execBatch("UPDATE Item SET Qty = 40 WHERE Name = 'cat'");
            inner.commit();
        }
    } // the outer rollback takes the committed savepoint with it
    QCOMPARE(qty("cat"), 30);
}

void TestDataset::rolledBackPostReturnsToTheEdit_data()
{
    QTest::addColumn<bool>("insert");
    QTest::addColumn<bool>("inSavepoint");
    QTest::newRow("new row") << true << false;
    QTest::newRow("changed row") << false << false;
    QTest::newRow("changed row, savepoint") << false << true;
}

void TestDataset::rolledBackPostReturnsToTheEdit()
{
    QFETCH(bool, insert);
    QFETCH(bool, inSavepoint);
    Table f;
    QVERIFY(f.view.locate("Name", "bee"));
    if (insert)
        f.view.insert();
    else
        f.view.edit();
    f.view.setValue("Name", "yak");
    f.view.setValue("Qty", 7);
    const Dataset::State state = f.view.state();
    {
        Transaction outer(f.t.db);
        std::unique_ptr<Transaction> inner(inSavepoint ? new Transaction(f.t.db) : nullptr);
        f.view.post();
        QCOMPARE(f.view.state(), Dataset::State::Browse);
        if (inner)
            inner->commit();
    } // a later write failed: nothing is kept
    QCOMPARE(f.names(), QString("ant,bee,cat"));
    QCOMPARE(f.view.state(), state);
    QCOMPARE(f.view.value("Name").toString(), QString("yak"));
    QCOMPARE(f.view.value("Qty").toInt(), 7);
    QCOMPARE(f.view.recordCount(), 3);
    // The next post writes every pending value.
    f.view.post();
    QCOMPARE(f.names(), insert ? QString("ant,bee,cat,yak") : QString("ant,cat,yak"));
    QCOMPARE(scalar(f.t.db, "SELECT Qty FROM Item WHERE Name = 'yak'").toInt(), 7);
}

void TestDataset::failedCommitKeepsPendingValues()
{
    Table f;
    f.t.db.setBusyTimeout(50);
    QVERIFY(f.view.locate("Name", "ant"));
    f.view.edit();
    f.view.setValue("Qty", 99);
    // Another connection reading (the file) or holding the row (the server):
    // the save cannot go through.
    Database reader;
    f.t.openAnother(reader);
    reader.execBatch("BEGIN");
    Query hold(reader, OnTestServer() ? "SELECT * FROM Item FOR UPDATE" : "SELECT * FROM Item");
    QVERIFY(hold.next());
    try {
        Transaction tx(f.t.db);
        f.view.post();
        tx.commit();
        QFAIL("the commit passed under a reader");
    } catch (const DbError &e) {
        QCOMPARE(e.kind(), DbErrorKind::Busy);
    }
    QCOMPARE(f.t.db.transactionDepth(), 0);
    QCOMPARE(f.view.state(), Dataset::State::Edit);
    QCOMPARE(f.view.value("Qty").toInt(), 99);
    hold.reset();
    reader.execBatch("ROLLBACK");
    {
        Transaction tx(f.t.db);
        f.view.post();
        tx.commit();
    }
    QCOMPARE(scalar(f.t.db, "SELECT Qty FROM Item WHERE Name = 'ant'").toInt(), 99);
}

void TestDataset::rolledBackDeleteKeepsTheRow()
{
    Table f;
    QVERIFY(f.view.locate("Name", "bee"));
    {
        Transaction tx(f.t.db);
        f.view.deleteRecord();
        QCOMPARE(f.view.recordCount(), 2);
    }
    QCOMPARE(f.view.recordCount(), 3);
    QCOMPARE(f.view.value("Name").toString(), QString("bee"));
    QCOMPARE(f.names(), QString("ant,bee,cat"));
}

void TestDataset::rowsAreFoundByTheirKey()
{
    Table items;
    QCOMPARE(items.view.keyColumns(), QStringList{"ID"});
    Accounts accounts;
    QCOMPARE(accounts.view.keyColumns(), (QStringList{"Name", "Hosp"}));
    accounts.t.db.execBatch(Ddl("CREATE TABLE Setting (Kind INTEGER, Value VARCHAR(9));") +
                            "INSERT INTO Setting VALUES (1, 'a');");
    Dataset settings(accounts.t.db, "Setting");
    settings.open();
    QCOMPARE(settings.keyColumns(), (QStringList{"Kind", "Value"}));
    // A table without a key is written by all its values.
    settings.edit();
    settings.setValue("Value", "b");
    settings.post();
    QCOMPARE(scalar(accounts.t.db, "SELECT Value FROM Setting").toString(), QString("b"));
    accounts.other.execBatch("UPDATE Setting SET Kind = 2");
    QVERIFY_THROWS_EXCEPTION(RowChangedError, settings.edit());
    QCOMPARE(scalar(accounts.t.db, "SELECT Kind || Value FROM Setting").toString(), QString("2b"));
}

void TestDataset::rowChangedInAnotherCopyIsNotWritten_data()
{
    QTest::addColumn<QString>("operation"); // what this copy does: edit (begin), save or delete
    QTest::addColumn<QString>("meanwhile"); // what the other copy did to zed after this one read it
    const QStringList changes{
        "DELETE FROM Account WHERE Name = 'zed'",
        // zed's place (its row number) taken by a new account
        "DELETE FROM Account WHERE Name = 'zed'; INSERT INTO Account VALUES ('newbie', 0, 'Regular', NULL)",
        // the same name again, in a new row
        "DELETE FROM Account WHERE Name = 'zed'; INSERT INTO Account VALUES ('ann2', 0, 'Regular', NULL); "
        "INSERT INTO Account VALUES ('zed', 0, 'Reviewer', NULL)",
        "UPDATE Account SET Role = 'Reviewer' WHERE Name = 'zed'",
        "UPDATE Account SET Since = '2024-05-06' WHERE Name = 'zed'",
        "UPDATE Account SET Name = 'Zed' WHERE Name = 'zed'",
    };
    const QStringList names{"deleted", "place taken", "deleted and made again", "role changed", "date set", "renamed"};
    for (const char *op : {"edit", "save", "delete"})
        for (int i = 0; i < changes.size(); ++i)
            QTest::newRow(qPrintable(QString("%1, %2").arg(op, names.at(i)))) << QString(op) << changes.at(i);
}

void TestDataset::rowChangedInAnotherCopyIsNotWritten()
{
    QFETCH(QString, operation);
    QFETCH(QString, meanwhile);
    Accounts f;
    QVERIFY(f.view.locate("Name", "zed"));
    const QString zedRow = scalar(f.t.db, "SELECT rowid FROM Account WHERE Name = 'zed'").toString();
    if (operation == "save") {
        f.view.edit();
        f.view.setValue("Role", "Administrator");
        f.view.setValue("Since", QDate(2026, 1, 2));
    }
    f.other.execBatch(meanwhile);
    // The embedded engine gives a new row the number of the last one deleted.
    if (meanwhile.contains("newbie") && !OnTestServer())
        QCOMPARE(scalar(f.t.db, "SELECT rowid FROM Account WHERE Name = 'newbie'").toString(), zedRow);
    const QString theirs = f.rows();
    const auto expected = operation == "edit"   ? RowChangedError::Operation::Edit
                          : operation == "save" ? RowChangedError::Operation::Save
                                                : RowChangedError::Operation::Delete;
    try {
        if (operation == "edit")
            f.view.edit();
        else if (operation == "save")
            f.view.post();
        else
            f.view.deleteRecord();
        QFAIL("a row changed in another copy was written over");
    } catch (const RowChangedError &e) {
        QCOMPARE(e.operation(), expected);
        QVERIFY2(e.message().contains("was changed or deleted in another copy of Tolvane"), qPrintable(e.message()));
    }
    // Nothing of this copy's was written, to zed or to whatever took its place.
    QCOMPARE(f.rows(), theirs);
    QCOMPARE(f.t.db.transactionDepth(), 0);
    if (operation == "save") {
        // The edit stays, every value typed.
        QCOMPARE(f.view.state(), Dataset::State::Edit);
        QCOMPARE(f.view.text("Name"), QString("zed"));
        QCOMPARE(f.view.text("Role"), QString("Administrator"));
        QCOMPARE(f.view.value("Since").toDate(), QDate(2026, 1, 2));
    } else {
        QCOMPARE(f.view.state(), Dataset::State::Browse);
        QCOMPARE(f.view.recordCount(), 2);
    }
    // Undo and a fresh read make the row writable again when it is there.
    f.view.cancel();
    f.view.refresh();
    if (f.view.locate("Name", "zed")) {
        f.view.edit();
        f.view.setValue("Role", "Administrator");
        f.view.post();
        QCOMPARE(scalar(f.t.db, "SELECT Role FROM Account WHERE Name = 'zed'").toString(), QString("Administrator"));
    }
}

void TestDataset::keyOnlyCheckLeavesOtherColumnsToOthers()
{
    Accounts f;
    f.view.setRowCheck(Dataset::RowCheck::KeyOnly);
    QVERIFY(f.view.locate("Name", "zed"));
    f.view.edit();
    f.view.setValue("Role", "Reviewer");
    f.other.execBatch("UPDATE Account SET Since = '2024-05-06' WHERE Name = 'zed'");
    f.view.post();
    QCOMPARE(f.rows(), QString("1:ann,0,Regular,2020-01-01;2:zed,0,Reviewer,2024-05-06"));
    // Gone under its key, it is not written, not even into a row that took its place.
    f.view.edit();
    f.view.setValue("Role", "Administrator");
    f.other.execBatch("DELETE FROM Account WHERE Name = 'zed'; INSERT INTO Account VALUES ('newbie', 0, 'Regular', NULL)");
    QVERIFY_THROWS_EXCEPTION(RowChangedError, f.view.post());
    // The embedded engine numbers the new row as the deleted one; the server
    // numbers on.
    QCOMPARE(f.rows(), QString("1:ann,0,Regular,2020-01-01;%1:newbie,0,Regular,-").arg(OnTestServer() ? 3 : 2));
    QCOMPARE(f.view.state(), Dataset::State::Edit);
}

QTEST_GUILESS_MAIN(TestDataset)
#include "tst_dataset.moc"
