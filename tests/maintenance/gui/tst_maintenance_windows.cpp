// The reference-data dialogs, offscreen: the shared window (buttons by
// state, the edit area, the grid, keys, the discard question, the
// inactivity close) once, then a table of what differs between the
// dialogs, and each dialog's own controls: roles and passwords, the
// hospital's lists and connection settings with the connection test
// against the local VELM server, and the pick lists.

#include "TestSupport.h"

#include "LocalProxy.h"
#include "Mnemonics.h"
#include "TestCertificates.h"
#include "VelmServer.h"
#include "app/core/Logon.h"
#include "common/core/UIniFile.h"
#include "common/gui/HelpViewer.h"
#include "data/DVELM.h"
#include "data/sharedConst.h"
#include "exchange/core/HttpUtil.h"
#include "maintenance/core/DatasetGridModel.h"
#include "maintenance/core/HospitalRules.h"
#include "maintenance/gui/FHospital.h"
#include "maintenance/gui/FLookup.h"
#include "maintenance/gui/FNurse.h"
#include "maintenance/gui/FReporter.h"
#include "maintenance/gui/FUser.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTcpServer>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {
// What each test starts from: a data module with the first account logged on as Administrator, and
// a recorder in place of message boxes. Replies go into messages.answers before the action that
// asks; what was displayed piles up in messages.shown for the whole test, so later checks count
// from the earlier ones.
struct Fixture : DataModuleFixture {
    Fixture() : DataModuleFixture("Administrator", {}, QString::fromLatin1(kFirstUserId)) {}
    RecordingMessages messages;
};

// The cast gives null when the named box is of another kind, and the callers use the result
// unchecked, so the name must be that of a line edit.
QLineEdit *lineEdit(TfrmMaintenance &d, const char *name) { return qobject_cast<QLineEdit *>(d.box(name)); }
// The same lookup for combo boxes, with the same condition on the name.
QComboBox *combo(TfrmMaintenance &d, const char *name) { return qobject_cast<QComboBox *>(d.box(name)); }

// Chooses an entry as a user would. setCurrentIndex alone does not emit activated, which Qt keeps
// for choices made by the user, so it is emitted by hand. A missing text fails the test but
// returns only from this helper; the caller carries on.
void pick(QComboBox *c, const QString &text)
{
    const int i = c->findText(text);
    QVERIFY2(i >= 0, qPrintable(text));
    c->setCurrentIndex(i);
    emit c->activated(i);
}

// Titles in the order of the model's columns. Columns the grid hides are left out, so the model
// may hold more than the list shows.
QStringList visibleTitles(QTableView *grid)
{
    QStringList l;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (!grid->isColumnHidden(c))
            l << grid->model()->headerData(c, Qt::Horizontal).toString();
    return l;
}

QStringList items(QComboBox *c)
{
    QStringList l;
    for (int i = 0; i < c->count(); ++i)
        l << c->itemText(i);
    return l;
}

// Turns the name used in the data tables into a dialog. Any name not matched above is taken as a
// pick list whose number is its last character: "lookup4" opens list 4.
std::unique_ptr<TfrmMaintenance> openDialog(const QString &which, TdmVELM &dm)
{
    if (which == "users")
        return std::make_unique<TfrmUser>(dm);
    if (which == "reporters")
        return std::make_unique<TfrmReporter>(dm);
    if (which == "nurse")
        return std::make_unique<TfrmNurse>(dm);
    if (which == "hospital")
        return std::make_unique<TfrmHospital>(dm);
    return std::make_unique<TfrmLookup>(dm, which.right(1).toInt());
}
} // namespace

// Each test builds its own Fixture, so no rows pass from one to the next. What does outlast a test
// is process-wide: the program path, the settings the connection tests write, and the
// application-closing flag.
class TestMaintenanceWindows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void sharedWindowFollowsTheRowState();
    void escapeAsksBeforeDroppingTypedValues_data();
    void escapeAsksBeforeDroppingTypedValues();
    void inactivityClosesWithoutQuestion();
    void boxesAreLimitedToTheirColumns();

    void dialogDifferences_data();
    void dialogDifferences();

    void usersRolesAndPassword();
    void userCreatedHereLogsOn();
    void lastSuperUserRoleIsLocked();

    void hospitalListsShowAndStore();
    void hospitalFirstEditAndSaveEnabling();
    void proxyBoxesFollowTheConnectionType();
    void connectionTestShowsTheServersReply();
    void connectionTestFailureIsShown();

    void lookupShowsOnlyItsList();
    void nursingUnitTypesInOrder();
    void gridRowsAreOneLineWithColumnsToTheirTexts();

private:
    // Holds the certificates and the program folder, and is removed together with the test object.
    QTemporaryDir m_dir;
};

void TestMaintenanceWindows::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Moves the program folder into the temporary directory, which is where the connection test
    // later looks for test.txt. Settings are made usable here, before the connection tests write
    // theirs.
    SetProgramFilePath(m_dir.filePath("Tolvane"));
    SetSettingsUsable(true);
}

