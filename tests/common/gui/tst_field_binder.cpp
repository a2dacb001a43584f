// The field binder over a small table: each kind of widget shows and
// writes its field, quiet while loading, enabled by the row's state,
// mandatory style, width limits for typing and pasting, NUL characters.

#include "TestSupport.h"

#include "common/gui/DateBox.h"
#include "common/gui/FieldBinder.h"
#include "data/Dataset.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// One row of a small table, a dataset on it, and one widget of each kind bound to a field. An edit
// travels from widget to binder to dataset, and reaches the table only with post(), so tests can
// look at each stage. The order of the members matters: they are destroyed in reverse, so the
// binder goes before the widgets and dataset it was given, and the dataset before its database.
struct Fixture {
    Fixture()
    {
        // The column widths are what the width tests run against: Name takes 10 characters and
        // Notes 20.
        t.db.execBatch(Ddl("CREATE TABLE Thing (Id INTEGER PRIMARY KEY, Name VARCHAR(10), Notes VARCHAR(20), Code VARCHAR(2), "
                           "Route VARCHAR(8), Flag BOOLEAN, Gender VARCHAR(1), Born DATE);") +
                       "INSERT INTO Thing VALUES (1, 'Ada', 'first line', 'B', 'Oral', 1, 'F', '1950-03-04');");
        ds = std::make_unique<Dataset>(t.db, "Thing");
        ds->open();
        auto *v = new QVBoxLayout(&window);
        name = new QLineEdit(&window);
        nameLabel = new QLabel("Name:", &window);
        notes = new QPlainTextEdit(&window);
        rich = new QTextEdit(&window);
        code = new QComboBox(&window);
        // The blank first entry with a null value is what a row without a code selects, so index 0
        // means null.
        code->addItem(QString(), QVariant());
        code->addItem("Alpha", "A");
        // This list shows one text and stores another: the row's 'B' appears as Bravo. The route
        // list below stores the text itself.
        code->addItem("Bravo", "B");
        route = new QComboBox(&window);
        route->setEditable(true);
        route->addItems({"Oral", "IV"});
        flag = new QCheckBox("Flag", &window);
        auto *box = new QWidget(&window);
        auto *h = new QHBoxLayout(box);
        genders = new QButtonGroup(box);
        for (int i = 0; i < 3; ++i) {
            gender[i] = new QRadioButton(QString("G%1").arg(i), box);
            h->addWidget(gender[i]);
            // The button's id is its position in the value list given to radios(): id 1 is "F", so
            // the row's 'F' checks gender[1].
            genders->addButton(gender[i], i);
        }
        born = new DateBox(&window);
        // The rich memo is laid out but not bound here; widthLimits binds it when it needs it.
        for (QWidget *w : std::initializer_list<QWidget *>{nameLabel, name, notes, rich, code, route, flag, box, born})
            v->addWidget(w);
        binder.setDataset(ds.get());
        binder.text(name, "Name").mandatory(nameLabel);
        binder.memo(notes, "Notes").caption("Notes");
        binder.comboText(route, "Route");
        binder.combo(code, "Code");
        binder.check(flag, "Flag");
        binder.radios(genders, "Gender", {"M", "F", "U"});
        binder.date(born, "Born");
        // Loading comes after all the bindings, so every bound widget starts out showing the row.
        binder.load();
    }
    RecordingMessages messages;
    TempDatabase t{false};
    std::unique_ptr<Dataset> ds;
    QWidget window;
    QLabel *nameLabel;
    QLineEdit *name;
    QPlainTextEdit *notes;
    QTextEdit *rich;
    QComboBox *code, *route;
    QCheckBox *flag;
    QButtonGroup *genders;
    QRadioButton *gender[3];
    DateBox *born;
    FieldBinder binder;
};

// Goes through the clipboard and Ctrl+V so that the widget's own paste handling runs, as it would
// for a user; setting the text directly would bypass it. The text lands at the cursor, which the
// caller must have placed.
void paste(QWidget *w, const QString &text)
{
    QApplication::clipboard()->setText(text);
    w->setFocus();
    QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
}

} // namespace

