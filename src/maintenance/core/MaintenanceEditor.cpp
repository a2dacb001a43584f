/*
 * Runs insert, edit, save, undo, delete and close for a maintenance dialog over one dataset, while
 * a MaintenanceDescription supplies what differs between dialogs as flags and optional hooks.
 * Insert or Edit opens a pending row, and Save, Undo or MayClose ends it; the can... tests guard
 * these steps. Save and Delete turn database errors and refusals into messages and report the
 * outcome as a boolean. The stateChanged callback then lets the window update itself.
 */
#include "maintenance/core/MaintenanceEditor.h"

#include "data/Database.h"
#include "data/NameCharacters.h"
#include "data/UGlobal.h"

#include <QFileInfo>

namespace tolvane {

bool ConnectionAlive(Database &db)
{
    try {
        // A database on a server has no file to look for.
        if (!db.isOpen() || (!db.isServer() && !QFileInfo::exists(db.filePath())))
            throw DbError(QStringLiteral("The database file is missing."), DbErrorKind::CantOpen);
        Query probe(db, QStringLiteral(" SELECT * FROM ProvinceState "));
        probe.exec();
        return true;
    } catch (const DbError &e) {
        // An error of another class is rewrapped as CantOpen with its message kept, so that any
        // failed probe is handled as a lost connection.
        const DbError lost = e.isConnectionClass() ? e : DbError(e.message(), DbErrorKind::CantOpen);
        // A failed probe still counts as alive when HandleDatabaseError returns false and the
        // application is not closing.
        return !HandleDatabaseError(lost) && !ApplicationClosing();
    }
}

// Takes over the dataset's onPostError and keeps the former handler. A refused post is explained
// by the description's message if it has one, else by the former handler, else by the error's own
// text.
MaintenanceEditor::MaintenanceEditor(Dataset &dataset, MaintenanceDescription description)
    : m_ds(dataset), m_desc(std::move(description)), m_viewRefusal(dataset.onPostError)
{
    if (!m_ds.isOpen())
        m_ds.open();
    m_ds.onPostError = [this](Dataset &ds, const DbError &e) {
        // A lost database is not a refusal: the lost-connection rule speaks.
        if (e.isConnectionClass()) {
            HandleDatabaseError(e);
            return;
        }
        if (m_desc.refusalMessage)
            ShowError(m_desc.refusalMessage(ds));
        else if (m_viewRefusal)
            m_viewRefusal(ds, e);
        else
            ShowError(e.message());
    };
}

// The installed handler captures this object, so it must be taken off before the object goes.
// Editors stacked on one dataset have to be destroyed in reverse order, or an outdated handler is
// put back.
MaintenanceEditor::~MaintenanceEditor() { m_ds.onPostError = m_viewRefusal; }

bool MaintenanceEditor::canInsert() const { return m_desc.offersInsert && m_ds.isOpen() && !editing(); }

bool MaintenanceEditor::canDelete() const
{
    if (!m_desc.offersDelete || !m_ds.isOpen() || editing() || m_ds.recNo() < 0)
        return false;
    return !m_desc.canDelete || m_desc.canDelete(m_ds);
}

bool MaintenanceEditor::canEdit() const
{
    // Edit on an empty table starts its first row, where the dialog offers no Insert.
    return m_ds.isOpen() && !editing() && (m_ds.recNo() >= 0 || !m_desc.offersInsert);
}

bool MaintenanceEditor::canSave() const { return editing() && (!m_desc.saveNeedsChange || m_changed); }

bool MaintenanceEditor::boxEnabled(const QString &boxName) const
{
    if (!editAreaEnabled())
        return false;
    return !m_desc.boxEnabled || m_desc.boxEnabled(m_ds, boxName);
}

void MaintenanceEditor::notify()
{
    if (stateChanged)
        stateChanged();
}

void MaintenanceEditor::Insert()
{
    if (!canInsert())
        return;
    m_changed = false;
    m_ds.insert();
    if (m_desc.started)
        m_desc.started(m_ds);
    notify();
}

void MaintenanceEditor::Edit()
{
    if (!canEdit())
        return;
    m_changed = false;
    try {
        m_ds.edit();
    } catch (const RowChangedError &e) {
        // The row shown is no longer what is stored: show what is.
        ShowError(RowChangedMessage(m_desc.rowName, e.operation()));
        rereadRows();
        notify();
        return;
    }
    // Reached once the row is editable, so the hook may set values in it. It is not called when
    // the row turned out to have changed.
    if (m_desc.started)
        m_desc.started(m_ds);
    notify();
}

// Handles its own database error, so callers go on to their notify() even when the reread fails.
void MaintenanceEditor::rereadRows()
{
    try {
        m_ds.refresh();
    } catch (const DbError &e) {
        HandleDatabaseError(e);
    }
}

// The first problem found throws, which leaves the edit open for correction. A caption such as
// "&Name:" is shown as "Name" in the message.
void MaintenanceEditor::checkNameCharacters() const
{
    for (const EditBox &b : m_desc.boxes) {
        if (b.kind != EditBox::Kind::Text || b.field.isEmpty() || m_ds.fieldIndex(b.field) < 0)
            continue;
        const QString problem = NameCharacterProblem(QString(b.caption).remove('&').remove(':').trimmed(), m_ds.text(b.field));
        if (!problem.isEmpty())
            throw AppError(problem);
    }
}

void MaintenanceEditor::writeRow()
{
    // Copied before the write, because afterWrite needs the row as it was and a post replaces the
    // old values.
    const QVariantMap before = m_ds.oldValues();
    auto write = [&] {
        if (m_desc.write)
            m_desc.write(m_ds);
        else
            m_ds.post();
    };
    // No transaction is opened here without afterWrite, which leaves a write hook free to run its
    // own, as the hospital's does.
    if (!m_desc.afterWrite) {
        write();
        return;
    }
    // The row and the rules over every copy's rows in one transaction: a
    // second copy writing at the same moment waits, then sees this row.
    Transaction tx(m_ds.database());
    write();
    m_desc.afterWrite(m_ds, before);
    tx.commit();
}

// Returns true when nothing is pending. On false the edit may still be open, as after a failed
// connection probe, or already cancelled, as after a constraint refusal.
bool MaintenanceEditor::Save()
{
    if (!editing())
        return true;
    bool saved = false;
    if (ConnectionAlive(m_ds.database())) {
        try {
            // Runs ahead of the character check, so values the hook changes are checked too.
            if (m_desc.beforeSave)
                m_desc.beforeSave(m_ds);
            checkNameCharacters();
            writeRow();
            saved = true;
            m_changed = false;
        } catch (const AbortError &) {
            // The refusal has been shown; the edit is cancelled unless the
            // dialog put the typed values back.
            if (!editing())
                m_changed = false;
        } catch (const RowChangedError &e) {
            // Nothing was written; the edit stays for the user to keep or undo.
            m_rowChanged = true;
            ShowError(RowChangedMessage(m_desc.rowName, e.operation()));
        } catch (const AppError &e) {
            ShowError(e.message());
        } catch (const DbError &e) {
            if (e.kind() == DbErrorKind::Constraint && editing() && m_ds.onPostError) {
                // A rule over every copy's rows refused the row as the
                // table's key would have.
                m_ds.onPostError(m_ds, e);
                cancelPending();
            } else {
                HandleDatabaseError(e);
            }
        }
    }
    notify();
    return saved;
}

// After a save that found the row changed elsewhere, the values a cancel goes back to are out of
// date, so the rows are read again.
void MaintenanceEditor::cancelPending()
{
    m_ds.cancel();
    m_changed = false;
    if (m_rowChanged) {
        m_rowChanged = false;
        rereadRows();
    }
}

void MaintenanceEditor::Undo()
{
    if (!editing())
        return;
    // The hook comes before the cancel, while the pending row can still be read.
    if (m_desc.undone)
        m_desc.undone(m_ds);
    cancelPending();
    notify();
}

bool MaintenanceEditor::Delete()
{
    if (!canDelete())
        return false;
    // Asked before the confirmation, so the user does not confirm a deletion that is then refused.
    if (m_desc.deleteRefusal) {
        const QString refusal = m_desc.deleteRefusal(m_ds);
        if (!refusal.isEmpty()) {
            ShowError(refusal);
            return false;
        }
    }
    if (!Confirm(QStringLiteral("Delete record?")))
        return false;
    bool deleted = false;
    try {
        // The values are copied first because afterDelete gets them once the row is gone. It runs
        // inside the transaction, so an error it throws undoes the deletion as well.
        const QVariantMap row = m_ds.oldValues();
        Transaction tx(m_ds.database());
        m_ds.deleteRecord();
        if (m_desc.afterDelete)
            m_desc.afterDelete(row);
        tx.commit();
        deleted = true;
    } catch (const RowChangedError &e) {
        ShowError(RowChangedMessage(m_desc.rowName, e.operation()));
        rereadRows();
    } catch (const AppError &e) {
        ShowError(e.message());
    } catch (const DbError &e) {
        HandleDatabaseError(e);
    }
    notify();
    return deleted;
}

bool MaintenanceEditor::MoveTo(int row)
{
    if (!canMove() || row == m_ds.recNo())
        return false;
    const bool moved = m_ds.moveTo(row);
    notify();
    return moved;
}

// The question depends on canSave(), so with saveNeedsChange an edit without changes closes
// unasked. A pending edit is cancelled, not saved, whenever closing goes ahead.
bool MaintenanceEditor::MayClose(CloseBy how)
{
    if (canSave() && how == CloseBy::EscapeOrCloseBox && m_desc.askBeforeDiscard && !ApplicationClosing()) {
        if (ConfirmDiscardChanges(CloseAction::Free) == CloseAction::None)
            return false;
    }
    if (editing()) {
        if (m_desc.undone)
            m_desc.undone(m_ds);
        cancelPending();
    }
    notify();
    return true;
}

// The dataset outlives the dialog, so a filter left on it would hide rows from whatever uses the
// table next.
void MaintenanceEditor::Closed()
{
    if (m_ds.filtered() && m_ds.isTable())
        ClearTableFilter(m_ds);
}

} // namespace tolvane