// Follows one row through the whole cycle: empty table, insert, save, refused save, undo, moving
// in the grid, delete. The Reporter dialog stands in for the shared window, and the input goes
// through real mouse and key events.
void TestMaintenanceWindows::sharedWindowFollowsTheRowState()
{
    Fixture f;
    TfrmReporter d(f.dm);
    d.show();
    // The focus checks and the typing into focusWidget() below need a window that is really on
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QLineEdit *name = lineEdit(d, "edtName");

    // Empty table: Insert only; the edit area is off.
    QVERIFY(d.btnInsert->isEnabled());
    for (QPushButton *b : {d.btnDelete, d.btnEdit, d.btnSave, d.btnUndo})
        QVERIFY(!b->isEnabled());
    QVERIFY(!name->isEnabled());

    QTest::mouseClick(d.btnInsert, Qt::LeftButton);
    QVERIFY(name->isEnabled());
    QCOMPARE(QApplication::focusWidget(), name);
    QVERIFY(d.btnSave->isEnabled() && d.btnUndo->isEnabled());
    QVERIFY(!d.btnInsert->isEnabled() && !d.btnEdit->isEnabled() && !d.btnDelete->isEnabled());
    // The grid is locked while a row is being edited, so the current row cannot change under the
    // typed values.
    QVERIFY(!d.grid()->isEnabled());
    QTest::keyClicks(name, "Ada Lee");
    QTest::keyClick(name, Qt::Key_Tab);
    // The remaining values go to whichever box has the focus after Tab. The stored "Ada Lee|RN|4
    // West" therefore also proves the tab order Name, Title, Site.
    QTest::keyClicks(QApplication::focusWidget(), "RN");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), "4 West");
    QTest::mouseClick(d.btnSave, Qt::LeftButton);
    QVERIFY(f.messages.shown.isEmpty());
    // Read by SQL and not from the window, to show that the row was really stored.
    QCOMPARE(scalar(f.t.db, "SELECT Name || '|' || Title || '|' || Site FROM Reporter").toString(),
             QStringLiteral("Ada Lee|RN|4 West"));
    QVERIFY(!name->isEnabled());
    QVERIFY(d.grid()->isEnabled());
    QCOMPARE(d.grid()->model()->rowCount(), 1);
    QCOMPARE(d.grid()->model()->index(0, 0).data().toString(), QStringLiteral("Ada Lee"));
    QVERIFY(d.btnEdit->isEnabled() && d.btnDelete->isEnabled() && !d.btnSave->isEnabled());

    // A failed check keeps the typed values and the row in edit.
    QTest::mouseClick(d.btnEdit, Qt::LeftButton);
    // Emptying the title is what makes the save fail. Undo must then bring back the stored RN, not
    // the empty text.
    lineEdit(d, "edtTitle")->selectAll();
    QTest::keyClick(lineEdit(d, "edtTitle"), Qt::Key_Delete);
    QTest::mouseClick(d.btnSave, Qt::LeftButton);
    QCOMPARE(f.messages.texts(), QStringList{"Enter a Title for the Reporter"});
    QCOMPARE(f.messages.shown.first().icon, MsgIcon::Error);
    QVERIFY(d.btnSave->isEnabled());
    QCOMPARE(name->text(), QStringLiteral("Ada Lee"));
    QTest::mouseClick(d.btnUndo, Qt::LeftButton);
    QCOMPARE(lineEdit(d, "edtTitle")->text(), QStringLiteral("RN"));
    QVERIFY(!lineEdit(d, "edtTitle")->isEnabled());

    // Moving in the grid shows the row.
    f.t.db.execBatch("INSERT INTO Reporter (Name, Title, Site, HospitalNo) VALUES ('Bo Chen', 'MD', 'ER', 0)");
    // The row went in by SQL, past the dataset, so the dataset has to read its table again before
    // the window is told to show it.
    f.dm.tbReporter.refresh();
    d.refreshControls();
    d.grid()->setCurrentIndex(d.grid()->model()->index(1, 0));
    QCOMPARE(name->text(), QStringLiteral("Bo Chen"));

    // Delete asks first.
    f.messages.answers = {MsgYes};
    QTest::mouseClick(d.btnDelete, Qt::LeftButton);
    QCOMPARE(f.count("SELECT count(*) FROM Reporter WHERE Name = 'Bo Chen'"), 0);
    QCOMPARE(d.grid()->model()->rowCount(), 1);
}

void TestMaintenanceWindows::escapeAsksBeforeDroppingTypedValues_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("box");
    // Appended to "SELECT count(*) FROM ", so a row may carry its own WHERE clause. The pick list
    // row uses one to count only values ending in North, such as the typed "5 North".
    QTest::addColumn<QString>("table");
    QTest::newRow("nursing units") << "nurse" << "edtUnit" << "NursingUnitMap";
    QTest::newRow("actions") << "lookup1" << "edtValue" << "LookupTable WHERE TheValue LIKE '%North'";
}