class TestFieldBinder : public QObject {
    Q_OBJECT
private slots:
    void showsTheRow();
    void userEditsAreWrittenAndReported();
    void nothingIsWrittenWhileQuiet();
    void enabledFollowsTheRow();
    void mandatoryStyleFollowsEnabling();
    void pickOnlyListLooksEnabled();
    void widthLimits_data();
    void widthLimits();
    void writeErrorIsShownAndRowShownAgain();
};

void TestFieldBinder::showsTheRow()
{
    Fixture f;
    QCOMPARE(f.name->text(), QString("Ada"));
    // The limit was never set on the widget by the fixture; it comes from the VARCHAR(10) column.
    QCOMPARE(f.name->maxLength(), 10);
    QCOMPARE(f.notes->toPlainText(), QString("first line"));
    QCOMPARE(f.code->currentText(), QString("Bravo"));
    QCOMPARE(f.route->currentText(), QString("Oral"));
    QVERIFY(f.flag->isChecked());
    QVERIFY(f.gender[1]->isChecked());
    QCOMPARE(f.born->date(), QDate(1950, 3, 4));

    // Moving to a row with nulls empties every widget.
    f.t.db.execBatch("INSERT INTO Thing (Id) VALUES (2)");
    // The row was inserted by SQL past the dataset, so the dataset must read again before locate
    // can find it, and the widgets change only with the load that follows.
    f.ds->refresh();
    QVERIFY(f.ds->locate("Id", 2));
    f.binder.load();
    QCOMPARE(f.name->text(), QString());
    QCOMPARE(f.code->currentIndex(), 0);
    QVERIFY(!f.flag->isChecked());
    // An exclusive button group normally keeps one button checked, so showing a null takes more
    // than unchecking the old button.
    QVERIFY(f.genders->checkedButton() == nullptr);
    QVERIFY(!f.born->date().isValid());
    QCOMPARE(f.born->lineEdit()->text(), QString());
}

void TestFieldBinder::userEditsAreWrittenAndReported()
{
    Fixture f;
    QSignalSpy spy(&f.binder, &FieldBinder::edited);
    f.window.show();
    QTest::keyClick(f.name, Qt::Key_End);
    // The cursor was put at the end, so Ada becomes Adabel, 6 of the 10 characters allowed.
    QTest::keyClicks(f.name, "bel");
    QCOMPARE(f.ds->state(), Dataset::State::Edit); // a browsing row goes into edit
    QCOMPARE(f.ds->text("Name"), QString("Adabel"));
    f.name->selectAll();
    QTest::keyClick(f.name, Qt::Key_Delete);
    QVERIFY(f.ds->isNull("Name")); // empty text is stored as null
    f.notes->setFocus();
    QTest::keyClicks(f.notes, "!");
    // No cursor key was pressed in the memo, so the mark goes in at the start, where loading left
    // the cursor.
    QCOMPARE(f.ds->text("Notes"), QString("!first line"));
    f.code->setCurrentIndex(1);
    // Changing the index from code does not emit activated, which Qt keeps for a choice by the
    // user, so the test emits it. The editable route list is written from the index change alone.
    emit f.code->activated(1);
    QCOMPARE(f.ds->text("Code"), QString("A"));
    f.route->setCurrentIndex(1);
    QCOMPARE(f.ds->text("Route"), QString("IV"));
    f.flag->click();
    QCOMPARE(f.ds->value("Flag").toBool(), false);
    f.gender[2]->click();
    QCOMPARE(f.ds->text("Gender"), QString("U"));
    f.born->lineEdit()->setText("14 Dec 26");
    // setText only puts the text in the box; commit() reads it as a date, as leaving the box
    // would, and returns true when it is accepted.
    QVERIFY(f.born->commit());
    QCOMPARE(f.ds->value("Born").toDate(), QDate(2026, 12, 14));

    QStringList fields;
    for (const auto &call : spy)
        fields << call.at(0).toString();
    // A field may be reported several times, for example once per key, so repeats are dropped.
    // What remains keeps the order of the first edits, and the comparison checks that order as
    // well.
    fields.removeDuplicates();
    QCOMPARE(fields, QStringList({"Name", "Notes", "Code", "Route", "Flag", "Gender", "Born"}));
    f.ds->post();
    // Read from the table itself after post: U for the third radio button, IV for the route and A
    // for Alpha.
    QCOMPARE(scalar(f.t.db, "SELECT Gender || Route || Code FROM Thing WHERE Id = 1").toString(), QString("UIVA"));
}

