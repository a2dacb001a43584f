/*
 * Turns a message request into a QMessageBox and the pressed button back into the program's own
 * flag, and asks for one line of text, plain or masked, in a small dialog placed by hand. Both
 * input methods go through inputLine and differ only in the echo mode. The dialogs run modally
 * over the active window, and the caller waits for the answer. Message texts pass through
 * MessageBoxText before they are shown.
 */
#include "common/gui/MessageBoxes.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>

namespace tolvane {

namespace {
QMessageBox::StandardButton toQt(int b)
{
    switch (b) {
    case MsgOk: return QMessageBox::Ok;
    case MsgCancel: return QMessageBox::Cancel;
    case MsgYes: return QMessageBox::Yes;
    case MsgNo: return QMessageBox::No;
    default: return QMessageBox::NoButton;
    }
}

int fromQt(int b)
{
    switch (b) {
    case QMessageBox::Ok: return MsgOk;
    case QMessageBox::Cancel: return MsgCancel;
    case QMessageBox::Yes: return MsgYes;
    case QMessageBox::No: return MsgNo;
    // Any result other than the four known buttons counts as Cancel, so callers get one of their
    // own flags in every case.
    default: return MsgCancel;
    }
}
} // namespace

int WidgetMessageHandler::show(const MessageRequest &r)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(r.title);
    // Plain text keeps characters such as '<' in a message from being read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(MessageBoxText(r.text));
    switch (r.icon) {
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MsgIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    }
    QMessageBox::StandardButtons buttons;
    // r.buttons is a set of flags: MsgYes | MsgNo, for instance, gives a box with just these two
    // buttons.
    for (int b : {MsgOk, MsgCancel, MsgYes, MsgNo})
        if (r.buttons & b)
            buttons |= toQt(b);
    box.setStandardButtons(buttons);
    box.setDefaultButton(toQt(r.defaultButton));
    // Escape and the window's close button give the least committing answer: Cancel if offered,
    // otherwise No. With neither, QMessageBox decides for itself.
    if (r.buttons & MsgCancel)
        box.setEscapeButton(QMessageBox::Cancel);
    else if (r.buttons & MsgNo)
        box.setEscapeButton(QMessageBox::No);
    return fromQt(box.exec());
}

namespace {
// text is both the starting value and the result. It is written only when the user accepts, so
// after Cancel the caller still has its old value.
bool inputLine(const QString &caption, const QString &prompt, QString &text, QLineEdit::EchoMode echo)
{
    QDialog dlg(QApplication::activeWindow());
    dlg.setWindowTitle(caption);
    auto *label = new QLabel(prompt, &dlg);
    label->adjustSize();
    label->move(12, 12);
    auto *edit = new QLineEdit(text, &dlg);
    edit->setEchoMode(echo);
    // The box is 50 wider than the prompt but at least 250: a prompt 180 wide gives 250, one 300
    // wide gives 350. No layout is used, so the label must have its size before anything is placed
    // from it.
    const int w = qMax(label->width() + 50, 250);
    edit->setGeometry(12, label->geometry().bottom() + 4, w, edit->sizeHint().height());
    auto *ok = new QPushButton(QStringLiteral("OK"), &dlg);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), &dlg);
    ok->setDefault(true);
    // The buttons stand on either side of the box's centre with a gap of about 10 pixels: OK ends
    // 5 before it and Cancel starts 5 after it.
    const int centre = edit->geometry().center().x();
    const int top = edit->geometry().bottom() + 15;
    ok->move(centre - 5 - ok->sizeHint().width(), top);
    cancel->move(centre + 5, top);
    ok->resize(ok->sizeHint());
    cancel->resize(cancel->sizeHint());
    QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
    dlg.setFixedSize(edit->geometry().right() + 12, cancel->geometry().bottom() + 12);
    if (QScreen *s = QGuiApplication::primaryScreen())
        dlg.move(s->availableGeometry().center() - dlg.rect().center());
    if (dlg.exec() == QDialog::Accepted) {
        text = edit->text();
        return true;
    }
    return false;
}
} // namespace

bool WidgetMessageHandler::inputText(const QString &caption, const QString &prompt, QString &text)
{
    return inputLine(caption, prompt, text, QLineEdit::Normal);
}

bool WidgetMessageHandler::inputPassword(const QString &caption, const QString &prompt, QString &text)
{
    return inputLine(caption, prompt, text, QLineEdit::Password);
}

QString MessageBoxText(const QString &text)
{
    // Texts use CR or CR LF as line breaks.
    QString t = text;
    // CR LF must be replaced first; the other way round, each pair would become two line breaks.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // An address ends before blanks, quotes and brackets, and before the
    // punctuation that closes the sentence around it.
    static const QRegularExpression address(
        QStringLiteral("(?:https?://|www\\.)[^\\s\"'<>()\\[\\]]*[^\\s\"'<>()\\[\\].,;:!?]"),
        QRegularExpression::CaseInsensitiveOption);
    const QChar joiner(0x2060); // WORD JOINER: no line break on either side
    QString out;
    qsizetype done = 0;
    for (auto it = address.globalMatch(t); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += t.mid(done, m.capturedStart() - done);
        const QString a = m.captured();
        for (qsizetype i = 0; i < a.size(); ++i) {
            out += a.at(i);
            if (i + 1 < a.size() && !(a.at(i).isHighSurrogate()))
                out += joiner;
        }
        done = m.capturedEnd();
    }
    return out + t.mid(done);
}

void InstallWidgetMessageHandler()
{
    // Only the address is handed over, so the handler is static and lives until the program ends.
    static WidgetMessageHandler handler;
    SetMessageHandler(&handler);
}

} // namespace tolvane