// Three ways out of an unfinished insert: Escape answered No keeps the window and the text, the
// close box answered Yes drops them, and the Close button drops them without a question.
void TestMaintenanceWindows::escapeAsksBeforeDroppingTypedValues()
{
    QFETCH(QString, which);
    QFETCH(QString, box);
    QFETCH(QString, table);
    Fixture f;
    auto d = openDialog(which, f.dm);
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    QTest::mouseClick(d->btnInsert, Qt::LeftButton);
    QLineEdit *edit = lineEdit(*d, qPrintable(box));
    QTest::keyClicks(edit, "5 North");

    f.messages.answers = {MsgNo};
    QTest::keyClick(edit, Qt::Key_Escape);
    // Texts collect from the start of the test, so this also shows that Escape asked exactly once.
    QCOMPARE(f.messages.texts(), QStringList{"Record Not Saved.\rDiscard changes?"});
    QVERIFY(d->isVisible());
    QCOMPARE(edit->text(), QStringLiteral("5 North"));
    QVERIFY(d->btnSave->isEnabled());

    // The close box asks the same.
    f.messages.answers = {MsgYes};
    d->close();
    QCOMPARE(f.messages.shown.size(), 2);
    QVERIFY(!d->isVisible());
    QCOMPARE(f.count("SELECT count(*) FROM " + table), 0);
    // The dataset belongs to the data module, not to the dialog. An insert left open in it would
    // still be there for the next dialog opened on the same module.
    QVERIFY(!d->editor().dataset().isEditing());

    // Close drops without asking.
    auto again = openDialog(which, f.dm);
    again->show();
    QTest::mouseClick(again->btnInsert, Qt::LeftButton);
    QTest::keyClicks(lineEdit(*again, qPrintable(box)), "6 South");
    QTest::mouseClick(again->btnClose, Qt::LeftButton);
    // Still the two questions from Escape and the close box: the Close button added none.
    QCOMPARE(f.messages.shown.size(), 2);
    QVERIFY(!again->isVisible());
}

void TestMaintenanceWindows::inactivityClosesWithoutQuestion()
{
    Fixture f;
    TfrmUser d(f.dm);
    d.show();
    QTest::mouseClick(d.btnInsert, Qt::LeftButton);
    QTest::keyClicks(d.edtUserID, "temp");
    // While this flag is set, reject() drops the typed user without the discard question. No
    // answer is queued, and the empty list of messages below confirms that nothing was asked.
    SetApplicationClosing(true);
    d.reject(); // what the inactivity countdown does to open dialogs
    // The flag is cleared before the checks. A failing QVERIFY returns at once and would otherwise
    // leave it set for the tests that follow.
    SetApplicationClosing(false);
    QVERIFY(!d.isVisible());
    QVERIFY(f.messages.shown.isEmpty());
    QVERIFY(!f.dm.tbUserInfo.isEditing());
}

// The dialogs are never shown here: the limits must be in place as soon as a dialog is
// constructed.
void TestMaintenanceWindows::boxesAreLimitedToTheirColumns()
{
    Fixture f;
    TfrmReporter r(f.dm);
    QCOMPARE(lineEdit(r, "edtName")->maxLength(), 30);
    QCOMPARE(lineEdit(r, "edtSite")->maxLength(), 25);
    TfrmUser u(f.dm);
    QCOMPARE(u.edtUserID->maxLength(), 20);
    TfrmLookup l(f.dm, 1);
    QCOMPARE(lineEdit(l, "edtValue")->maxLength(), 255);
    TfrmHospital h(f.dm);
    QCOMPARE(h.edtName->maxLength(), 50);
    QCOMPARE(h.edtWebId->maxLength(), 20);
    QCOMPARE(h.edtProxyName->maxLength(), 60);
    // Five characters are enough for the highest port number, 65535.
    QCOMPARE(h.edtProxyPort->maxLength(), 5);
}

// One row per dialog, holding only what differs; dialogDifferences runs the same steps on each.
// Ctrl+Delete works in Nursing Units and the pick lists but not in Users and Reporters, and only
// Nursing Units stays on top.
void TestMaintenanceWindows::dialogDifferences_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("help");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QString>("saveHint");
    QTest::addColumn<QString>("undoHint");
    QTest::addColumn<bool>("escapeCloses");
    QTest::addColumn<bool>("ctrlDeleteDeletes");
    QTest::addColumn<bool>("onTop");

    // Two pairs of hints for the same two buttons: Users has the post and cancel wording, the
    // other dialogs save and undo.
    const QString post = "Post changes of current record", cancel = "Cancel changes made to current record";
    const QString save = "Save changes of current record", undo = "Undo changes made to current record";
    QTest::newRow("users") << "users" << "Users" << 2617 << QStringList{"Name", "Role"}
                           << QStringList{"Name :", "Role :", "Password :"} << post << cancel << true << false << false;
    QTest::newRow("reporters") << "reporters" << "Reporters" << 2618 << QStringList{"Name", "Title", "Site"}
                               << QStringList{"Name :", "Title :", "Site :"} << save << undo << true << false << false;
    QTest::newRow("nursing units") << "nurse" << "Nursing Units" << 2619 << QStringList{"Nursing Unit", "Nursing Unit Type"}
                                   << QStringList{"Unit :", "Type :"} << save << undo << true << true << true;
    // The pick lists close on Escape as every other dialog does.
    QTest::newRow("actions") << "lookup1" << "Actions" << 2620 << QStringList{"Lookup Value"} << QStringList{"Action :"}
                             << save << undo << true << true << false;
    QTest::newRow("medical services") << "lookup4" << "Medical Services" << 2620 << QStringList{"Lookup Value"}
                                      << QStringList{"Medical Service :"} << save << undo << true << true << false;
}