void TestFieldBinder::nothingIsWrittenWhileQuiet()
{
    Fixture f;
    QSignalSpy spy(&f.binder, &FieldBinder::edited);
    {
        // Quiet works by scope: writing is off from here to the closing brace, so the braces are
        // part of the test.
        FieldBinder::Quiet quiet(f.binder);
        f.name->setText("Set by the window");
        // setText does not emit textEdited, so without this line the name box would prove nothing.
        // The memo needs no such help, since setPlainText emits textChanged by itself.
        emit f.name->textEdited(f.name->text());
        f.flag->click();
        f.notes->setPlainText("also by the window");
    }
    QCOMPARE(spy.count(), 0);
    QCOMPARE(f.ds->state(), Dataset::State::Browse);
    QCOMPARE(f.ds->text("Name"), QString("Ada"));
    // Switched on again, the next edit is written.
    f.flag->click();
    // The flag was clicked twice, but only the click after the scope ended is reported.
    QCOMPARE(spy.count(), 1);
}

void TestFieldBinder::enabledFollowsTheRow()
{
    Fixture f;
    // With automatic editing off, a row that is only being browsed cannot be typed into, so its
    // widgets are disabled until the dataset is put into edit.
    f.binder.setAutoEdit(false);
    f.binder.load();
    QVERIFY(!f.name->isEnabled());
    QVERIFY(!f.gender[0]->isEnabled());
    f.ds->edit();
    bool allowed = true;
    // The condition holds allowed by reference, so a later change to the variable is seen when the
    // binder next asks, here at updateEnabled(). It adds to the row's state and affects only this
    // one widget.
    f.binder.binding(f.born)->enabledWhen([&] { return allowed; });
    f.binder.load();
    QVERIFY(f.name->isEnabled());
    QVERIFY(f.gender[0]->isEnabled());
    QVERIFY(f.born->isEnabled());
    allowed = false;
    f.binder.updateEnabled();
    QVERIFY(!f.born->isEnabled());
    QVERIFY(f.name->isEnabled());
    // Read-only wins even though the dataset is still in edit.
    f.binder.setReadOnly(true);
    QVERIFY(!f.name->isEnabled());
    QVERIFY(!f.code->isEnabled());
    f.binder.setReadOnly(false);
    // A closed dataset has no row, so its widgets are disabled although read-only was lifted just
    // before.
    f.ds->close();
    f.binder.load();
    QVERIFY(!f.name->isEnabled());
}

