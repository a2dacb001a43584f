// Drop-down lists with titled columns: the pop-up shows its title row and
// every row, and ends at the last row (no blank strip under it) whenever
// all the rows fit.

#include "common/gui/ColumnList.h"

#include <QComboBox>
#include <QHeaderView>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtTest>

using namespace tolvane;

class TestColumnList : public QObject {
    Q_OBJECT
private slots:
    void popupFitsItsRows_data();
    void popupFitsItsRows();
};

void TestColumnList::popupFitsItsRows_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("withEmpty");
    QTest::addColumn<int>("current");
    QTest::newRow("nine rows, as many as shown") << 9 << false << 0;
    QTest::newRow("nine rows, the last chosen") << 9 << false << 8;
    QTest::newRow("three rows") << 3 << false << 1;
    QTest::newRow("one row and the empty one") << 1 << true << 0;
}

void TestColumnList::popupFitsItsRows()
{
    QFETCH(int, rows);
    QFETCH(bool, withEmpty);
    QFETCH(int, current);
    QWidget window;
    auto *v = new QVBoxLayout(&window);
    auto *box = new QComboBox(&window);
    v->addWidget(box);
    v->addStretch(1);
    SetListColumns(box, {"Severity", "Description"}, 9);
    QList<QStringList> texts;
    QVariantList values;
    for (int i = 0; i < rows; ++i) {
        texts << QStringList{QString("%1  NO HARM").arg(QChar('A' + i)), "An incident occurred that reached the patient"};
        values << QString(QChar('A' + i));
    }
    FillListColumns(box, texts, values, withEmpty);
    box->setCurrentIndex(current);
    window.resize(420, 300);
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

        box->hidePopup();
        QTRY_VERIFY(!popup->isVisible());
    }
}

QTEST_MAIN(TestColumnList)
#include "tst_column_list.moc"