void TestMaintenanceWindows::dialogDifferences()
{
    QFETCH(QString, which);
    QFETCH(QString, caption);
    QFETCH(int, help);
    QFETCH(QStringList, columns);
    QFETCH(QStringList, labels);
    QFETCH(QString, saveHint);
    QFETCH(QString, undoHint);
    QFETCH(bool, escapeCloses);
    QFETCH(bool, ctrlDeleteDeletes);
    QFETCH(bool, onTop);

    Fixture f;
    // Every list has a row to delete.
    f.t.db.execBatch("INSERT INTO Reporter (Name, Title, Site, HospitalNo) VALUES ('Ada', 'RN', 'A', 0);"
                     "INSERT INTO NursingUnitMap (NursingUnit, NursingUnitType, HospitalNo) VALUES ('ICU', 'ER', 0);"
                     "INSERT INTO UserInfo (UserID, UserPassword, Security, HospitalNo) VALUES ('aaa', 'x', 'Regular', 0);"
                     "INSERT INTO LookupTable (TableName, FieldName, TheValue) VALUES ('Mederr', 'Action', '  aaa');"
                     "INSERT INTO LookupTable (TableName, FieldName, TheValue) VALUES ('Mederr', 'MedicalService', '  aaa');");
    // The rows were added by SQL, so the datasets are read again before the dialog opens on them.
    f.dm.tbReporter.refresh();
    f.dm.tbNursingUnitMap.refresh();
    f.dm.tbUserInfo.refresh();
    auto d = openDialog(which, f.dm);
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));

    QCOMPARE(d->windowTitle(), caption);
    QCOMPARE(HelpTopicFor(d.get()), help);
    QCOMPARE(visibleTitles(d->grid()), columns);
    QStringList shownLabels;
    // Only a label with a buddy names a box; other texts in the window are passed over.
    for (QLabel *l : d->findChildren<QLabel *>())
        if (l->buddy())
            shownLabels << l->text();
    QCOMPARE(shownLabels, labels);
    QStringList buttons;
    for (QPushButton *b : {d->btnHelp, d->btnInsert, d->btnDelete, d->btnEdit, d->btnSave, d->btnUndo, d->btnClose})
        buttons << b->text() + "=" + b->toolTip();
    // Each entry is the button's text, a '=', and its tip, so Close, which has no tip, ends in
    // '='. The extra parentheses are needed because QCOMPARE is a macro and would take the commas
    // inside the braces as separators between its arguments.
    QCOMPARE(buttons, (QStringList{"&Help=Show Help", "&Insert=Insert new record", "&Delete=Delete current record",
                                   "&Edit=Edit current record", "&Save=" + saveHint, "&Undo=" + undoHint, "&Close="}));
    // Each accelerator is carried by one control of the window.
    QCOMPARE(MnemonicClashes(d.get()), QStringList());
    QCOMPARE(bool(d->windowFlags() & Qt::WindowStaysOnTopHint), onTop);

    // Ctrl+Delete in the grid: deletes (after the question) or does nothing.
    const int rows = d->grid()->model()->rowCount();
    d->grid()->setFocus();
    // Yes is queued in every case. Where the key does nothing the reply stays unused, no message
    // is recorded and the row count stays the same.
    f.messages.answers = {MsgYes};
    QTest::keyClick(d->grid(), Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(f.messages.shown.size(), ctrlDeleteDeletes ? 1 : 0);
    QCOMPARE(d->grid()->model()->rowCount(), rows - (ctrlDeleteDeletes ? 1 : 0));

    // Escape, with nothing pending.
    QTest::keyClick(d.get(), Qt::Key_Escape);
    // No edit is open at this point, so Escape may close the window without a question.
    QCOMPARE(d->isVisible(), !escapeCloses);
}

void TestMaintenanceWindows::usersRolesAndPassword()
{
    Fixture f;
    TfrmUser d(f.dm);
    d.show();
    QCOMPARE(items(d.cboSecurity), (QStringList{"Administrator", "Reviewer", "Regular"}));
    // SuperUser is not among the three roles offered, which is why the box has no selection, index
    // -1, for the seeded account.
    QCOMPARE(d.edtPassword->echoMode(), QLineEdit::Password);
    // The seeded account is a SuperUser: no role shown, password never shown.
    QCOMPARE(d.cboSecurity->currentIndex(), -1);
    QVERIFY(d.edtPassword->text().isEmpty());
    QVERIFY(!d.btnDelete->isEnabled());
}

