#pragma once
// Binds widgets to the fields of one Dataset: the widget shows the field of
// the current row, and what the user types or picks is written back.
//
//   FieldBinder *b = new FieldBinder(this);          // lives with the window
//   b->setDataset(&m_dm.tbReporter);                 // or setDataset([this] { return &m_editor->row(); })
//   b->text(edtName, "Name").caption("Name").mandatory(lblName);
//   b->memo(memoNotes, "Comments");                  // QPlainTextEdit or QTextEdit
//   b->combo(cboType, "TypeOfError");                // items carry the stored code as their data
//   b->comboText(cboRoute, "AdmRoute1");             // stores the text shown
//   b->check(chkSubmit, "AllowSubmit");
//   b->radios(genderGroup, "Gender", {"M", "F", "U"}); // button id i stores values[i]
//   b->date(edtBirth, "Birthdate");                  // a DateBox; empty box stores null
//   connect(b, &FieldBinder::edited, this, &MyDialog::updateButtons);
//   b->load();                                       // after every move, open, post, cancel
//
// - Writing: by default the binder puts a browsing row into edit (autoEdit)
//   and sets the value; a window with rules of its own replaces `writer`.
//   Empty text is stored as null. Errors of the write go to the error guard
//   (database errors to HandleDatabaseError) and the widget shows the row
//   again.
// - Width: text fields are limited to the field's width from the schema.
//   Typing stops at the limit with a tip saying so; a paste or drop that does
//   not fit is cut to what fits and a message names the field and the limit.
//   NUL characters are removed from text of any source.
// - Enabled: a bound widget is enabled while the dataset is open, the binder
//   is not read-only and the row is being edited (or autoEdit is on), and its
//   own enabledWhen condition holds. load() re-applies this.
// - Mandatory: mandatory() gives the box the mandatory colour and its label
//   bold maroon while the box is enabled and the style is shown; a disabled
//   box gets the button-face colour and a normal label.
// - Quiet: nothing is written or reported while load() runs or while a
//   FieldBinder::Quiet guard (or setActive(false)) is in force, so a window
//   may set widget values itself.

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTextEdit;
class QWidget;

namespace tolvane {

class Dataset;
class DateBox;

// Removes NUL characters; true when there were any.
bool StripNul(QString &text);
// A pick-only drop-down drawn with the text boxes' colour while enabled (the
// binder does this for the lists it binds).
void ShowAsInputBox(QComboBox *c);

class FieldBinder : public QObject {
    Q_OBJECT
public:
    class Binding;

    explicit FieldBinder(QObject *parent = nullptr);
    ~FieldBinder() override;

    void setDataset(Dataset *ds);
    // For windows whose row object is replaced while they live.
    void setDataset(std::function<Dataset *()> source);
    Dataset *dataset() const;

    Binding &text(QLineEdit *e, const QString &field);
    Binding &memo(QPlainTextEdit *e, const QString &field);
    Binding &memo(QTextEdit *e, const QString &field);
    // Items carry the stored value as their data; the shown text is free.
    Binding &combo(QComboBox *c, const QString &field);
    // Stores the combo's text (editable or not).
    Binding &comboText(QComboBox *c, const QString &field);
    Binding &check(QCheckBox *c, const QString &field);
    // Button with id i (0-based, as added) stores values[i]; no checked
    // button stands for a null value.
    Binding &radios(QButtonGroup *g, const QString &field, const QVariantList &values);
    Binding &date(DateBox *d, const QString &field);
    // A mandatory box that is not bound to a field (a panel, a list with
    // rules of its own): it follows the mandatory style all the same.
    void markMandatory(QWidget *box, QLabel *label = nullptr);
    // A mandatory box whose value the form works out (disabling the box)
    // while filled says so: its label stays marked meanwhile.
    void setFilledByProgram(QWidget *box, std::function<bool()> filled);
    // A text box that is not bound to a field (its window has rules of its
    // own) but has a width: typing and pasting are limited as for a field.
    Binding &limitText(QLineEdit *e, int width);

