// The real message box's text: line breaks, and web addresses that wrap as
// a whole instead of breaking after a '/' or a '.', laid out as the box's
// label lays out its text at every width from narrow to wide.

#include "TestSupport.h"

#include "common/gui/MessageBoxes.h"
#include "exchange/core/Submission.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>

using namespace tolvane;

namespace {

// The lines of a text wrapped at word boundaries at this width.
QStringList wrapped(const QString &text, const QFont &font, int width)
{
    // Stands in for the label: the same font, width and word wrapping give the same line breaks
    // without showing a window.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    // Each line must be given its width before the next is created, since the next starts where
    // this one ends. An invalid line means the text is used up.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

// U+2060 is the word joiner, a character without width that forbids a line break beside it.
// Removing it gives back the text as people see it.
QString withoutJoiners(QString s) { return s.remove(QChar(0x2060)); }

} // namespace

class TestMessageBoxes : public QObject {
    Q_OBJECT
private slots:
    void addressesWrapWhole_data();
    void addressesWrapWhole();
    void shownInTheBox();
};

void TestMessageBoxes::addressesWrapWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address");
    QTest::newRow("Web ID notice") << WebIdNoticeText() << WebIdRegistrationAddress();
    QTest::newRow("address with a port and a query")
        << "Sent to https://velm.example.org:8443/email_harm_incident.php?harm_death_incident=0&email_to=a@b.example, "
           "which answered."
        << "https://velm.example.org:8443/email_harm_incident.php?harm_death_incident=0&email_to=a@b.example";
    // An address without a scheme is recognised too, and the brackets around it are not part of
    // it.
    QTest::newRow("www address in brackets") << "Read the instructions (www.velm.example.org/help/regwebid.htm) first."
                                             << "www.velm.example.org/help/regwebid.htm";
}

void TestMessageBoxes::addressesWrapWhole()
{
    QFETCH(QString, text);
    QFETCH(QString, address);
    const QString shown = MessageBoxText(text);
    // Nothing visible changes.
    QCOMPARE(withoutJoiners(shown), text);
    const QFont font = QLabel().font();
    const int full = QFontMetrics(font).horizontalAdvance(text);
    // Starts narrower than the addresses and ends 20 pixels past the unwrapped text, so both
    // crowded and single-line layouts are covered.
    for (int width = 80; width <= full + 20; width += 7) {
        const QStringList lines = wrapped(shown, font, width);
        int holding = 0;
        for (const QString &line : lines)
            if (withoutJoiners(line).contains(address))
                ++holding;
        // Exactly one line must hold the whole address. This is true even at 80 pixels, because
        // word wrapping lets a word that is too long stick out rather than split it.
        QVERIFY2(holding == 1, qPrintable(QStringLiteral("width %1:\n").arg(width) + withoutJoiners(lines.join('\n'))));
    }
}

void TestMessageBoxes::shownInTheBox()
{
    WidgetMessageHandler handler;
    QString label;
    // show() blocks until the box is closed, so the check is queued beforehand and runs inside the
    // box's own event loop, where it also presses Cancel to let show() return.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        label = box->text();
        QCOMPARE(box->textFormat(), Qt::PlainText);
        box->button(QMessageBox::Cancel)->click();
    });
    MessageRequest r;
    r.title = QStringLiteral("Tolvane");
    // Both kinds of line end, \r\n and a lone \r, must become a single \n, and the tags must stay
    // visible as typed.
    r.text = QStringLiteral("First line\r\nsecond <b>line</b>\rsee https://velm.example.org/regwebid.htm.");
    r.icon = MsgIcon::Question;
    r.buttons = MsgOk | MsgCancel;
    r.defaultButton = MsgCancel;
    QCOMPARE(handler.show(r), int(MsgCancel));
    QCOMPARE(withoutJoiners(label), QStringLiteral("First line\nsecond <b>line</b>\nsee https://velm.example.org/regwebid.htm."));
    // The joiners sit on both sides of each slash, so no break is possible before or after it.
    QVERIFY(label.contains(QStringLiteral(":\u2060/\u2060/\u2060v")));
}

QTEST_MAIN(TestMessageBoxes)
#include "tst_message_boxes.moc"