void TestMaintenanceWindows::userCreatedHereLogsOn()
{
    Fixture f;
    TfrmUser d(f.dm);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QTest::mouseClick(d.btnInsert, Qt::LeftButton);
    // The grid keeps showing the stored rows while a new one is typed.
    QCOMPARE(d.grid()->model()->index(0, 0).data().toString(), QString::fromLatin1(kFirstUserId));
    QTest::keyClicks(d.edtUserID, "pharm.lee");
    pick(d.cboSecurity, "Reviewer");
    QTest::keyClicks(d.edtPassword, "Maple42");
    QTest::mouseClick(d.btnSave, Qt::LeftButton);
    QVERIFY2(f.messages.shown.isEmpty(), qPrintable(f.messages.texts().join('/')));
    // A saved password does not stay in the box.
    QVERIFY(d.edtPassword->text().isEmpty());
    // Both name and password are given in other letter case than they were typed: PHARM.LEE for
    // pharm.lee, maple42 for Maple42. The logon must still be accepted, with the stored role and
    // hospital number 0.
    const LogonResult r = ValidateLogon(f.dm, "PHARM.LEE", "maple42");
    QVERIFY(r.accepted);
    QCOMPARE(r.level, QStringLiteral("Reviewer"));
    QCOMPARE(r.hospitalNo, 0);

    // The same name in other letters is refused, naming the organisation.
    QTest::mouseClick(d.btnInsert, Qt::LeftButton);
    QTest::keyClicks(d.edtUserID, "Pharm.Lee");
    pick(d.cboSecurity, "Regular");
    QTest::keyClicks(d.edtPassword, "x");
    QTest::mouseClick(d.btnSave, Qt::LeftButton);
    QCOMPARE(f.messages.texts(),
             QStringList{"Already have a user named Pharm.Lee in " + QString::fromLatin1(kOrganizationPlaceholder)});
    // Unlike a failed check, which leaves the row in edit with Save enabled, a refused duplicate
    // ends the editing.
    QVERIFY(!d.btnSave->isEnabled());
    // Compared in capitals, so a second account would be counted whichever way its name was
    // spelled.
    QCOMPARE(f.count("SELECT count(*) FROM UserInfo WHERE upper(UserID) = 'PHARM.LEE'"), 1);
}

// The seeded account is the only SuperUser, so its role is locked while its name and password stay
// editable. The lock follows the row and not the window: a new row frees the role box again.
void TestMaintenanceWindows::lastSuperUserRoleIsLocked()
{
    Fixture f;
    TfrmUser d(f.dm);
    d.show();
    QTest::mouseClick(d.btnEdit, Qt::LeftButton);
    QVERIFY(d.edtUserID->isEnabled());
    QVERIFY(!d.cboSecurity->isEnabled());
    QVERIFY(!d.label("cboSecurity")->isEnabled());
    QVERIFY(d.edtPassword->isEnabled());
    // Its own password can be changed; the role stays SuperUser.
    QTest::keyClicks(d.edtPassword, "pw");
    QTest::mouseClick(d.btnSave, Qt::LeftButton);
    QVERIFY(f.messages.texts().isEmpty());
    QVERIFY(!d.btnSave->isEnabled());
    // The role box has no selection for this account, so saving must not write an empty role over
    // the stored one.
    QCOMPARE(f.count("SELECT count(*) FROM UserInfo WHERE Security = 'SuperUser'"), 1);
    // A new account's role can be chosen.
    QTest::mouseClick(d.btnInsert, Qt::LeftButton);
    QVERIFY(d.cboSecurity->isEnabled());
    QVERIFY(d.label("cboSecurity")->isEnabled());
}

void TestMaintenanceWindows::hospitalListsShowAndStore()
{
    Fixture f;
    TfrmHospital d(f.dm);
    QCOMPARE(items(d.cboBedSize), BedSizeChoices());
    QCOMPARE(items(d.cboType), HospitalTypeChoices());
    QCOMPARE(d.cboType->count(), 19);
    // All thirteen provinces and territories can drop down at once; Qt would show ten by default.
    QCOMPARE(d.cboProvince->maxVisibleItems(), 13);
    QVERIFY(d.cboProvince->findText("Ontario") >= 0);
    // This dialog has no Insert and no Delete button, and the pointers are null. Code that goes
    // through the shared window's buttons must allow for that.
    QVERIFY(d.btnInsert == nullptr && d.btnDelete == nullptr);
    // Help depends on where the user is: the window has its own topic, while the boxes checked
    // next lead to another.
    QCOMPARE(HelpTopicFor(&d), 1300);
    QCOMPARE(HelpTopicFor(d.box("DBEdit1")), 2615);
    QCOMPARE(HelpTopicFor(d.edtWebId), 2615);
    QVERIFY(d.lblWebIdLink->text().contains("regwebid.htm"));
    QVERIFY(d.lblWebIdNote->text().startsWith("Before entering a Web ID, it must be registered with VELM first."));

    d.show();
    // The Hospital table is still empty, so Edit begins a new row here.
    QTest::mouseClick(d.btnEdit, Qt::LeftButton);
    QTest::keyClicks(d.edtName, "St. Anne General");
    pick(d.cboProvince, "Ontario");
    pick(d.cboBedSize, "201-300");
    pick(d.cboType, "Teaching Hospital");
    QTest::mouseClick(d.btnSave, Qt::LeftButton);
    QVERIFY2(f.messages.shown.isEmpty(), qPrintable(f.messages.texts().join('/')));
    // The province is stored as the code ON although the box shows Ontario. Country and HospitalNo
    // were never entered and come from the new row's defaults. In SQL, || with a NULL gives NULL,
    // so one missing value would fail the whole comparison.
    QCOMPARE(scalar(f.t.db, "SELECT Province || '|' || BedSize || '|' || HospitalType || '|' || Country || '|' || HospitalNo "
                            "FROM Hospital").toString(),
             QStringLiteral("ON|201-300|Teaching Hospital|Canada|0"));
    QCOMPARE(d.cboProvince->currentText(), QStringLiteral("Ontario"));
    QVERIFY(!d.edtName->isEnabled());
}

