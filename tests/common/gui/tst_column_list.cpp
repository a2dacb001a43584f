// Drop-down lists with titled columns: the pop-up shows its title row and
// every row, and ends at the last row (no blank strip under it) whenever
// all the rows fit, still against the box whether it opens over the box
// (the pop-up style), below it or above it (the drop-down style). Every
// list opens with a highlighted entry, the one Enter picks and Down leaves.

#include "common/gui/ColumnList.h"

#include <QComboBox>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtTest>

using namespace tolvane;

class TestColumnList : public QObject {
    Q_OBJECT
private slots:
    void popupFitsItsRows_data();
    void popupFitsItsRows();
    void openingHighlightsTheCurrentEntry_data();
    void openingHighlightsTheCurrentEntry();
};

void TestColumnList::popupFitsItsRows_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("withEmpty");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("atScreenBottom");
    QTest::addColumn<bool>("longText"); // one description far wider than the pop-up
    QTest::newRow("nine rows, as many as shown") << 9 << false << 0 << "fusion" << false << false;
    QTest::newRow("nine rows, the last chosen") << 9 << false << 8 << "fusion" << false << false;
    QTest::newRow("three rows") << 3 << false << 1 << "fusion" << false << false;
    QTest::newRow("one row and the empty one") << 1 << true << 0 << "fusion" << false << false;
    QTest::newRow("list below the box") << 9 << false << 0 << "windows" << false << false;
    QTest::newRow("list above the box") << 9 << false << 0 << "windows" << true << false;
    QTest::newRow("a long description") << 9 << false << 0 << "fusion" << false << true;
    QTest::newRow("a long description, drop-down style") << 9 << false << 0 << "windows" << false << true;
}

void TestColumnList::popupFitsItsRows()
{
    QFETCH(int, rows);
    QFETCH(bool, withEmpty);
    QFETCH(int, current);
    QFETCH(QString, style);
    QFETCH(bool, atScreenBottom);
    QFETCH(bool, longText);
    std::unique_ptr<QStyle> listStyle(QStyleFactory::create(style));
    QVERIFY(listStyle);
    QWidget window;
    auto *v = new QVBoxLayout(&window);
    auto *box = new QComboBox(&window);
    box->setStyle(listStyle.get());
    v->addStretch(1);
    v->addWidget(box);
    SetListColumns(box, {"Severity", "Description"}, 9);
    QList<QStringList> texts;
    QVariantList values;
    for (int i = 0; i < rows; ++i) {
        QString description = "An incident occurred that reached the patient";
        if (longText && i == 3)
            description += " and required monitoring to confirm that it resulted in no harm and/or required "
                           "intervention to preclude harm, then a good deal more text than any pop-up is wide";
        texts << QStringList{QString("%1  NO HARM").arg(QChar('A' + i)), description};
        values << QString(QChar('A' + i));
    }
    FillListColumns(box, texts, values, withEmpty);
    box->setCurrentIndex(current);
    window.resize(420, 300);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    window.move(screen.left(), atScreenBottom ? screen.bottom() - 300 : screen.top());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto *view = qobject_cast<QTreeView *>(box->view());
    QVERIFY(view);
    QWidget *popup = view->parentWidget();
    // Opened twice: the second opening must not shrink it again.
    for (int opening = 0; opening < 2; ++opening) {
        box->showPopup();
        QTRY_VERIFY(popup->isVisible());
        QCoreApplication::processEvents();

        const int shown = rows + (withEmpty ? 1 : 0);
        QCOMPARE(box->count(), shown);
        int rowsHeight = 0;
        for (int r = 0; r < shown; ++r)
            rowsHeight += view->visualRect(view->model()->index(r, 0)).height();
        QVERIFY(rowsHeight > 0);
        // The title row whole, every row, and nothing under the last one.
        QCOMPARE(view->header()->height(), view->header()->sizeHint().height());
        QCOMPARE(view->viewport()->height(), rowsHeight);
        QCOMPARE(view->verticalScrollBar()->maximum(), 0);
        const QRect last = view->visualRect(view->model()->index(shown - 1, 0));
        QCOMPARE(last.bottom(), view->viewport()->rect().bottom());
        QVERIFY(popup->rect().contains(view->mapTo(popup, view->viewport()->geometry().bottomLeft())));
        // The columns end at the pop-up's edge (a longer text is shortened,
        // never cut by the edge), and the last one reaches it.
        const int columnsEnd = view->header()->sectionViewportPosition(1) + view->header()->sectionSize(1);
        QCOMPARE(columnsEnd, view->viewport()->width());
        QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(view->textElideMode(), Qt::ElideRight);
        // Still against the box (or over it), opened below or above it.
        const QRect boxRect(box->mapToGlobal(QPoint(0, 0)), box->size());
        QVERIFY(popup->geometry().adjusted(0, -1, 0, 1).intersects(boxRect));
        // (Above the box only where the case asks for it.)
        QCOMPARE(popup->geometry().top() < boxRect.top(), atScreenBottom || current > 0);

        box->hidePopup();
        QTRY_VERIFY(!popup->isVisible());
    }
}

