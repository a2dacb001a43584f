#pragma once
// The keyboard accelerators of a window: for window tests only.

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QMap>
#include <QTabBar>
#include <QWidget>

namespace tolvane::test {

// The accelerator letter of a caption ("&Save" gives S, "Dates && Time" none).
inline QChar MnemonicOf(const QString &caption)
{
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption.at(i) != QLatin1Char('&'))
            continue;
        if (caption.at(i + 1) == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return caption.at(i + 1).toUpper();
    }
    return {};
}

// Every accelerator of the window (buttons, labels of boxes, group boxes,
// tabs) with the captions that carry it, whether shown now or not.
inline QMap<QChar, QStringList> Mnemonics(QWidget *window)
{
    QMap<QChar, QStringList> found;
    auto add = [&found](const QString &caption) {
        if (const QChar c = MnemonicOf(caption); !c.isNull())
            found[c] << caption;
    };
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w->window() != window)
            continue;
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            add(b->text());
        else if (auto *l = qobject_cast<QLabel *>(w); l && l->buddy())
            add(l->text());
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            add(g->title());
        else if (auto *t = qobject_cast<QTabBar *>(w))
            for (int i = 0; i < t->count(); ++i)
                add(t->tabText(i));
    }
    return found;
}

// "U: &Undo, Dr&ug storage" for each letter carried by more than one caption.
inline QStringList MnemonicClashes(QWidget *window)
{
    QStringList clashes;
    const QMap<QChar, QStringList> all = Mnemonics(window);
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        if (it.value().size() > 1)
            clashes << QString(it.key()) + QStringLiteral(": ") + it.value().join(QStringLiteral(", "));
    return clashes;
}

} // namespace tolvane::test
