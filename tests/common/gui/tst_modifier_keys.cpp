// Keys pressed with Alt or Ctrl never type into a box or pick a list entry
// (without a button of that accelerator the letter used to land in the
// focused box: a password gained an "s", a pick-only list jumped to the entry
// starting with the letter). Accelerators, the editing keys of text boxes,
// plain typing, AltGr characters and the pop-up lists' own keys still work.

#include "common/gui/ModifierKeys.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtTest>

using namespace tolvane;

namespace {
// A dialog with one box of each kind and a button whose accelerator is S.
struct Window {
    // Declared first because the initializers below pass &w as parent and members are initialized
    // in declaration order. The boxes are children of w, which deletes them when the Window goes
    // out of scope, so the raw pointers need no delete.
    QWidget w;
    QLineEdit *text = new QLineEdit(QStringLiteral("Pharm#2026"), &w);
    QLineEdit *password = new QLineEdit(QStringLiteral("Pharm#2026"), &w);
    QComboBox *list = new QComboBox(&w);
    QComboBox *editableList = new QComboBox(&w);
    QPlainTextEdit *memo = new QPlainTextEdit(QStringLiteral("Seen at noon"), &w);
    QSpinBox *number = new QSpinBox(&w);
    QListWidget *entries = new QListWidget(&w);
    QPushButton *save = new QPushButton(QStringLiteral("&Save"), &w);
    int saved = 0;

    Window()
    {
        auto *v = new QVBoxLayout(&w);
        password->setEchoMode(QLineEdit::Password);
        list->addItems({QStringLiteral("Medicine"), QStringLiteral("Rehab"), QStringLiteral("Surgery")});
        editableList->setEditable(true);
        editableList->addItems({QStringLiteral("Oral"), QStringLiteral("Rectal")});
        // Must follow addItems(), which makes the first entry of an empty list current and would
        // put "Oral" in the edit field. "IV" matches no entry, so a stray letter or a jump to an
        // entry shows up as a change.
        editableList->setEditText(QStringLiteral("IV"));
        // The upper limit leaves room for a third digit: a leaked 7 could turn 12 into 127 or 712
        // and be noticed, where a limit of 99 would reject it and hide the leak.
        number->setRange(0, 999);
        number->setValue(12);
        entries->addItems({QStringLiteral("Action"), QStringLiteral("Diagnosis"), QStringLiteral("Rehab")});
        // state() dereferences currentItem(), which is null until a row is current.
        entries->setCurrentRow(0);
        for (QWidget *c : std::initializer_list<QWidget *>{text, password, list, editableList, memo, number, entries, save})
            v->addWidget(c);
        QObject::connect(save, &QPushButton::clicked, save, [this] { ++saved; });
        w.show();
    }
    // Joins the contents of the seven boxes, so one comparison also catches a key that landed in a
    // box other than the focused one. A new Window gives "Pharm#2026|Pharm#2026|Medicine|IV|Seen
    // at noon|12|Action". Clicks on the button are not part of it; saved counts those.
    QString state() const
    {
        return QStringList{text->text(), password->text(), list->currentText(), editableList->currentText(),
                           memo->toPlainText(), number->text(), entries->currentItem()->text()}
            .join(QLatin1Char('|'));
    }
};
} // namespace

class TestModifierKeys : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test, so each Window below is used with the filter in place.
    void initTestCase() { InstallModifierKeyFilter(); }
    void modifiedLettersTypeNothing_data();
    void modifiedLettersTypeNothing();
    void acceleratorStillClicks();
    void editingKeysStillWork();
    void plainAndAltGrTypingStillWork();
    void popupKeysStillWork();
};

// The box names must match the keys of the hash in modifiedLettersTypeNothing(). Keys and
// modifiers travel as int because QTest checks each value against its column's type, hence the
// casts.
void TestModifierKeys::modifiedLettersTypeNothing_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    const int alt = int(Qt::AltModifier), ctrl = int(Qt::ControlModifier), shift = int(Qt::ShiftModifier);
    QTest::newRow("Alt+R in a line edit") << "text" << int(Qt::Key_R) << alt;
    QTest::newRow("Alt+S in a password box") << "password" << int(Qt::Key_S) << alt;
    QTest::newRow("Alt+Shift+S in a password box") << "password" << int(Qt::Key_S) << (alt | shift);
    // The list starts at "Medicine", so a leaked R would move it to "Rehab".
    QTest::newRow("Alt+R in a pick-only list") << "list" << int(Qt::Key_R) << alt;
    QTest::newRow("Ctrl+R in a pick-only list") << "list" << int(Qt::Key_R) << ctrl;
    QTest::newRow("Alt+R in an editable list") << "editableList" << int(Qt::Key_R) << alt;
    QTest::newRow("Alt+Q in a memo") << "memo" << int(Qt::Key_Q) << alt;
    QTest::newRow("Alt+7 in a number box") << "number" << int(Qt::Key_7) << alt;
    QTest::newRow("Alt+R in a list view") << "entries" << int(Qt::Key_R) << alt;
}