void TestFieldBinder::mandatoryStyleFollowsEnabling()
{
    Fixture f;
    f.binder.setMandatoryColour(QColor("#ffffe1"));
    auto *panel = new QWidget(&f.window);
    auto *panelLabel = new QLabel("Stages:", &f.window);
    // A widget bound to no field can be marked too, with or without a label; the panel stands for
    // such a widget, and the code list is marked without one.
    f.binder.markMandatory(panel, panelLabel);
    f.binder.markMandatory(f.code);
    // A radio group's binding is found through the widget that holds the buttons, and that widget
    // carries the style.
    f.binder.binding(f.genders->button(0)->parentWidget())->mandatory();
    QVERIFY(f.name->styleSheet().contains("#ffffe1"));
    QVERIFY(f.nameLabel->styleSheet().contains("maroon"));
    QVERIFY(panel->styleSheet().contains("#ffffe1"));
    // A mandatory list keeps a readable highlight in its drop-down.
    QVERIFY(f.code->styleSheet().contains("selection-background-color: palette(highlight)"));

    // Disabled: button-face colour and a plain label; enabled again: mandatory.
    f.name->setEnabled(false);
    // The box was disabled directly, not through the binder, so the style has to follow the
    // widget's own change of state.
    QVERIFY(f.name->styleSheet().contains("palette(button)"));
    QCOMPARE(f.nameLabel->styleSheet(), QString());
    for (QAbstractButton *b : f.genders->buttons())
        b->setEnabled(false);
    // Only the buttons were disabled, not the widget around them; its style must follow them.
    QVERIFY(f.genders->button(0)->parentWidget()->styleSheet().contains("palette(button)"));
    f.name->setEnabled(true);
    QVERIFY(f.name->styleSheet().contains("#ffffe1"));
    QVERIFY(f.nameLabel->styleSheet().contains("bold"));

    f.binder.setMandatoryShown(false);
    // Hiding the style must not forget which widgets are mandatory, for showing it again has to
    // bring back the panel's label without marking it anew.
    QCOMPARE(f.name->styleSheet(), QString());
    QCOMPARE(panelLabel->styleSheet(), QString());
    f.binder.setMandatoryShown(true);
    QVERIFY(panelLabel->styleSheet().contains("maroon"));
}

void TestFieldBinder::pickOnlyListLooksEnabled()
{
    Fixture f;
    // The bound pick-only list is filled like the text boxes while enabled.
    const QPalette p = f.code->palette();
    // A pick-only list is painted with the Button colour and a text box with Base, so equal
    // colours make them look alike. A palette holds the colours of every state, so the disabled
    // ones can be read below without disabling the list.
    QCOMPARE(p.color(QPalette::Active, QPalette::Button), p.color(QPalette::Active, QPalette::Base));
    QCOMPARE(p.color(QPalette::Inactive, QPalette::Button), p.color(QPalette::Inactive, QPalette::Base));
    // Disabled, it keeps the style's disabled look.
    QCOMPARE(p.color(QPalette::Disabled, QPalette::Button), QApplication::palette(f.code).color(QPalette::Disabled, QPalette::Button));
    // Guards the purpose of the check above: a disabled list has to be told apart from an enabled
    // one.
    QVERIFY(p.color(QPalette::Disabled, QPalette::Button) != p.color(QPalette::Active, QPalette::Base));
    // An editable list already looks like a text box and is left alone.
    QCOMPARE(f.route->palette().color(QPalette::Active, QPalette::Button),
             QApplication::palette(f.route).color(QPalette::Active, QPalette::Button));
}