    // Writes one edit; replaceable by a window whose edits pass its rules.
    std::function<void(const QString &field, const QVariant &value)> writer;
    // A browsing row is put into edit on the first edit (default on).
    void setAutoEdit(bool on) { m_autoEdit = on; }
    // A read-only binder disables every bound widget.
    void setReadOnly(bool on);
    bool readOnly() const { return m_readOnly; }

    // Mandatory style: shown or not (a form may switch it off), and its colour
    // (default: the system's tooltip background).
    void setMandatoryShown(bool on);
    bool mandatoryShown() const { return m_mandatoryShown; }
    void setMandatoryColour(const QColor &c);
    QColor mandatoryColour() const { return m_mandatoryColour; }

    // Shows the current row in every bound widget and applies the enabled
    // state and the mandatory style. Nothing is written meanwhile.
    void load();
    // Only the enabled state and the mandatory style.
    void updateEnabled();

    void setActive(bool on) { m_active = on; }
    bool active() const { return m_active && m_loading == 0; }
    class Quiet {
    public:
        explicit Quiet(FieldBinder &b) : m_b(b), m_was(b.m_active) { m_b.m_active = false; }
        ~Quiet() { m_b.m_active = m_was; }
        Quiet(const Quiet &) = delete;
        Quiet &operator=(const Quiet &) = delete;

    private:
        FieldBinder &m_b;
        bool m_was;
    };

    // The binding of a widget or of a field; nullptr when there is none.
    Binding *binding(QWidget *w) const;
    Binding *binding(const QString &field) const;

    class Binding {
    public:
        // The field's name in messages (default: the field name).
        Binding &caption(const QString &text);
        Binding &mandatory(QLabel *label = nullptr);
        Binding &enabledWhen(std::function<bool()> condition);
        // Overrides the width from the schema (0: no limit).
        Binding &width(int chars);

        QString field() const { return m_field; }
        QString captionText() const;
        int limit() const;
        QWidget *widget() const { return m_widget; }

    private:
        friend class FieldBinder;
        enum class Kind { Line, Plain, Rich, Combo, ComboText, Check, Radios, Date };
        Binding(FieldBinder &b, Kind k, QWidget *w, const QString &field) : m_b(b), m_kind(k), m_widget(w), m_field(field) {}
        FieldBinder &m_b;
        Kind m_kind;
        QPointer<QWidget> m_widget;   // the widget (for radios: the buttons' parent)
        QString m_field;
        QString m_caption;
        int m_width = -1;             // -1: from the schema
        bool m_mandatory = false;
        QPointer<QLabel> m_label;
        std::function<bool()> m_enabledWhen;
        QPointer<QButtonGroup> m_group;
        QVariantList m_values;
        // Memos: the text before the latest change, to find what it inserted.
        QString m_lastText;
        bool m_adjusting = false;
    };

signals:
    // A user's edit was written into the field.
    void edited(const QString &field, const QVariant &value);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    struct Marked {
        QPointer<QWidget> box;
        QPointer<QLabel> label;
        QList<QPointer<QWidget>> enabledBy; // radio buttons: the box is enabled while any of them is
        std::function<bool()> filledByProgram;
    };
    Binding &add(Binding::Kind k, QWidget *w, const QString &field);
    void write(Binding &b, const QVariant &value);
    void show(Binding &b);
    void applyEnabled(Binding &b);
    void applyMandatory(Marked &m);
    bool bindingEnabled(const Binding &b) const;
    int schemaWidth(const QString &field) const;
    void lineEditPaste(Binding &b, QLineEdit *e, QString text);
    void memoChanged(Binding &b);
    void tellLimit(Binding &b, QWidget *at);
    void reportCut(const Binding &b, int kept, int dropped);

    Dataset *m_ds = nullptr;
    std::function<Dataset *()> m_source;
    std::vector<std::unique_ptr<Binding>> m_bindings;
    QList<Marked> m_marked;
    bool m_autoEdit = true;
    bool m_readOnly = false;
    bool m_active = true;
    int m_loading = 0;
    bool m_mandatoryShown = true;
    QColor m_mandatoryColour;
};

} // namespace tolvane