void TestMaintenanceWindows::hospitalFirstEditAndSaveEnabling()
{
    Fixture f;
    TfrmHospital d(f.dm);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QCOMPARE(MnemonicClashes(&d), QStringList());
    QVERIFY(!d.edtName->isEnabled() && !d.rdDirect->isEnabled());
    QVERIFY(d.btnEdit->isEnabled());
    QTest::mouseClick(d.btnEdit, Qt::LeftButton);
    // With no hospital stored, Edit opens an insert, which takes the place of the Insert button
    // this dialog lacks.
    QCOMPARE(f.dm.tbHospital.state(), Dataset::State::Insert);
    QCOMPARE(QApplication::focusWidget(), d.edtName);
    QCOMPARE(lineEdit(d, "edtCountry")->text(), QStringLiteral("Canada"));
    QVERIFY(!d.btnEdit->isEnabled());
    // Save and Undo wait for a change.
    QVERIFY(!d.btnSave->isEnabled() && !d.btnUndo->isEnabled());
    // Blanks count as a change, so Save and Undo become available, but not as a name, so the save
    // is refused and the row stays in edit.
    QTest::keyClicks(d.edtName, "   ");
    QVERIFY(d.btnSave->isEnabled() && d.btnUndo->isEnabled());
    QTest::mouseClick(d.btnSave, Qt::LeftButton);
    QCOMPARE(f.messages.texts(), QStringList{"Please enter the hospital name"});
    QVERIFY(d.edtName->isEnabled());
    QTest::mouseClick(d.btnUndo, Qt::LeftButton);
    QVERIFY(!d.edtName->isEnabled());
    // Undo cancelled the insert itself, so no half-filled hospital is left behind.
    QCOMPARE(f.count("SELECT count(*) FROM Hospital"), 0);
}

void TestMaintenanceWindows::proxyBoxesFollowTheConnectionType()
{
    Fixture f;
    // Starts from known settings: type 1 shows as the direct connection, with server and port
    // empty.
    f.t.db.execBatch("UPDATE ProxyInfo SET ProxyType = 1, ProxyServer = '', ProxyPort = ''");
    f.dm.tbProxy.refresh();
    TfrmHospital d(f.dm);
    d.show();
    QVERIFY(d.rdDirect->isChecked());
    QVERIFY(!d.edtProxyName->isEnabled());
    QTest::mouseClick(d.btnEdit, Qt::LeftButton);
    // Being in edit is not enough to open the proxy boxes; the manual type has to be chosen as
    // well.
    QVERIFY(!d.edtProxyName->isEnabled() && !d.lblProxyPortExample->isEnabled());
    d.rdManual->click();
    QVERIFY(d.edtProxyName->isEnabled() && d.edtProxyPort->isEnabled() && d.lblProxyName->isEnabled() &&
            d.lblProxyNameExample->isEnabled());
    // Choosing another connection type is a change like typing in a box, so Save becomes
    // available.
    QVERIFY(d.btnSave->isEnabled());
    QTest::keyClicks(d.edtProxyName, "proxy.hospital.local");
    QTest::keyClicks(d.edtProxyPort, "80a80"); // letters are not taken
    QCOMPARE(d.edtProxyPort->text(), QStringLiteral("8080"));
    // Going back to direct disables the boxes but keeps what was typed, so a user who switches
    // types loses nothing until Undo.
    d.rdDirect->click();
    QVERIFY(!d.edtProxyName->isEnabled() && !d.edtProxyPort->isEnabled());
    QCOMPARE(d.edtProxyName->text(), QStringLiteral("proxy.hospital.local"));
    // Manual again, so that Undo has both a changed type and changed texts to put back.
    d.rdManual->click();
    // Undo puts back the settings from before editing.
    QTest::mouseClick(d.btnUndo, Qt::LeftButton);
    QVERIFY(d.rdDirect->isChecked());
    QVERIFY(d.edtProxyName->text().isEmpty());
    QVERIFY(!d.edtProxyName->isEnabled());
    // None of the switching reached the database; only a save would write it.
    QCOMPARE(scalar(f.t.db, "SELECT ProxyType FROM ProxyInfo").toInt(), 1);
}

