#pragma once
// A table view or a read-only query with an ordered field list, a current
// row and the states browse / edit / insert. Table views keep only the row
// ids that match their filter and read a row's values when it is visited,
// so a view over a large table stays small. Hooks carry the rules that the
// data module and the windows attach: new-row defaults, checks before post,
// post-error translation and field display texts.

#include "data/Database.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <stdexcept>

namespace tolvane {

// A message for the user (validation failures and the like); the window
// that caused it shows it.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString &msg) : std::runtime_error(msg.toStdString()), m_msg(msg) {}
    const QString &message() const { return m_msg; }

private:
    QString m_msg;
};

// An edit, save or delete found that the row it read has been changed or
// deleted since (by another copy of the program on the same database).
// Nothing was written; a pending edit keeps every value.
class RowChangedError : public AppError {
public:
    enum class Operation { Edit, Save, Delete };
    explicit RowChangedError(Operation op);
    Operation operation() const { return m_op; }

private:
    Operation m_op;
};

// What the user is told when that happens; rowName says what the row is
// ("record", "user account", "reporter").
QString RowChangedMessage(const QString &rowName, RowChangedError::Operation op);

// An operation abandoned after its message has already been shown.
class AbortError : public std::runtime_error {
public:
    AbortError() : std::runtime_error("Operation aborted") {}
};

struct Field {
    QString name;
    FieldType type = FieldType::Text;
    int width = 0;
    bool required = false;
    bool visible = true;
};

class Dataset {
public:
    enum class State { Inactive, Browse, Edit, Insert };
    // How an edit, save or delete makes sure it changes the row that was
    // read. Rows are found by their key (the table's primary key, else the
    // columns of its unique index, else every column).
    enum class RowCheck {
        // The row must still hold every value read; otherwise nothing is
        // written and RowChangedError is raised.
        WholeRow,
        // The row must still exist under its key; for rows that a record
        // lock keeps from other copies' edits, where the program's own
        // bookkeeping (such as marking rows submitted) may change columns
        // the editor does not own.
        KeyOnly,
    };

    // A table view.
    Dataset(Database &db, const QString &table);
    // A read-only query; values of named parameters are bound at open.
    static Dataset query(Database &db, const QString &sql, const QVariantMap &params = {});

    Dataset(Dataset &&) = default;
    ~Dataset();
    Dataset(const Dataset &) = delete;
    Dataset &operator=(const Dataset &) = delete;

    const QString &tableName() const { return m_table; }
    bool isTable() const { return !m_table.isEmpty(); }
    Database &database() const { return *m_db; }

    // Fields named here come first, in this order; the table's other columns follow.
    void setFieldOrder(const QStringList &names);
    void setRequired(const QStringList &names, bool required = true);
    void setVisible(const QString &name, bool visible);
    // Filter: an SQL condition over the table's columns with bound values.
    void setFilter(const QString &condition, const QVariantMap &params = {});
    const QString &filter() const { return m_filter; }
    void setFiltered(bool on);
    bool filtered() const { return m_filtered; }
    void setOrderBy(const QString &orderBy) { m_orderBy = orderBy; }
    void setRowCheck(RowCheck check) { m_rowCheck = check; }
    RowCheck rowCheck() const { return m_rowCheck; }
    // The columns that identify a row (known once the view is open).
    QStringList keyColumns() const;

    void open();
    void close();
    // Re-reads the rows, staying on the same row when it still exists.
    void refresh();
    bool isOpen() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    bool isEditing() const { return m_state == State::Edit || m_state == State::Insert; }

    int fieldCount() const { return m_fields.size(); }
    const Field &field(int i) const { return m_fields.at(i); }
    int fieldIndex(const QString &name) const; // -1 when absent
    QStringList fieldNames() const;

    int recordCount() const;
    bool isEmpty() const { return recordCount() == 0; }
    int recNo() const { return m_pos; } // 0-based; -1 when empty
    bool moveTo(int pos);
    void first() { moveTo(0); }
    void last() { moveTo(recordCount() - 1); }
    bool next();
    bool prior();
    bool eof() const { return m_eof; }
    // Moves to the first row whose field equals the value; false when none.
    bool locate(const QString &fieldName, const QVariant &value);
    qint64 currentRowId() const;

