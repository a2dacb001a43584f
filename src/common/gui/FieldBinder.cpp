/*
 * Ties input widgets to named fields of a dataset's row, in both directions. load() shows the
 * row's values through show() while m_loading is raised; the user's changes come back through the
 * widgets' signals to write(), which starts editing where allowed, stores the value and emits
 * edited. An event filter on the text widgets handles pastes, drops and keys so that text over a
 * field's width is reported to the user. The same filter follows enabled changes, so that the look
 * of mandatory boxes and their labels stays in step with whether they can be filled in.
 */
#include "common/gui/FieldBinder.h"

#include "common/core/ErrorGuard.h"
#include "common/core/MandatoryLook.h"
#include "common/gui/ColumnList.h"
#include "common/gui/DateBox.h"
#include "data/Dataset.h"
#include "data/UGlobal.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QPalette>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolTip>

namespace tolvane {

// Changes the text in place and returns whether anything was removed; comparing sizes is enough
// because removal can only shorten it.
bool StripNul(QString &text)
{
    const qsizetype before = text.size();
    text.remove(QChar(u'\0'));
    return text.size() != before;
}

namespace {

QString number(int n) { return QLocale().toString(n); }

// An emptied box is stored as null, not as an empty string.
QVariant textValue(const QString &t) { return t.isEmpty() ? QVariant() : QVariant(t); }

// A row to show: the current row, or the one being inserted.
bool hasRow(const Dataset *ds) { return ds && ds->isOpen() && (ds->isEditing() || !ds->isEmpty()); }

// Null for a combo box that is not editable and for widgets without a line edit; binding() relies
// on this to find a combo or date box from its inner edit.
QLineEdit *lineEditOf(QWidget *w)
{
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e;
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->lineEdit();
    if (auto *d = qobject_cast<DateBox *>(w))
        return d->lineEdit();
    return nullptr;
}

// Also serves as the test for a memo: null means the widget is neither kind of text edit.
QTextDocument *documentOf(QWidget *w)
{
    if (auto *p = qobject_cast<QPlainTextEdit *>(w))
        return p->document();
    if (auto *t = qobject_cast<QTextEdit *>(w))
        return t->document();
    return nullptr;
}

QString plainText(QWidget *w)
{
    if (auto *p = qobject_cast<QPlainTextEdit *>(w))
        return p->toPlainText();
    if (auto *t = qobject_cast<QTextEdit *>(w))
        return t->toPlainText();
    return {};
}

void setPlainText(QWidget *w, const QString &text)
{
    if (auto *p = qobject_cast<QPlainTextEdit *>(w))
        p->setPlainText(text);
    else if (auto *t = qobject_cast<QTextEdit *>(w))
        t->setPlainText(text);
}

// Shows the item whose data is the value; an unknown value shows as text in
// an editable list and as the empty entry (or nothing) otherwise.
void showComboData(QComboBox *c, const QVariant &v)
{
    // A null value skips both searches and goes on to the empty entry at the end.
    int i = -1;
    if (!v.isNull()) {
        i = c->findData(v);
        if (i < 0) // stored numbers come back as 64-bit integers
            for (int k = 0; k < c->count() && i < 0; ++k)
                if (!c->itemData(k).isNull() && c->itemData(k).toString() == v.toString())
                    i = k;
    }
    if (i >= 0) {
        // An entry already current is not set again.
        if (c->currentIndex() != i)
            c->setCurrentIndex(i);
        return;
    }
    if (c->isEditable() && !v.isNull()) {
        c->setEditText(v.toString());
        return;
    }
    // Without a row that stores null the index becomes -1 and nothing is shown as chosen.
    const int empty = c->findData(QVariant());
    c->setCurrentIndex(empty >= 0 ? empty : -1);
}

} // namespace

// ---------------------------------------------------------------- bindings

FieldBinder::Binding &FieldBinder::Binding::caption(const QString &text)
{
    m_caption = text;
    return *this;
}

// For radio buttons the marked widget is the box around them, which applyEnabled() never disables.
// The buttons are therefore recorded in enabledBy and watched, so that the look follows them and
// not the box.
FieldBinder::Binding &FieldBinder::Binding::mandatory(QLabel *label)
{
    m_mandatory = true;
    QList<QWidget *> enabledBy;
    if (m_group)
        for (QAbstractButton *b : m_group->buttons())
            enabledBy << b;
    m_b.markMandatory(m_widget, label);
    if (!enabledBy.isEmpty()) {
        // markMandatory() has just appended this entry, so last() is the right one; this needs
        // m_widget to be set, as markMandatory() adds nothing for a null box.
        auto &marked = m_b.m_marked.last();
        for (QWidget *w : enabledBy) {
            marked.enabledBy << w;
            w->installEventFilter(&m_b);
        }
        // The first pass in markMandatory() ran without enabledBy, so the look is worked out
        // again.
        m_b.applyMandatory(marked);
    }
    return *this;
}

// The condition is only stored; it is first asked at the next load() or updateEnabled().
FieldBinder::Binding &FieldBinder::Binding::enabledWhen(std::function<bool()> condition)
{
    m_enabledWhen = std::move(condition);
    return *this;
}

FieldBinder::Binding &FieldBinder::Binding::width(int chars)
{
    m_width = chars;
    return *this;
}

// The name used in messages: the caption if one was given, else the label's text, else the field
// name. A label "&Last name:*" loses the ampersand, then the asterisk, then the colon, and gives
// "Last name".
QString FieldBinder::Binding::captionText() const
{
    if (!m_caption.isEmpty())
        return m_caption;
    if (m_label) {
        QString t = m_label->text();
        t.remove(QLatin1Char('&'));
        t.replace(QLatin1Char('\n'), QLatin1Char(' '));
        t = t.trimmed();
        while (t.endsWith(QLatin1Char(':')) || t.endsWith(QLatin1Char('*')))
            t.chop(1);
        if (!t.isEmpty())
            return t.trimmed();
    }
    return m_field;
}

// A width set on the binding overrides the dataset's, and 0 means no limit; a negative one falls
// back to the field's width.
int FieldBinder::Binding::limit() const { return m_width >= 0 ? m_width : m_b.schemaWidth(m_field); }

// ---------------------------------------------------------------- binder

FieldBinder::FieldBinder(QObject *parent) : QObject(parent)
{
    m_mandatoryColour = QToolTip::palette().color(QPalette::Inactive, QPalette::ToolTipBase);
}

FieldBinder::~FieldBinder() = default;

// Only one of the pointer and the source is in use; setting either clears the other.
void FieldBinder::setDataset(Dataset *ds)
{
    m_ds = ds;
    m_source = nullptr;
}

void FieldBinder::setDataset(std::function<Dataset *()> source)
{
    m_ds = nullptr;
    m_source = std::move(source);
}

// The source is asked on each call and may return another dataset or null, so callers fetch the
// pointer once and test it.
Dataset *FieldBinder::dataset() const { return m_source ? m_source() : m_ds; }

// Gives 0, meaning no limit, while the dataset is closed, for an unknown field and for fields that
// are not text.
int FieldBinder::schemaWidth(const QString &field) const
{
    const Dataset *ds = dataset();
    if (!ds || !ds->isOpen())
        return 0;
    const int i = ds->fieldIndex(field);
    return i >= 0 && ds->field(i).type == FieldType::Text ? ds->field(i).width : 0;
}

// The event filter sits on the inner line edit of an editable combo box, so that edit must lead to
// the binding too.
FieldBinder::Binding *FieldBinder::binding(QWidget *w) const
{
    for (const auto &b : m_bindings)
        if (b->m_widget == w || lineEditOf(b->m_widget) == w)
            return b.get();
    return nullptr;
}

FieldBinder::Binding *FieldBinder::binding(const QString &field) const
{
    for (const auto &b : m_bindings)
        if (b->m_field == field)
            return b.get();
    return nullptr;
}

void ShowAsInputBox(QComboBox *c)
{
    if (c->isEditable())
        return;
    // The style draws a pick-only list like a push button, grey beside the
    // white text boxes, which reads as disabled; an enabled list gets the
    // text boxes' colour, a disabled one keeps the style's own.
    QPalette p = c->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
        p.setColor(g, QPalette::Button, p.color(g, QPalette::Base));
    c->setPalette(p);
}

FieldBinder::Binding &FieldBinder::add(Binding::Kind k, QWidget *w, const QString &field)
{
    if (auto *c = qobject_cast<QComboBox *>(w)) {
        ShowAsInputBox(c);
        HighlightCurrentWhenOpened(c);
    }
    // Each binding lives in its own allocation, so its address stays the same when the list grows.
    // The signal handlers keep references to it and depend on that.
    m_bindings.push_back(std::unique_ptr<Binding>(new Binding(*this, k, w, field)));
    return *m_bindings.back();
}

FieldBinder::Binding &FieldBinder::text(QLineEdit *e, const QString &field)
{
    Binding &b = add(Binding::Kind::Line, e, field);
    e->installEventFilter(this);
    // textEdited comes only from the user's edits, so neither show() nor the setText() below leads
    // back here.
    connect(e, &QLineEdit::textEdited, this, [this, &b, e](const QString &typed) {
        if (!active())
            return;
        QString t = typed;
        if (StripNul(t)) {
            const int pos = e->cursorPosition();
            e->setText(t);
            // setText() moves the cursor to the end; it is put back, but not beyond the shortened
            // text.
            e->setCursorPosition(qMin(pos, int(t.size())));
        }
        write(b, textValue(t));
    });
    return b;
}

FieldBinder::Binding &FieldBinder::memo(QPlainTextEdit *e, const QString &field)
{
    Binding &b = add(Binding::Kind::Plain, e, field);
    // textChanged also comes from changes made by the program; memoChanged() sorts those out.
    connect(e, &QPlainTextEdit::textChanged, this, [this, &b] { memoChanged(b); });
    e->installEventFilter(this);
    return b;
}

FieldBinder::Binding &FieldBinder::memo(QTextEdit *e, const QString &field)
{
    Binding &b = add(Binding::Kind::Rich, e, field);
    // Pasted text arrives without formatting, since the field stores plain text only.
    e->setAcceptRichText(false);
    connect(e, &QTextEdit::textChanged, this, [this, &b] { memoChanged(b); });
    e->installEventFilter(this);
    return b;
}

FieldBinder::Binding &FieldBinder::combo(QComboBox *c, const QString &field)
{
    Binding &b = add(Binding::Kind::Combo, c, field);
    // activated comes only from a choice by the user, also when the current entry is chosen again;
    // the stored value is the item's data, not its text.
    connect(c, qOverload<int>(&QComboBox::activated), this, [this, &b, c](int i) {
        if (active())
            write(b, c->itemData(i));
    });
    return b;
}

FieldBinder::Binding &FieldBinder::comboText(QComboBox *c, const QString &field)
{
    Binding &b = add(Binding::Kind::ComboText, c, field);
    if (QLineEdit *e = c->lineEdit())
        e->installEventFilter(this);
    // This signal follows every change of the text, typed, chosen or set by the program, hence the
    // test of active() first.
    connect(c, &QComboBox::currentTextChanged, this, [this, &b, c](const QString &shown) {
        if (!active())
            return;
        QString t = shown;
        if (StripNul(t) && c->isEditable()) {
            // Blocked so that putting the cleaned text back does not run this handler a second
            // time.
            const QSignalBlocker block(c);
            c->setEditText(t);
        }
        write(b, textValue(t));
    });
    return b;
}

FieldBinder::Binding &FieldBinder::check(QCheckBox *c, const QString &field)
{
    Binding &b = add(Binding::Kind::Check, c, field);
    connect(c, &QCheckBox::clicked, this, [this, &b](bool on) {
        if (active())
            write(b, on);
    });
    return b;
}

// The buttons' ids are positions in values: with values "Y" and "N", the button with id 1 writes
// "N". A button whose id lies outside the list writes nothing.
FieldBinder::Binding &FieldBinder::radios(QButtonGroup *g, const QString &field, const QVariantList &values)
{
    // The parent of the first button stands for the whole group when it is marked mandatory; a
    // group without buttons has no box.
    QWidget *box = g->buttons().isEmpty() ? nullptr : g->buttons().first()->parentWidget();
    Binding &b = add(Binding::Kind::Radios, box, field);
    b.m_group = g;
    b.m_values = values;
    connect(g, &QButtonGroup::idClicked, this, [this, &b](int id) {
        if (active() && id >= 0 && id < b.m_values.size())
            write(b, b.m_values.at(id));
    });
    return b;
}

FieldBinder::Binding &FieldBinder::date(DateBox *d, const QString &field)
{
    Binding &b = add(Binding::Kind::Date, d, field);
    // show() fills the box with setDate(), which does not emit dateEdited, so loading writes
    // nothing back.
    connect(d, &DateBox::dateEdited, this, [this, &b](const QDate &picked) {
        if (active())
            write(b, picked.isValid() ? QVariant(picked) : QVariant());
    });
    return b;
}

FieldBinder::Binding &FieldBinder::limitText(QLineEdit *e, int width)
{
    // A binding without a field: loading, enabling and writing pass it by.
    Binding &b = add(Binding::Kind::Line, e, QString());
    b.m_width = width;
    // Without a positive width the box accepts up to 32767 characters.
    e->setMaxLength(width > 0 ? width : 32767);
    e->installEventFilter(this);
    return b;
}

void FieldBinder::markMandatory(QWidget *box, QLabel *label)
{
    if (!box)
        return;
    // applyMandatory() selects the box by its object name, so a box without one is given a name,
    // numbered by its place in the list.
    if (box->objectName().isEmpty())
        box->setObjectName(QStringLiteral("mandatoryBox%1").arg(m_marked.size() + 1));
    // A plain widget paints a style sheet background only with this attribute.
    if (!qobject_cast<QComboBox *>(box) && !lineEditOf(box) && !documentOf(box))
        box->setAttribute(Qt::WA_StyledBackground);
    box->installEventFilter(this);
    m_marked << Marked{box, label, {}, {}};
    // The label also supplies the caption for messages, unless the binding already has one.
    if (Binding *b = binding(box); b && label && !b->m_label)
        b->m_label = label;
    applyMandatory(m_marked.last());
}

// Works only for a box already marked mandatory; for others the condition is dropped. It is asked
// again each time the look is applied, so a change in its answer shows at the next
// updateEnabled().
void FieldBinder::setFilledByProgram(QWidget *box, std::function<bool()> filled)
{
    for (Marked &m : m_marked)
        if (m.box == box) {
            m.filledByProgram = std::move(filled);
            applyMandatory(m);
            return;
        }
}

void FieldBinder::setReadOnly(bool on)
{
    m_readOnly = on;
    updateEnabled();
}

void FieldBinder::setMandatoryShown(bool on)
{
    m_mandatoryShown = on;
    for (Marked &m : m_marked)
        applyMandatory(m);
}

void FieldBinder::setMandatoryColour(const QColor &c)
{
    m_mandatoryColour = c;
    for (Marked &m : m_marked)
        applyMandatory(m);
}

// Needs a row, a binder that is not read-only and a dataset that is being edited or may start
// editing by itself; only then is the binding's own condition asked.
bool FieldBinder::bindingEnabled(const Binding &b) const
{
    const Dataset *ds = dataset();
    if (!hasRow(ds) || m_readOnly)
        return false;
    if (!ds->isEditing() && !m_autoEdit)
        return false;
    return !b.m_enabledWhen || b.m_enabledWhen();
}

void FieldBinder::applyEnabled(Binding &b)
{
    if (b.m_field.isEmpty())
        return;
    const bool on = bindingEnabled(b);
    if (b.m_kind == Binding::Kind::Radios) {
        // The buttons are switched one by one and the box around them stays as it is.
        if (b.m_group)
            for (QAbstractButton *button : b.m_group->buttons())
                button->setEnabled(on);
    } else if (b.m_widget) {
        b.m_widget->setEnabled(on);
    }
}

void FieldBinder::updateEnabled()
{
    // Bindings come first because the look of a marked box depends on whether it is enabled. The
    // second loop is still needed: a change in a filledByProgram condition raises no enabled
    // event.
    for (const auto &b : m_bindings)
        applyEnabled(*b);
    for (Marked &m : m_marked)
        applyMandatory(m);
}

void FieldBinder::applyMandatory(Marked &m)
{
    if (!m.box)
        return;
    bool enabled = m.box->isEnabled();
    if (!m.enabledBy.isEmpty()) {
        enabled = false;
        // One enabled button is enough for the group to count as enabled; buttons deleted since
        // are skipped.
        for (const auto &w : m.enabledBy)
            enabled = enabled || (w && w->isEnabled());
    }
    const MandatoryLook look =
        MandatoryLookOf(m_mandatoryShown, enabled, m.filledByProgram && m.filledByProgram());
    // Selecting by name keeps the colour from spreading to the widgets inside the box.
    const QString id = QLatin1Char('#') + m.box->objectName();
    QString style;
    if (look.box == MandatoryBox::Mandatory) {
        style = QStringLiteral("%1 { background-color: %2; }").arg(id, m_mandatoryColour.name());
        if (qobject_cast<QComboBox *>(m.box))
            // The list keeps the window's colours, so the highlighted row stays readable.
            style += QStringLiteral(" %1 QAbstractItemView { background-color: palette(base); color: palette(text);"
                                    " selection-background-color: palette(highlight);"
                                    " selection-color: palette(highlighted-text); }")
                         .arg(id);
    } else if (look.box == MandatoryBox::Disabled) {
        style = QStringLiteral("%1 { background-color: palette(button); }").arg(id);
    }
    // The whole style sheet of a marked box belongs to this method: an empty style clears whatever
    // was set there. It is compared first so that repeated calls do not restyle the box for
    // nothing.
    if (m.box->styleSheet() != style)
        m.box->setStyleSheet(style);
    if (m.label) {
        const QString labelStyle = look.labelMarked ? QStringLiteral("color: maroon; font-weight: bold;") : QString();
        if (m.label->styleSheet() != labelStyle)
            m.label->setStyleSheet(labelStyle);
    }
}

void FieldBinder::load()
{
    // A counter and not a flag, since write() also raises it around its own call of show().
    ++m_loading;
    for (const auto &b : m_bindings)
        show(*b);
    --m_loading;
    // Run after the values are shown, so that conditions which look at the widgets see the new
    // row.
    updateEnabled();
}

void FieldBinder::show(Binding &b)
{
    // Only radio buttons can be shown without a widget, through their group; limitText() bindings
    // have no field and are left alone.
    if ((!b.m_widget && b.m_kind != Binding::Kind::Radios) || b.m_field.isEmpty())
        return;
    const Dataset *ds = dataset();
    // Without a row, or with a field the dataset does not have, v stays null and the widget is
    // shown empty.
    QVariant v;
    if (hasRow(ds) && ds->fieldIndex(b.m_field) >= 0)
        v = ds->value(b.m_field);
    const int limit = b.limit();
    switch (b.m_kind) {
    case Binding::Kind::Line: {
        auto *e = static_cast<QLineEdit *>(b.m_widget.data());
        QString t = v.toString();
        StripNul(t);
        // A stored text longer than the limit is shown whole, never cut here.
        e->setMaxLength(limit > 0 ? qMax(limit, int(t.size())) : 32767);
        // An unchanged text is not set again, which would move the cursor of a user who is typing.
        if (e->text() != t) {
            e->setText(t);
            // A long text shows its start.
            if (!e->hasFocus())
                e->setCursorPosition(0);
        }
        break;
    }
    case Binding::Kind::Plain:
    case Binding::Kind::Rich: {
        QString t = v.toString();
        StripNul(t);
        if (plainText(b.m_widget) != t)
            setPlainText(b.m_widget, t);
        // Read back from the widget, because memoChanged() compares later text with what the
        // widget returns, not with the stored value.
        b.m_lastText = plainText(b.m_widget);
        break;
    }
    case Binding::Kind::Combo:
        showComboData(static_cast<QComboBox *>(b.m_widget.data()), v);
        break;
    case Binding::Kind::ComboText: {
        auto *c = static_cast<QComboBox *>(b.m_widget.data());
        QString t = v.toString();
        StripNul(t);
        if (c->isEditable()) {
            c->lineEdit()->setMaxLength(limit > 0 ? qMax(limit, int(t.size())) : 32767);
            if (c->currentText() != t) {
                c->setEditText(t);
                if (!c->hasFocus())
                    c->lineEdit()->setCursorPosition(0);
            }
        } else {
            // A text not in the list gives -1, so nothing is shown as chosen.
            c->setCurrentIndex(c->findText(t));
        }
        break;
    }
    case Binding::Kind::Check:
        // A null value shows as unticked.
        static_cast<QCheckBox *>(b.m_widget.data())->setChecked(v.toBool());
        break;
    case Binding::Kind::Radios: {
        if (!b.m_group)
            break;
        // Values are compared as text, so a stored number matches whatever integer type it comes
        // back as. With null or an unknown value id stays -1 and every button is cleared.
        int id = -1;
        for (int i = 0; i < b.m_values.size() && id < 0 && !v.isNull(); ++i)
            if (b.m_values.at(i).toString() == v.toString())
                id = i;
        for (QAbstractButton *button : b.m_group->buttons()) {
            const bool exclusive = b.m_group->exclusive();
            // An exclusive group does not let its checked button be unchecked, so the rule is
            // lifted for the moment and then restored.
            b.m_group->setExclusive(false);
            button->setChecked(b.m_group->id(button) == id);
            b.m_group->setExclusive(exclusive);
        }
        break;
    }
    case Binding::Kind::Date:
        static_cast<DateBox *>(b.m_widget.data())->setDate(v.toDate());
        break;
    }
}

// Stores one change by the user. A writer, when set, takes over completely: the tests of the row
// and the start of editing apply only to the direct way. edited is emitted only after the value
// was stored, not when the change was passed over or failed.
void FieldBinder::write(Binding &b, const QVariant &value)
{
    if (b.m_field.isEmpty())
        return;
    Dataset *ds = dataset();
    // Called from signal handlers, and Qt does not support exceptions passing through its event
    // handling, so all of them end here.
    try {
        if (writer) {
            writer(b.m_field, value);
        } else {
            if (!hasRow(ds))
                return;
            if (!ds->isEditing()) {
                if (!m_autoEdit || m_readOnly)
                    return;
                // The first change to a row that is only being viewed starts the edit; setValue()
                // comes after it.
                ds->edit();
            }
            ds->setValue(b.m_field, value);
        }
    } catch (...) {
        // Reported by the error guard; the widget shows the row again.
        ReportCurrentException();
        ++m_loading;
        show(b);
        --m_loading;
        return;
    }
    emit edited(b.m_field, value);
}

// ---------------------------------------------------------------- limits

void FieldBinder::tellLimit(Binding &b, QWidget *at)
{
    QApplication::beep();
    const QString tip = QStringLiteral("\"%1\" holds at most %2 characters.").arg(b.captionText(), number(b.limit()));
    // The tip appears below the widget: under the middle of a line edit, or at the text cursor in
    // a memo. The cursor rectangle is relative to the viewport, so the viewport has to map it.
    QPoint pos = at->mapToGlobal(QPoint(0, at->height()));
    if (qobject_cast<QLineEdit *>(at))
        pos = at->mapToGlobal(QPoint(at->width() / 2, at->height()));
    else if (auto *p = qobject_cast<QPlainTextEdit *>(at))
        pos = p->viewport()->mapToGlobal(p->cursorRect().bottomLeft());
    else if (auto *t = qobject_cast<QTextEdit *>(at))
        pos = t->viewport()->mapToGlobal(t->cursorRect().bottomLeft());
    QToolTip::showText(pos, tip, at);
}

void FieldBinder::reportCut(const Binding &b, int kept, int dropped)
{
    ShowWarning(QStringLiteral("\"%1\" holds at most %2 characters. Only the first %3 characters of the pasted text fit; "
                               "the last %4 were left out.")
                    .arg(b.captionText(), number(b.limit()), number(kept), number(dropped)));
}

// Takes the place of the line edit's own paste, which would cut a long text to the maximum length
// without a word. Because it bypasses that paste, it has to test for read-only and disabled boxes
// itself.
void FieldBinder::lineEditPaste(Binding &b, QLineEdit *e, QString text)
{
    if (e->isReadOnly() || !e->isEnabled())
        return;
    StripNul(text);
    // A single-line box takes line breaks as blanks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    // Pairs of CR and LF have already become one blank each, so these two lines meet only single
    // ones.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    const int limit = b.limit();
    if (limit > 0) {
        // The selected text is replaced, so its length counts as free. With a limit of 10 and 8
        // characters of which 3 are selected, room is 5: a paste of 7 keeps 5 and drops 2. A
        // stored text over the limit gives 0, not a negative room.
        const int room = qMax(0, limit - int(e->text().size() - e->selectedText().size()));
        if (text.size() > room) {
            const int dropped = int(text.size()) - room;
            text.truncate(room);
            e->insert(text);
            reportCut(b, room, dropped);
            return;
        }
    }
    e->insert(text);
}

// Applies the limit after the change, so typing, paste and drop all pass through it. The old and
// new text are compared to find what was inserted, and any excess is taken from there, never from
// text that was present before.
void FieldBinder::memoChanged(Binding &b)
{
    // The removals below emit textChanged again, which must not start a second round.
    if (b.m_adjusting)
        return;
    if (!active()) {
        // A change that is not the user's is only remembered, as the starting point for the next
        // comparison.
        b.m_lastText = plainText(b.m_widget);
        return;
    }
    QTextDocument *doc = documentOf(b.m_widget);
    if (!doc)
        return;
    // What this change inserted: the text between the parts that stayed.
    QString now = plainText(b.m_widget);
    const QString &before = b.m_lastText;
    int head = 0;
    while (head < now.size() && head < before.size() && now.at(head) == before.at(head))
        ++head;
    int tail = 0;
    // The tail must not run into the head. From "aab" to "aaab" the head is 2 and the tail 1, so
    // one character counts as added.
    while (tail < now.size() - head && tail < before.size() - head &&
           now.at(now.size() - 1 - tail) == before.at(before.size() - 1 - tail))
        ++tail;
    int added = int(now.size()) - head - tail;

    b.m_adjusting = true;
    // Positions in the plain text are used as positions in the document.
    auto removeRange = [&](int from, int to) {
        QTextCursor c(doc);
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    };
    // NUL characters go, whatever brought them.
    for (int i = head + added - 1; i >= head; --i)
        if (now.at(i) == QChar(u'\0')) {
            // Going from the end backwards keeps the positions still to be visited valid.
            removeRange(i, i + 1);
            --added;
        }
    now = plainText(b.m_widget);
    const int limit = b.limit();
    // With nothing added the text is left alone, so a stored text over the limit can still be
    // shortened step by step.
    if (limit > 0 && now.size() > limit && added > 0) {
        // Take back what did not fit from the end of what was just inserted.
        const int excess = qMin(int(now.size()) - limit, added);
        removeRange(head + added - excess, head + added);
        // The flag and the remembered text are settled before the user is told, so that a change
        // arriving meanwhile is compared with the right text.
        b.m_adjusting = false;
        b.m_lastText = plainText(b.m_widget);
        // A single character counts as typing and gets a passing tip; more than one counts as a
        // paste and gets a message with the numbers.
        if (added == 1)
            tellLimit(b, b.m_widget);
        else
            reportCut(b, added - excess, excess);
    }
    b.m_adjusting = false;
    b.m_lastText = plainText(b.m_widget);
    write(b, textValue(b.m_lastText));
}

bool FieldBinder::eventFilter(QObject *o, QEvent *e)
{
    // Reaches marked boxes and the buttons listed in their enabledBy. It comes before the binding
    // lookup, since a marked box or a radio button need not have a binding of its own.
    if (e->type() == QEvent::EnabledChange) {
        for (Marked &m : m_marked)
            if (m.box == o || m.enabledBy.contains(static_cast<QWidget *>(o)))
                applyMandatory(m);
        return false;
    }
    auto *w = qobject_cast<QWidget *>(o);
    Binding *b = w ? binding(w) : nullptr;
    if (!b)
        return false;
    if (auto *le = qobject_cast<QLineEdit *>(w)) {
        switch (e->type()) {
        case QEvent::KeyPress: {
            auto *k = static_cast<QKeyEvent *>(e);
            // Returning true keeps the line edit's own paste from running as well.
            if (k->matches(QKeySequence::Paste)) {
                lineEditPaste(*b, le, QApplication::clipboard()->text());
                return true;
            }
            const int limit = b->limit();
            // Only tells the user; the line edit itself refuses the character. The comparison uses
            // maxLength and not the limit because show() raises maxLength for a longer stored
            // text.
            if (limit > 0 && !k->text().isEmpty() && k->text().at(0).isPrint() && !le->isReadOnly() &&
                le->text().size() - le->selectedText().size() >= le->maxLength())
                tellLimit(*b, le);
            return false;
        }
        case QEvent::ContextMenu: {
            auto *ce = static_cast<QContextMenuEvent *>(e);
            QMenu *menu = le->createStandardContextMenu();
            for (QAction *a : menu->actions())
                if (a->objectName() == QLatin1String("edit-paste")) {
                    // The menu's paste entry is cut off from the line edit and sent through
                    // lineEditPaste(), so it follows the same limit as the keyboard.
                    disconnect(a, &QAction::triggered, nullptr, nullptr);
                    connect(a, &QAction::triggered, this,
                            [this, b, le] { lineEditPaste(*b, le, QApplication::clipboard()->text()); });
                }
            menu->exec(ce->globalPos());
            // createStandardContextMenu() hands the menu over to the caller.
            delete menu;
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto *me = static_cast<QMouseEvent *>(e);
            // On platforms with a primary selection the middle button pastes it. The cursor goes
            // to the click first, which also drops any selection, so the text is inserted there
            // and replaces nothing.
            if (me->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
                le->setCursorPosition(le->cursorPositionAt(me->position().toPoint()));
                lineEditPaste(*b, le, QApplication::clipboard()->text(QClipboard::Selection));
                return true;
            }
            return false;
        }
        case QEvent::Drop: {
            auto *de = static_cast<QDropEvent *>(e);
            // Dragging text within the same box is a move and is left to the line edit.
            if (de->source() == le || !de->mimeData()->hasText())
                return false;
            le->setCursorPosition(le->cursorPositionAt(de->position().toPoint()));
            lineEditPaste(*b, le, de->mimeData()->text());
            de->acceptProposedAction();
            return true;
        }
        default:
            return false;
        }
    }
    if (documentOf(w) && e->type() == QEvent::KeyPress) {
        // Typing into a full memo stops with a tip (the character is taken back).
        const int limit = b->limit();
        auto *k = static_cast<QKeyEvent *>(e);
        // Return and Enter add a line break but their text is not printable, so they are named
        // separately. Keys such as Backspace do not count as typing and still work in a full memo.
        const bool typing = !k->text().isEmpty() && (k->text().at(0).isPrint() || k->key() == Qt::Key_Return ||
                                                      k->key() == Qt::Key_Enter);
        // A paste is let through here; memoChanged() cuts it and reports how much was dropped.
        if (limit > 0 && typing && !k->matches(QKeySequence::Paste)) {
            QTextCursor c = qobject_cast<QPlainTextEdit *>(w) ? static_cast<QPlainTextEdit *>(w)->textCursor()
                                                              : static_cast<QTextEdit *>(w)->textCursor();
            const int selected = c.selectionEnd() - c.selectionStart();
            // Selected text will be replaced and does not count: at a limit of 200, a full memo
            // with 3 characters selected counts as 197 and takes the key.
            if (plainText(w).size() - selected >= limit) {
                tellLimit(*b, w);
                return true;
            }
        }
    }
    return false;
}

} // namespace tolvane