void TestFieldBinder::widthLimits_data()
{
    QTest::addColumn<QString>("widget");  // name (10 wide), notes (20 wide), rich (20 wide)
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("typed");   // typed key by key
    QTest::addColumn<QString>("pasted");  // pasted with Ctrl+V
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("message"); // part of the message shown; empty: none

    // Built from a QChar because a plain string literal would end at the NUL.
    const QString nul(QChar(u'\0'));
    // Twelve keys are pressed and the last two, K and L, are dropped without a message; only a
    // paste that is cut gives one.
    QTest::newRow("line: typing stops at the width") << "name" << "" << "abcdefghijKL" << "" << "abcdefghij" << "";
    QTest::newRow("line: paste that fits") << "name" << "ab" << "" << "cdefgh" << "cdefghab" << "";
    // Six of the ten places are taken, so the first four pasted characters go in before them: 1234
    // and then abcdef.
    QTest::newRow("line: paste cut with a message") << "name" << "abcdef" << "" << "123456789" << "1234abcdef"
                                                   << "\"Name\" holds at most 10 characters. Only the first 4";
    QTest::newRow("line: NUL removed from a paste") << "name" << "" << "" << "a" + nul + "b" << "ab" << "";
    QTest::newRow("line: line breaks pasted as blanks") << "name" << "" << "" << "a\nb" << "a b" << "";
    QTest::newRow("memo: typing stops at the width") << "notes" << "12345678901234567890" << "x" << "" << "12345678901234567890"
                                                    << "";
    // Ten of the twenty places are free for fifteen pasted characters: ten go in and five are
    // reported as left out.
    QTest::newRow("memo: paste cut with a message") << "notes" << "1234567890" << "" << "abcdefghijklmno"
                                                   << "abcdefghij1234567890"
                                                   << "\"Notes\" holds at most 20 characters. Only the first 10 characters of "
                                                      "the pasted text fit; the last 5 were left out.";
    QTest::newRow("memo: NUL removed from a paste") << "notes" << "" << "" << nul + "x" + nul + "y" << "xy" << "";
    QTest::newRow("rich memo: paste cut") << "rich" << "" << "" << QString(25, 'r') << QString(20, 'r')
                                          << "holds at most 20 characters";
}

void TestFieldBinder::widthLimits()
{
    QFETCH(QString, widget);
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, stored);
    QFETCH(QString, message);

    Fixture f;
    // Notes is now bound to two memos. The row under test decides which of them is typed into;
    // both write the same field.
    f.binder.memo(f.rich, "Notes");
    f.window.show();
    QApplication::setActiveWindow(&f.window);
    f.ds->edit();
    // An empty start is stored as null, the same form an emptied box is written in.
    f.ds->setValue(widget == "name" ? "Name" : "Notes", start.isEmpty() ? QVariant() : QVariant(start));
    f.binder.load();
    QWidget *w = widget == "name" ? static_cast<QWidget *>(f.name) : widget == "notes" ? static_cast<QWidget *>(f.notes) : f.rich;
    w->setFocus();
    // Typing and pasting go in at the start of the box.
    QTest::keyClick(w, Qt::Key_Home, widget == "name" ? Qt::NoModifier : Qt::ControlModifier);
    // Typed text is added at the end and pasted text at the start, where the cursor was just put.
    // A memo needs Ctrl with Home and End, since without it they stop at the ends of the line.
    if (!typed.isEmpty()) {
        if (widget == "name")
            QTest::keyClick(w, Qt::Key_End);
        else
            QTest::keyClick(w, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(w, typed);
    }
    if (!pasted.isEmpty())
        paste(w, pasted);
    const QString field = widget == "name" ? "Name" : "Notes";
    QCOMPARE(f.ds->text(field), stored);
    if (message.isEmpty()) {
        QCOMPARE(f.messages.texts(), QStringList());
    } else {
        // One paste gives exactly one message, however much was cut.
        QCOMPARE(f.messages.shown.size(), 1);
        QVERIFY2(f.messages.texts().first().contains(message), qPrintable(f.messages.texts().first()));
    }
    f.ds->post(); // what was stored fits the column
    QCOMPARE(scalar(f.t.db, QString("SELECT %1 FROM Thing WHERE Id = 1").arg(field)).toString(), stored);
}

void TestFieldBinder::writeErrorIsShownAndRowShownAgain()
{
    Fixture f;
    // Replaces the binder's way of writing with one that fails, to follow an error from there to
    // the user.
    f.binder.writer = [](const QString &, const QVariant &) { throw AppError("Not now."); };
    QSignalSpy spy(&f.binder, &FieldBinder::edited);
    f.flag->click();
    QCOMPARE(f.messages.texts(), QStringList({"Not now."}));
    // The click had unchecked the box; after the error the binder shows the row again, which
    // checks it. The failed edit is not reported either.
    QVERIFY(f.flag->isChecked()); // the row still says checked
    QCOMPARE(spy.count(), 0);
}

QTEST_MAIN(TestFieldBinder)
#include "tst_field_binder.moc"
