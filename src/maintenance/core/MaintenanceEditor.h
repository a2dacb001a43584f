#pragma once
// The rules every reference-data dialog shares, apart from its widgets: a
// dataset browsed in a grid and edited one row at a time, the button bar
// (Insert, Delete, Edit, Save, Undo, Close) enabled by the row's state, the
// dialog's own checks before a row is written, the message for a row the
// database refuses, the question before unsaved changes are dropped, and
// what closing does. A dialog is a MaintenanceDescription: its table's
// columns, its edit boxes, its checks and messages, its keys and help.

#include "data/Dataset.h"
#include "maintenance/core/DatasetGridModel.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace tolvane {

class Database;

// One box of the edit area.
struct EditBox {
    enum class Kind {
        Text,     // a text box, limited to the column's width
        Password, // a text box shown as "*", not bound to a column
        PickList, // a pick-only list; stores the shown text, or the value beside it
    };
    QString name;    // the control's name, e.g. "edtUserID"
    QString caption; // the label, e.g. "Name :"
    QString field;   // the column; empty for a box the dialog reads itself
    Kind kind = Kind::Text;
    QStringList choices;       // PickList: texts shown
    QStringList choiceValues;  // PickList: values stored (empty: the texts)
    int visibleRows = 0;       // PickList: rows shown when open (0: all)
    int helpTopic = 0;
    bool mandatory = true;     // painted in the mandatory colour

    static EditBox text(const QString &name, const QString &caption, const QString &field)
    {
        EditBox b;
        b.name = name;
        b.caption = caption;
        b.field = field;
        return b;
    }
    static EditBox password(const QString &name, const QString &caption)
    {
        EditBox b = text(name, caption, QString());
        b.kind = Kind::Password;
        return b;
    }
    static EditBox pickList(const QString &name, const QString &caption, const QString &field,
                            const QStringList &choices, const QStringList &values = {}, int visibleRows = 0)
    {
        EditBox b = text(name, caption, field);
        b.kind = Kind::PickList;
        b.choices = choices;
        b.choiceValues = values;
        b.visibleRows = visibleRows;
        return b;
    }
};

struct MaintenanceDescription {
    QString caption;
    int helpTopic = 0;       // the window's
    int helpButtonTopic = 0; // the Help button's (0: the window's)
    QList<GridColumn> columns;
    QList<EditBox> boxes;
    // Which of Insert and Delete the dialog offers.
    bool offersInsert = true;
    bool offersDelete = true;
    QString saveHint = QStringLiteral("Post changes of current record");
    QString undoHint = QStringLiteral("Cancel changes made to current record");
    // Ctrl+Delete deletes the grid's row unless ignored.
    bool ignoreCtrlDelete = false;
    bool escapeCloses = true;
    // Closing by Escape or the close box with unsaved changes asks first.
    bool askBeforeDiscard = true;
    bool staysOnTop = false;
    // Save and Undo wait for a change (otherwise they follow the editing state).
    bool saveNeedsChange = false;
    // Undo leaves the boxes in the button-face colour.
    bool undoFadesBoxes = false;

    // Before the row is written: the dialog's own steps and checks. A check
    // that fails throws AppError with its message; the row stays in edit.
    std::function<void(Dataset &)> beforeSave;
    // Writes the row (default: the dataset's post).
    std::function<void(Dataset &)> write;
    // The message for a write the database refused (the edit is then
    // cancelled). Without it the view's own refusal rule speaks.
    std::function<QString(const Dataset &)> refusalMessage;
    // Whether the current row may be deleted, and whether a box may be
    // edited for the current row and state.
    std::function<bool(const Dataset &)> canDelete;
    // A message when Delete of the current row is refused before it is
    // asked (empty: the row may be deleted).
    std::function<QString(const Dataset &)> deleteRefusal;
    std::function<bool(const Dataset &, const QString &boxName)> boxEnabled;
    // Inside the writing transaction, after the row was written or the
    // current row deleted: rules that must see every copy's rows at the
    // moment of writing (uniqueness beyond the table's index, the last
    // SuperUser). `before` holds the row as read (nulls for a new row). A
    // rule refuses by throwing: AppError keeps the pending edit and shows its
    // message; a DbError of kind Constraint is shown as the database's
    // refusal and cancels the pending edit, as a key violation does. Either
    // way nothing is written.
    std::function<void(Dataset &, const QVariantMap &before)> afterWrite;
    std::function<void(const QVariantMap &deleted)> afterDelete;
    // What a row is called in messages ("user account", "reporter").
    QString rowName = QStringLiteral("record");
    // Right after Insert or Edit started the row, and after Undo.
    std::function<void(Dataset &)> started;
    std::function<void(Dataset &)> undone;
};

// Whether the database can still be reached; when it cannot, the
// lost-connection rule ends the program and the answer is false.
bool ConnectionAlive(Database &db);

class MaintenanceEditor {
public:
    // Installs the refusal rule on the dataset for the editor's life; the
    // dataset is opened when it is not.
    MaintenanceEditor(Dataset &dataset, MaintenanceDescription description);
    ~MaintenanceEditor();
    MaintenanceEditor(const MaintenanceEditor &) = delete;
    MaintenanceEditor &operator=(const MaintenanceEditor &) = delete;

    Dataset &dataset() { return m_ds; }
    const MaintenanceDescription &description() const { return m_desc; }

    // Button enabling, from the row's state.
    bool canInsert() const;
    bool canDelete() const;
    bool canEdit() const;
    bool canSave() const;
    bool canUndo() const { return canSave(); }
    bool editing() const { return m_ds.isEditing(); }
    bool editAreaEnabled() const { return editing(); }
    bool boxEnabled(const QString &boxName) const;
    // Whether the rows may be browsed (not while one is being edited).
    bool canMove() const { return !editing(); }

    // Counts a change made in the edit area (Save and Undo may wait for one).
    void noteChange() { m_changed = true; }
    bool changed() const { return m_changed; }

    void Insert();
    void Edit();
    // The save steps; shows what stopped the save and returns false then.
    bool Save();
    void Undo();
    // Asks, then deletes the current row; false when nothing was deleted.
    bool Delete();
    bool MoveTo(int row);

    enum class CloseBy { CloseButton, EscapeOrCloseBox };
    // Whether the dialog may close now. Pending changes are dropped without
    // a question by the Close button and when the program is closing on
    // inactivity; otherwise the discard question decides.
    bool MayClose(CloseBy how);
    // The dialog has closed: a filter set on the view is removed.
    void Closed();

    // Called after every operation that may change the enabling.
    std::function<void()> stateChanged;

private:
    void cancelPending();
    void notify();
    // Reads the rows again after another copy was found to have changed them.
    void rereadRows();
    void writeRow();
    // Text boxes may not hold control characters or direction marks.
    void checkNameCharacters() const;

    Dataset &m_ds;
    MaintenanceDescription m_desc;
    std::function<void(Dataset &, const DbError &)> m_viewRefusal;
    bool m_changed = false;
    // A save found its row changed by another copy: the rows are read again
    // once the pending edit goes.
    bool m_rowChanged = false;
};

} // namespace tolvane