void TestColumnList::openingHighlightsTheCurrentEntry_data()
{
    QTest::addColumn<bool>("columns");
    QTest::addColumn<bool>("editable");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("highlighted"); // on opening
    // Lists without an empty entry and nothing chosen yet (a new incident's
    // intervention, a user without a role): the first entry.
    QTest::newRow("plain list, nothing chosen") << false << false << -1 << "fusion" << 0;
    QTest::newRow("plain list, nothing chosen, drop-down style") << false << false << -1 << "windows" << 0;
    QTest::newRow("titled columns, nothing chosen") << true << false << -1 << "fusion" << 0;
    QTest::newRow("typed text matching no entry") << false << true << -1 << "fusion" << 0;
    QTest::newRow("plain list, third chosen") << false << false << 2 << "fusion" << 2;
    QTest::newRow("titled columns, third chosen") << true << false << 2 << "windows" << 2;
}

void TestColumnList::openingHighlightsTheCurrentEntry()
{
    QFETCH(bool, columns);
    QFETCH(bool, editable);
    QFETCH(int, current);
    QFETCH(QString, style);
    QFETCH(int, highlighted);
    std::unique_ptr<QStyle> listStyle(QStyleFactory::create(style));
    QWidget window;
    auto *v = new QVBoxLayout(&window);
    auto *box = new QComboBox(&window);
    box->setStyle(listStyle.get());
    box->setEditable(editable);
    v->addWidget(box);
    const QStringList entries = {"Consulted prescriber", "Monitored patient", "Naloxone given", "None"};
    if (columns) {
        SetListColumns(box, {"Intervention", "Note"}, 9);
        QList<QStringList> rows;
        for (const QString &e : entries)
            rows << QStringList{e, "note"};
        FillListColumns(box, rows, QVariantList(entries.begin(), entries.end()));
    } else {
        box->addItems(entries);
        HighlightCurrentWhenOpened(box);
    }
    box->setCurrentIndex(current);
    if (editable)
        box->setEditText("Typed");
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    box->setFocus();

    QTest::keyClick(box, Qt::Key_Down, Qt::AltModifier);
    QWidget *popup = box->view()->parentWidget();
    QTRY_VERIFY(popup->isVisible());
    QTRY_VERIFY(box->view()->hasFocus());
    const QModelIndexList selected = box->view()->selectionModel()->selectedRows(box->modelColumn());
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().row(), highlighted);
    QCOMPARE(box->view()->currentIndex().row(), highlighted);
    // Down goes to the next entry, which Enter picks.
    QTest::keyClick(box->view(), Qt::Key_Down);
    QTest::keyClick(box->view(), Qt::Key_Return);
    QTRY_VERIFY(!popup->isVisible());
    QCOMPARE(box->currentIndex(), highlighted + 1);
}

QTEST_MAIN(TestColumnList)
#include "tst_column_list.moc"
