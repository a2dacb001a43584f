// Windows fit the screen's available area, frame included: the size a
// window gets for the size it asks for, and where its frame may stand.

#include "common/core/WindowFit.h"

#include <QtTest>

using namespace tolvane;

class TestWindowFit : public QObject {
    Q_OBJECT
private slots:
    void sizeWithinTheAvailableArea_data();
    void sizeWithinTheAvailableArea();
    void frameKeptOnTheScreen_data();
    void frameKeptOnTheScreen();
};

void TestWindowFit::sizeWithinTheAvailableArea_data()
{
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("expected");
    const QRect laptop(0, 0, 1366, 768);
    const QRect withPanel(0, 0, 1366, 740); // a 28-pixel panel at the bottom
    const QMargins openbox(1, 23, 1, 1);
    QTest::newRow("preview on 1366x768") << QSize(980, 760) << openbox << laptop << QSize(980, 744);
    QTest::newRow("preview above a panel") << QSize(980, 760) << openbox << withPanel << QSize(980, 716);
    QTest::newRow("exactly fits") << QSize(980, 744) << openbox << laptop << QSize(980, 744);
    QTest::newRow("one pixel too tall") << QSize(980, 745) << openbox << laptop << QSize(980, 744);
    QTest::newRow("small dialog unchanged") << QSize(420, 420) << openbox << laptop << QSize(420, 420);
    QTest::newRow("too wide and too tall") << QSize(1600, 900) << QMargins(4, 30, 4, 4) << laptop << QSize(1358, 734);
    QTest::newRow("no frame") << QSize(980, 760) << QMargins() << QRect(0, 0, 800, 600) << QSize(800, 600);
    QTest::newRow("second screen") << QSize(980, 760) << openbox << QRect(1366, 0, 1024, 768) << QSize(980, 744);
}

void TestWindowFit::sizeWithinTheAvailableArea()
{
    QFETCH(QSize, wanted);
    QFETCH(QMargins, frame);
    QFETCH(QRect, available);
    QFETCH(QSize, expected);
    const QSize got = FitWindowSize(wanted, frame, available);
    QCOMPARE(got, expected);
    QVERIFY(available.contains(QRect(available.topLeft(), got.grownBy(frame))));
}

void TestWindowFit::frameKeptOnTheScreen_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("expected");
    const QRect laptop(0, 0, 1366, 768);
    QTest::newRow("inside stays") << QRect(100, 50, 600, 400) << laptop << QPoint(100, 50);
    QTest::newRow("below the bottom moves up") << QRect(200, 300, 982, 768) << laptop << QPoint(200, 0);
    QTest::newRow("right edge off") << QRect(900, 10, 600, 400) << laptop << QPoint(766, 10);
    QTest::newRow("above and left of the screen") << QRect(-40, -20, 600, 400) << laptop << QPoint(0, 0);
    QTest::newRow("larger than the screen keeps its corner on it") << QRect(50, 50, 1500, 900) << laptop << QPoint(0, 0);
    QTest::newRow("panel on top") << QRect(10, 5, 600, 400) << QRect(0, 28, 1366, 740) << QPoint(10, 28);
    QTest::newRow("second screen") << QRect(1300, 100, 600, 400) << QRect(1366, 0, 1024, 768) << QPoint(1366, 100);
}

void TestWindowFit::frameKeptOnTheScreen()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, available);
    QFETCH(QPoint, expected);
    QCOMPARE(KeepFrameOnScreen(frame, available), expected);
}

QTEST_MAIN(TestWindowFit)
#include "tst_window_fit.moc"
