// The button row at the foot of the chart and report windows: the buttons
// wanted with their names, captions (with accelerators) and tips, the window's own buttons after
// Help, the stretch between the left and the right side, and no button that
// Return would press.

#include "common/gui/ButtonRow.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QtTest>

using namespace tolvane;

Q_DECLARE_METATYPE(tolvane::RowButtons)

class TestButtonRow : public QObject {
    Q_OBJECT
private slots:
    void row_data();
    void row();
};

void TestButtonRow::row_data()
{
    QTest::addColumn<RowButtons>("wanted");
    QTest::addColumn<bool>("ownButton");
    // The row from left to right: object names, "|" for the stretch.
    QTest::addColumn<QStringList>("order");
    QTest::newRow("help, print, close") << (RowButton::Help | RowButton::Print | RowButton::Close) << false
                                        << QStringList{"btnHelp", "|", "btnPrint", "btnClose"};
    QTest::newRow("own button in help's place")
        << (RowButton::Print | RowButton::Close) << true << QStringList{"btnOwn", "|", "btnPrint", "btnClose"};
    QTest::newRow("own button after help")
        << (RowButton::Help | RowButton::Close) << true << QStringList{"btnHelp", "btnOwn", "|", "btnClose"};
}

void TestButtonRow::row()
{
    QFETCH(RowButtons, wanted);
    QFETCH(bool, ownButton);
    QFETCH(QStringList, order);
    QWidget window;
    QPushButton *own = nullptr;
    if (ownButton) {
        own = new QPushButton("Print Other Causes...", &window);
        own->setObjectName("btnOwn");
    }
    const ButtonRow row = ownButton ? MakeButtonRow(&window, wanted, {own}) : MakeButtonRow(&window, wanted);
    window.setLayout(row.layout);

    QStringList laidOut;
    for (int i = 0; i < row.layout->count(); ++i) {
        QWidget *w = row.layout->itemAt(i)->widget();
        laidOut << (w ? w->objectName() : QStringLiteral("|"));
    }
    QCOMPARE(laidOut, order);

    struct Expected {
        RowButton which;
        QPushButton *button;
        const char *name, *caption, *tip;
    };
    for (const Expected &e : {Expected{RowButton::Help, row.help, "btnHelp", "&Help", "Show Help"},
                              Expected{RowButton::Print, row.print, "btnPrint", "&Print", "Print record"},
                              Expected{RowButton::Close, row.close, "btnClose", "&Close", "Close dialog"}}) {
        QCOMPARE(e.button != nullptr, wanted.testFlag(e.which));
        if (!e.button)
            continue;
        QCOMPARE(e.button->parentWidget(), &window);
        QCOMPARE(e.button->objectName(), QString::fromLatin1(e.name));
        QCOMPARE(e.button->text(), QString::fromLatin1(e.caption));
        QCOMPARE(e.button->toolTip(), QString::fromLatin1(e.tip));
    }
    for (QPushButton *b : window.findChildren<QPushButton *>())
        QVERIFY2(!b->autoDefault() && !b->isDefault(), qPrintable(b->objectName()));
}

QTEST_MAIN(TestButtonRow)
#include "tst_button_row.moc"