void TestModifierKeys::modifiedLettersTypeNothing()
{
    QFETCH(QString, box);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    Window win;
    // Keyboard focus is given only within the active window, so the focus check below depends on
    // this wait.
    QVERIFY(QTest::qWaitForWindowActive(&win.w));
    const QHash<QString, QWidget *> boxes = {{"text", win.text},         {"password", win.password},
                                             {"list", win.list},         {"editableList", win.editableList},
                                             {"memo", win.memo},         {"number", win.number},
                                             {"entries", win.entries}};
    QWidget *target = boxes.value(box);
    // A box name missing from the hash yields a null pointer and stops the row here.
    QVERIFY(target);
    target->setFocus();
    // Focus may rest on the box itself or on an editor inside it; the key events go to whichever
    // widget has it.
    QTRY_VERIFY(target->hasFocus() || target->isAncestorOf(QApplication::focusWidget()));
    // Taken after the focus change, so that only the key events can make a difference.
    const QString before = win.state();
    // The platform passes the letter along with the key, as X11 does for Alt.
    QString letter = QKeySequence(key).toString().toLower();
    // Key_R gives "r", Key_S with Alt+Shift gives "S", and Key_7 stays "7".
    if (Qt::KeyboardModifiers(modifiers).testFlag(Qt::ShiftModifier))
        letter = letter.toUpper();
    QTest::sendKeyEvent(QTest::Press, QApplication::focusWidget(), Qt::Key(key), letter, Qt::KeyboardModifiers(modifiers));
    QTest::sendKeyEvent(QTest::Release, QApplication::focusWidget(), Qt::Key(key), letter, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(win.state(), before);
    QCOMPARE(win.saved, 0);
}

// The keys are sent to the password box, not to the button, so the click has to come from the
// accelerator lookup.
void TestModifierKeys::acceleratorStillClicks()
{
    Window win;
    QVERIFY(QTest::qWaitForWindowActive(&win.w));
    win.password->setFocus();
    const QString before = win.state();
    QTest::sendKeyEvent(QTest::Press, win.password, Qt::Key_S, QStringLiteral("s"), Qt::AltModifier);
    QTest::sendKeyEvent(QTest::Release, win.password, Qt::Key_S, QStringLiteral("s"), Qt::AltModifier);
    // A push button answers its accelerator with an animated click, which emits clicked from a
    // timer a moment later, so the count is polled.
    QTRY_COMPARE(win.saved, 1);
    QCOMPARE(win.state(), before);
}

// The steps build on each other: the selection feeds copy and cut, and the pastes use what cut
// left on the clipboard.
void TestModifierKeys::editingKeysStillWork()
{
    Window win;
    QVERIFY(QTest::qWaitForWindowActive(&win.w));
    QLineEdit *e = win.text;
    e->setFocus();
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(e->selectedText(), QStringLiteral("Pharm#2026"));
    QTest::keyClick(e, Qt::Key_C, Qt::ControlModifier);
    // Checked before the cut, which puts the same text on the clipboard and would mask a failed
    // copy.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Pharm#2026"));
    QTest::keyClick(e, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(e->text(), QString());
    QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(e->text(), QStringLiteral("Pharm#2026Pharm#2026"));
    QTest::keyClick(e, Qt::Key_Z, Qt::ControlModifier);
    // Undo takes back the second paste alone: 20 characters become 10.
    QCOMPARE(e->text(), QStringLiteral("Pharm#2026"));
    // Ctrl+Backspace and Ctrl+Left carry no text and keep their meaning.
    QTest::keyClick(e, Qt::Key_End);
    QTest::keyClick(e, Qt::Key_Backspace, Qt::ControlModifier);
    // The full text has 10 characters. How many go depends on where the word boundary falls, so
    // the test asks only for a shorter text.
    QVERIFY(e->text().size() < 10);
}

void TestModifierKeys::plainAndAltGrTypingStillWork()
{
    Window win;
    QVERIFY(QTest::qWaitForWindowActive(&win.w));
    win.text->clear();
    win.text->setFocus();
    QTest::keyClicks(win.text, QStringLiteral("RxS"));
    // AltGr arrives as Ctrl+Alt on some systems and types its character.
    QTest::sendKeyEvent(QTest::Press, win.text, Qt::Key_At, QStringLiteral("@"), Qt::ControlModifier | Qt::AltModifier);
    // Ctrl and Alt together let the "@" through, although the rows above expect either one alone
    // to block a letter.
    QCOMPARE(win.text->text(), QStringLiteral("RxS@"));
    win.list->setFocus();
    QTest::keyClick(win.list, Qt::Key_S);
    // A plain S still searches the entries and moves from "Medicine" to "Surgery".
    QCOMPARE(win.list->currentText(), QStringLiteral("Surgery"));
}

void TestModifierKeys::popupKeysStillWork()
{
    Window win;
    QVERIFY(QTest::qWaitForWindowActive(&win.w));
    win.list->setFocus();
    win.list->setCurrentIndex(0);
    QTest::keyClick(win.list, Qt::Key_Down, Qt::AltModifier); // opens the list
    // The view sits in a top-level window of its own, whose visibility tells whether the list is
    // open.
    QWidget *popup = win.list->view()->window();
    QTRY_VERIFY(popup->isVisible());
    QTest::keyClick(win.list->view(), Qt::Key_Down);
    QTest::keyClick(win.list->view(), Qt::Key_Return);
    QTRY_VERIFY(!popup->isVisible());
    // One Down from "Medicine" gives "Rehab". Had Alt+Down also moved the selection, the result
    // would be "Surgery".
    QCOMPARE(win.list->currentText(), QStringLiteral("Rehab"));
}

// Creates the QApplication that widgets need before it runs the tests.
QTEST_MAIN(TestModifierKeys)
#include "tst_modifier_keys.moc"