    QVariant value(int i) const;
    QVariant value(const QString &name) const;
    QString text(const QString &name) const { return value(name).toString(); }
    bool isNull(const QString &name) const;
    // Values of any row, for grids.
    QVariant valueAt(int row, int fieldIndex) const;
    // Only while editing or inserting. Text loses its NUL characters here,
    // so that what is checked against the column's width is what is stored.
    void setValue(const QString &name, const QVariant &v);
    bool modified() const { return m_modified; }
    // The row's values as read when the edit began (all null while inserting;
    // the current values in browse).
    QVariantMap oldValues() const;

    // Display text of a field of the current row (the display hook, if any,
    // decides; otherwise the value's text).
    QString displayText(const QString &name) const;
    QString displayTextAt(int row, int fieldIndex) const;

    void insert();
    void append() { insert(); }
    // Starts editing the current row from what is stored now. The row is
    // read again by its key; when it is gone, or (whole-row check) no longer
    // holds the values shown, RowChangedError is raised and the view stays
    // in browse.
    void edit();
    // Writes the row. Validation failures raise AppError and the row stays
    // in edit; engine errors go to the post-error hook when there is one
    // (which shows its message; the edit is then cancelled and AbortError
    // raised), otherwise the DbError propagates and the row stays in edit.
    // A post inside a transaction counts only once the transaction commits:
    // when it is rolled back instead (a failed COMMIT, a later write that
    // fails), the dataset returns to the edit or insert it was in, with every
    // pending value, so that the next post writes them again.
    // An edited row is written by its key, and only while it is still the
    // row that was read (see RowCheck); otherwise RowChangedError is raised,
    // nothing is written and the edit stays pending.
    void post();
    void cancel();
    // Deletes the current row by its key, under the same check as post.
    void deleteRecord();

    std::function<void(Dataset &)> onNewRecord;
    std::function<void(Dataset &)> beforePost;
    std::function<void(Dataset &)> afterPost;
    std::function<void(Dataset &, const DbError &)> onPostError;
    std::function<QString(const Dataset &, int row, const QString &field, const QVariant &value)> displayHook;

private:
    Dataset() = default;
    void loadFields();
    void loadRowIds();
    void fetchCurrent();
    QVector<QVariant> fetchRow(qint64 rowid) const;
    QString selectList() const;
    void bindParams(Query &q) const;
    void setPosition(int pos);
    struct PendingEdit;
    void restorePending(const PendingEdit &p);
    void loadKey(const QList<Field> &natural, const QVector<int> &primaryOrder);
    // The condition that finds the row whose values were `row`, with its
    // bound values in order.
    QString rowCondition(const QVector<QVariant> &row, QVariantList &binds) const;
    // The row that answers the condition, read now; raises RowChangedError
    // when there is none or (whole-row check) it differs from `read`.
    QVector<QVariant> requireRowAsRead(const QVector<QVariant> &read, RowChangedError::Operation op) const;

    Database *m_db = nullptr;
    QString m_table;
    QString m_sql;
    QVariantMap m_sqlParams;
    QStringList m_fieldOrder;
    QStringList m_required;
    QHash<QString, bool> m_hidden;
    QString m_filter;
    QVariantMap m_filterParams;
    bool m_filtered = false;
    QString m_orderBy;
    RowCheck m_rowCheck = RowCheck::WholeRow;

    QList<Field> m_fields;
    // Indexes into m_fields of the key columns; empty: every column.
    QVector<int> m_keyFields;
    State m_state = State::Inactive;

    // Table views: row ids, and the values of the current row.
    QVector<qint64> m_rowIds;
    // Queries: all rows.
    QVector<QVector<QVariant>> m_rows;
    mutable QHash<qint64, QVector<QVariant>> m_rowCache;

    int m_pos = -1;
    bool m_eof = true;
    QVector<QVariant> m_current;
    QVector<QVariant> m_original;
    QVector<bool> m_changed;
    bool m_modified = false;
    int m_insertPos = -1;
};

} // namespace tolvane