// Runs both buttons against a local HTTPS server: Button1 for the connection test, Button2 for the
// harm notification. The server's list of received requests shows what was really sent.
void TestMaintenanceWindows::connectionTestShowsTheServersReply()
{
    velmtest::TestCertificates certs;
    QString error;
    QVERIFY2(velmtest::GenerateTestCertificates(m_dir.filePath("certs"), certs, &error), qPrintable(error));
    velmtest::VelmServer server;
    QVERIFY2(server.start(certs.certFile, certs.keyFile, 0, &error), qPrintable(error));
    // Written after the start, because the port to put in the setting is read from the running
    // server.
    WriteSetting(kVelmHostSetting, QStringLiteral("127.0.0.1:%1").arg(server.serverPort()));
    // Gives the program the test authority's certificate, against which it can check the one the
    // local server presents.
    WriteSetting(kCaCertificatesSetting, certs.caFile);

    Fixture f;
    // The e-mail address is needed for the second half: without one the harm test sends nothing,
    // as connectionTestFailureIsShown checks.
    f.t.db.execBatch("INSERT INTO Hospital (HospitalNo, Name, BedSize, HospitalType, Province, Email) "
                     "VALUES (0, 'Able', '1-50', 'Home', 'ON', 'risk@able.example')");
    f.dm.LoadHospitalLists();
    TfrmHospital d(f.dm);
    d.show();
    // A pending change of the settings is written before the test.
    QTest::mouseClick(d.btnEdit, Qt::LeftButton);
    d.rdAutomatic->click();
    d.rdDirect->click();
    QTest::mouseClick(d.Button1, Qt::LeftButton);
    // A successful connection test reports in the window's text area and not in a message box. The
    // single message counted further down therefore belongs to the harm test.
    QVERIFY2(f.messages.shown.isEmpty(), qPrintable(f.messages.texts().join('/')));
    QVERIFY(d.richTest->toPlainText().contains("imported successfully"));
    QCOMPARE(server.received().size(), 1);
    QCOMPARE(server.received().first().target, QByteArray("/ultest.php"));
    QVERIFY(QFile::exists(QDir(ProgramFolder()).filePath("test.txt")));
    // The settings stay editable, and the harm e-mail reaches the server,
    // which says what it did; the user is told what was sent and that answer.
    QVERIFY(d.rdManual->isEnabled());
    QTest::mouseClick(d.btnClose, Qt::LeftButton);
    TfrmHospital again(f.dm);
    QTest::mouseClick(again.Button2, Qt::LeftButton);
    QCOMPARE(server.received().size(), 2);
    QVERIFY(server.received().last().target.contains("email_harm_incident.php"));
    // Only the part before the @ is looked for, since the @ itself may be percent-encoded in a
    // request target.
    QVERIFY(server.received().last().target.contains("risk"));
    QCOMPARE(f.messages.shown.size(), 1);
    QCOMPARE(f.messages.shown.first().icon, MsgIcon::Information);
    QCOMPARE(f.messages.texts().first(),
             QStringLiteral("Sent the harm notification of test incident 0, to be e-mailed to risk@able.example, to the "
                            "VELM web server 127.0.0.1:%1.\nThe server answered 200 OK:\n"
                            "Harm notification for incident 0 sent to risk@able.example")
                 .arg(server.serverPort()));
}

void TestMaintenanceWindows::connectionTestFailureIsShown()
{
    // Finds a port nobody answers on: the system picks a free one for the listener, which is
    // closed again at once, so connecting to it fails.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 dead = s.serverPort();
    s.close();
    // Replaces the address the previous test left in the settings.
    WriteSetting(kVelmHostSetting, QStringLiteral("127.0.0.1:%1").arg(dead));
    Fixture f;
    TfrmHospital d(f.dm);
    d.show();
    QTest::mouseClick(d.Button1, Qt::LeftButton);
    QCOMPARE(f.messages.shown.size(), 1);
    QCOMPARE(f.messages.shown.first().icon, MsgIcon::Error);
    QVERIFY(!f.messages.texts().first().isEmpty());
    // The failure goes to a message box; the waiting text stays because no reply came to replace
    // it.
    QCOMPARE(d.richTest->toPlainText(), QStringLiteral("Waiting for connection message... "));
    // The harm test says why nothing was sent: no address to send to ...
    QTest::mouseClick(d.Button2, Qt::LeftButton);
    QCOMPARE(f.messages.shown.size(), 2);
    QCOMPARE(f.messages.shown.last().icon, MsgIcon::Error);
    QVERIFY2(f.messages.texts().last().startsWith("No test harm notification was sent: the hospital has no e-mail address."),
             qPrintable(f.messages.texts().last()));
    // ... or no server to send it to.
    f.t.db.execBatch("INSERT INTO Hospital (HospitalNo, Name, BedSize, HospitalType, Province, Email) "
                     "VALUES (0, 'Able', '1-50', 'Home', 'ON', 'risk@able.example')");
    f.dm.tbHospital.refresh();
    // A new dialog is opened once the data module has read the added hospital. The address is now
    // there, so this time the dead port is the reason given.
    TfrmHospital again(f.dm);
    QTest::mouseClick(again.Button2, Qt::LeftButton);
    QCOMPARE(f.messages.shown.size(), 3);
    QCOMPARE(f.messages.shown.last().icon, MsgIcon::Error);
    QCOMPARE(f.messages.texts().last(),
             QStringLiteral("Could not send the harm notification of test incident 0, to be e-mailed to "
                            "risk@able.example, to the VELM web server 127.0.0.1:%1:\nCannot connect to Internet")
                 .arg(dead));
}

