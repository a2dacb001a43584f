/*
 * Builds the start-up window as a frameless widget of fixed size: the constructor lays two text
 * labels over it and centres it on the primary screen, and every repaint draws the gradient, the
 * product name and the subtitle beneath those labels.
 */
#include "app/gui/FSplash.h"

#include "data/UGlobal.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

namespace tolvane {

QString SplashVersionText(const QString &productVersion)
{
    return QStringLiteral("Version ") + productVersion + QStringLiteral(" Stand-alone");
}

TfrmSplash::TfrmSplash(QWidget *parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setFixedSize(598, 392);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(13);
    f.setBold(true);
    // The label is fitted to its text before it is moved, because centring needs the final width:
    // one that is 198 wide in the 598 wide window lands at x = (598 - 198) / 2 = 200.
    auto label = [&](const QString &text, int y) {
        auto *l = new QLabel(text, this);
        l->setFont(f);
        l->setAlignment(Qt::AlignCenter);
        l->setStyleSheet(QStringLiteral("background: #c0c0c0; padding: 3px 10px;"));
        l->adjustSize();
        l->move((width() - l->width()) / 2, y);
        return l;
    };
    stVersion = label(SplashVersionText(ProgramProductVersion()), 150);
    stCopyright = label(ProgramLegalCopyright(), 340);
    // Without a primary screen the window keeps its default position.
    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void TfrmSplash::paintEvent(QPaintEvent *)
{
    // The picture: a calm gradient with the product name.
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(58, 110, 165));
    g.setColorAt(1, QColor(20, 45, 80));
    p.fillRect(rect(), g);
    p.setPen(Qt::white);
    QFont big(QStringLiteral("DejaVu Sans"));
    big.setPixelSize(56);
    big.setBold(true);
    p.setFont(big);
    p.drawText(QRect(0, 40, width(), 90), Qt::AlignCenter, QStringLiteral("Tolvane"));
    QFont sub(QStringLiteral("DejaVu Sans"));
    sub.setPixelSize(16);
    p.setFont(sub);
    p.drawText(QRect(0, 200, width(), 100), Qt::AlignCenter | Qt::TextWordWrap,
               QStringLiteral("Medication incident recording and analysis"));
}

} // namespace tolvane