void TestMaintenanceWindows::lookupShowsOnlyItsList()
{
    Fixture f;
    // Both values share one table and differ only in FieldName, so the dialog has to filter to
    // keep Sepsis out.
    f.t.db.execBatch("INSERT INTO LookupTable (TableName, FieldName, TheValue) VALUES ('Mederr', 'Intervention', 'Naloxone');"
                     "INSERT INTO LookupTable (TableName, FieldName, TheValue) VALUES ('Mederr', 'Diagnosis', 'Sepsis');");
    TfrmLookup d(f.dm, 3);
    d.show();
    QCOMPARE(d.windowTitle(), QStringLiteral("Interventions"));
    const QAbstractItemModel *m = d.grid()->model();
    QStringList values;
    for (int r = 0; r < m->rowCount(); ++r)
        values << m->index(r, 0).data().toString();
    QVERIFY(values.contains("Naloxone"));
    QVERIFY(!values.contains("Sepsis"));
    // The two checks above cover one value each; the equal count shows that no other row of the
    // list is missing and no foreign one is added.
    QCOMPARE(qint64(values.size()), f.count("SELECT count(*) FROM LookupTable WHERE FieldName = 'Intervention'"));

    // Adding the same value twice: the second is refused.
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(d.btnInsert, Qt::LeftButton);
        // The second value differs from the first only in letter case. It must still count as a
        // duplicate, and the message repeats it as typed.
        QTest::keyClicks(lineEdit(d, "edtValue"), i == 0 ? "Flumazenil" : "FLUMAZENIL");
        QTest::mouseClick(d.btnSave, Qt::LeftButton);
    }
    QCOMPARE(f.messages.texts(), QStringList{"Already have the Value FLUMAZENIL"});
    // The first Flumazenil was stored and the refused one was not, whichever case is looked for.
    QCOMPARE(f.count("SELECT count(*) FROM LookupTable WHERE upper(TheValue) = 'FLUMAZENIL' AND FieldName = 'Intervention' "
                     "AND TableName = 'Mederr'"),
             1);
}

// The order is not purely alphabetical: Other comes last, at index 14, after Rehabilitation. As
// many entries are visible as there are in the list, so it opens without scrolling.
void TestMaintenanceWindows::nursingUnitTypesInOrder()
{
    Fixture f;
    TfrmNurse d(f.dm);
    QComboBox *type = combo(d, "cboType");
    QCOMPARE(type->count(), 15);
    QCOMPARE(type->maxVisibleItems(), 15);
    QCOMPARE(type->itemText(0), QStringLiteral("Ambulatory"));
    QCOMPARE(type->itemText(13), QStringLiteral("Rehabilitation"));
    QCOMPARE(type->itemText(14), QStringLiteral("Other"));
}

void TestMaintenanceWindows::gridRowsAreOneLineWithColumnsToTheirTexts()
{
    Fixture f;
    const QString longSite = "Medication Safety Office";
    f.t.db.execBatch("INSERT INTO Reporter (Name, Title, Site, HospitalNo) VALUES "
                     "('Dr. Marguerite Okonkwo-Bell', 'Clinical Pharmacist', '" + longSite + "', 0), "
                     "('Ada', 'RN', 'A', 0);");
    f.dm.tbReporter.refresh();
    TfrmReporter d(f.dm);
    // A fixed size, so that the room left for Site does not depend on the dialog's default width.
    d.resize(720, 440);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QTableView *grid = d.grid();
    // Measured with the grid's own font, so the limits hold whatever font the platform supplies.
    const QFontMetrics fm(grid->font());
    QVERIFY(!grid->wordWrap());
    // A row lower than two line heights cannot be showing a wrapped text.
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        QVERIFY2(grid->rowHeight(r) < 2 * fm.lineSpacing(), qPrintable(QString::number(grid->rowHeight(r))));
    // Name and Title as wide as their longest text; Site takes the rest.
    auto column = [grid](const QString &t) {
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            if (grid->model()->headerData(c, Qt::Horizontal).toString() == t)
                return c;
        return -1;
    };
    const int name = column("Name"), title = column("Title"), site = column("Site");
    QVERIFY(name >= 0 && title >= 0 && site >= 0);
    QVERIFY(grid->columnWidth(name) >= fm.horizontalAdvance("Dr. Marguerite Okonkwo-Bell"));
    QVERIFY(grid->columnWidth(title) >= fm.horizontalAdvance("Clinical Pharmacist"));
    // Site gets what the other two leave over, so only a usable minimum is asked of it, not the
    // width of its text.
    QVERIFY(grid->columnWidth(site) > 40);
    // The whole text in the tip, also where the column cuts it short.
    int longRow = -1;
    // The row is searched for by its text, so the test does not depend on how the grid is sorted.
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        if (grid->model()->index(r, site).data().toString() == longSite)
            longRow = r;
    QVERIFY(longRow >= 0);
    QCOMPARE(grid->model()->index(longRow, site).data(Qt::ToolTipRole).toString(), longSite);
    QCOMPARE(grid->textElideMode(), Qt::ElideRight);
}

// Creates the QApplication and runs the private slots in the order of their declaration,
// initTestCase first.
QTEST_MAIN(TestMaintenanceWindows)
#include "tst_maintenance_windows.moc"
