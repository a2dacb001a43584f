/*
 * Presents a database table, or the result of a SELECT, as rows with one current row, and writes
 * edits of table rows back. A table keeps a list of row ids and fetches values on demand through a
 * small cache, while a SELECT result is held whole and refuses changes. Calls run from open() to
 * edit() or insert(), then setValue(), and end in post() or cancel(); setPosition() reloads the
 * current values and the copy of them as read. Updates and deletes find their row by that copy and
 * first check that it is still stored. A write made inside a caller's transaction leaves a
 * snapshot behind, so that a rollback brings the pending edit back.
 */
#include "data/Dataset.h"

#include <QDate>
#include <QDateTime>

namespace tolvane {

namespace {
// Upper bound for the row cache. fetchRow() empties the whole cache on reaching it instead of
// choosing rows to drop, so the next uncached row starts again with one entry.
constexpr int kRowCacheLimit = 512;

// Quotes a name for use in SQL text. A quote inside the name is doubled, so a"b becomes "a""b" and
// cannot end the identifier early.
QString quoteIdent(const QString &name)
{
    QString n = name;
    n.replace('"', "\"\"");
    return '"' + n + '"';
}

// Brings a value to the one type its field uses, so that the comparisons in setValue(), locate()
// and requireRowAsRead() compare like with like. Nulls and dates that cannot be read become an
// invalid QVariant, the single form of "no value" here.
QVariant normalise(const QVariant &v, FieldType t)
{
    if (!v.isValid() || v.isNull())
        return QVariant();
    switch (t) {
    case FieldType::Boolean:
        return QVariant(v.toBool());
    case FieldType::Integer:
    case FieldType::SmallInt:
    case FieldType::AutoInc: {
        // Blank text in a number field means no value; without this test toLongLong() would turn
        // it into 0.
        if (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty())
            return QVariant();
        return QVariant(v.toLongLong());
    }
    case FieldType::Date: {
        // A date-time given to a date field loses its time of day; the reverse case below starts
        // the day at midnight.
        const QDate d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case FieldType::DateTime: {
        const QDateTime dt = v.typeId() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
        return dt.isValid() ? QVariant(dt) : QVariant();
    }
    case FieldType::Text:
        return QVariant(StripNul(v.toString()));
    }
    return v;
}
} // namespace

// Uses the general word "record"; RowChangedMessage() gives the same text with a more fitting row
// name.
RowChangedError::RowChangedError(Operation op) : AppError(RowChangedMessage(QStringLiteral("record"), op)), m_op(op) {}

QString RowChangedMessage(const QString &rowName, RowChangedError::Operation op)
{
    const QString what = QStringLiteral("This %1 was changed or deleted in another copy of Tolvane after it was read here").arg(rowName);
    switch (op) {
    case RowChangedError::Operation::Edit:
        return what + QStringLiteral(". The list now shows what is stored; choose the %1 again to change it.").arg(rowName);
    case RowChangedError::Operation::Save:
        return what + QStringLiteral(", so nothing was saved. Your changes are still shown; Undo shows the %1 as it is "
                                     "stored now.")
                          .arg(rowName);
    case RowChangedError::Operation::Delete:
        return what + QStringLiteral(", so nothing was deleted. The list now shows what is stored.");
    }
    return what + QLatin1Char('.');
}

// The cursor and edit buffers as they stood before a write. The whole row id list is included
// because an insert or delete changes it; Qt's containers share their data until one copy is
// modified, so taking the snapshot costs little.
struct Dataset::PendingEdit {
    State state;
    QVector<qint64> rowIds;
    int pos;
    int insertPos;
    bool eof;
    QVector<QVariant> current;
    QVector<QVariant> original;
    QVector<bool> changed;
    bool modified;
};

Dataset::Dataset(Database &db, const QString &table) : m_db(&db), m_table(table) {}

// Rollback actions registered by post() and deleteRecord() capture this object, so they must be
// dropped before it goes away. The database therefore has to outlive its datasets.
Dataset::~Dataset()
{
    if (m_db)
        m_db->forgetRollbackActions(this);
}

// Runs when a transaction around an earlier post() or deleteRecord() is rolled back. It returns to
// the state before that write, so values that were typed but are no longer stored are pending
// again.
void Dataset::restorePending(const PendingEdit &p)
{
    m_state = p.state;
    m_rowIds = p.rowIds;
    m_pos = p.pos;
    m_insertPos = p.insertPos;
    m_eof = p.eof;
    m_current = p.current;
    m_original = p.original;
    m_changed = p.changed;
    m_modified = p.modified;
    // Cached rows may hold values that were never committed.
    m_rowCache.clear();
}

// Sets up a dataset over a SELECT. Nothing is sent to the engine until open(), so an error in the
// statement shows up there.
Dataset Dataset::query(Database &db, const QString &sql, const QVariantMap &params)
{
    Dataset d;
    d.m_db = &db;
    d.m_sql = sql;
    d.m_sqlParams = params;
    return d;
}

void Dataset::setFieldOrder(const QStringList &names) { m_fieldOrder = names; }

// The names are remembered apart from the fields, so this works before open() too: loadFields()
// applies the list again whenever it rebuilds the fields.
void Dataset::setRequired(const QStringList &names, bool required)
{
    for (const auto &n : names) {
        m_required.removeAll(n);
        if (required)
            m_required << n;
    }
    for (auto &f : m_fields)
        f.required = m_required.contains(f.name, Qt::CaseInsensitive);
}

// Remembered under the lower-case name so that the choice outlives a rebuild of the fields and can
// be made before they are loaded.
void Dataset::setVisible(const QString &name, bool visible)
{
    m_hidden[name.toLower()] = !visible;
    const int i = fieldIndex(name);
    if (i >= 0)
        m_fields[i].visible = visible;
}

// Stores the condition without reading anything. It takes effect when loadRowIds() next runs,
// through open() or refresh(), and only while setFiltered(true) holds.
void Dataset::setFilter(const QString &condition, const QVariantMap &params)
{
    m_filter = condition;
    m_filterParams = params;
}

void Dataset::setFiltered(bool on) { m_filtered = on; }

int Dataset::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QStringList Dataset::fieldNames() const
{
    QStringList l;
    for (const auto &f : m_fields)
        l << f.name;
    return l;
}

// Builds the fields from the table's declared columns, then applies the wanted order, the required
// and hidden settings, and finally the key. The key comes last because it is stored as positions
// in the finished field list.
void Dataset::loadFields()
{
    m_fields.clear();
    QList<Field> natural;
    QVector<int> primaryOrder; // position in the primary key, 0 when not in it
    {
        for (const auto &c : m_db->tableColumns(m_table)) {
            Field f;
            f.name = c.name;
            const QString &decl = c.declared;
            f.type = fieldTypeFromDeclared(decl);
            // An integer column of the primary key counts as numbered by the engine: post() leaves
            // it out of an INSERT while it is null, and takes its new value as the row id when an
            // edit changes it.
            if (c.keyPosition > 0 && f.type == FieldType::Integer)
                f.type = FieldType::AutoInc;
            // The width is the number between the brackets. For "VARCHAR(30)" they stand at 7 and
            // 10, so two characters are taken from position 8, giving 30.
            const int open = decl.indexOf('('), close = decl.indexOf(')');
            if (f.type == FieldType::Text && open > 0 && close > open)
                f.width = decl.mid(open + 1, close - open - 1).trimmed().toInt();
            natural << f;
            primaryOrder << c.keyPosition;
        }
    }
    if (natural.isEmpty())
        throw DbError(QStringLiteral("Table %1 does not exist").arg(m_table));
    // The loop below takes fields out of the natural list, but loadKey() pairs the key positions
    // with columns by their place in the table, so it needs an untouched copy.
    const QList<Field> tableOrder = natural;
    // Fields named in m_fieldOrder come first, in that order, and the others follow as the table
    // has them: columns A, B, C with the order "C" give C, A, B. Names that match no column are
    // passed over.
    for (const auto &n : m_fieldOrder)
        for (int i = 0; i < natural.size(); ++i)
            if (natural[i].name.compare(n, Qt::CaseInsensitive) == 0) {
                m_fields << natural.takeAt(i);
                break;
            }
    m_fields += natural;
    for (auto &f : m_fields) {
        f.required = m_required.contains(f.name, Qt::CaseInsensitive);
        f.visible = !m_hidden.value(f.name.toLower(), false);
    }
    loadKey(tableOrder, primaryOrder);
}

// Chooses the columns that identify a row and stores them as indexes into m_fields, since row
// values follow that order and not the table's. With no usable key the list stays empty, and
// rowCondition() then compares every column.
void Dataset::loadKey(const QList<Field> &natural, const QVector<int> &primaryOrder)
{
    // The primary key, in its own order.
    QStringList key;
    for (int k = 1; k <= natural.size(); ++k)
        for (int i = 0; i < natural.size(); ++i)
            if (primaryOrder.at(i) == k)
                key << natural.at(i).name;
    // Otherwise the unique index of fewest columns (made of plain columns).
    if (key.isEmpty()) {
        // Only a strictly shorter index replaces the one found so far, so among indexes of equal
        // length the first by name wins and the choice is repeatable.
        for (const QStringList &cols : m_db->uniqueIndexColumns(m_table))
            if (key.isEmpty() || cols.size() < key.size())
                key = cols;
    }
    m_keyFields.clear();
    for (const QString &name : key) {
        const int i = fieldIndex(name);
        // One unknown column discards the whole key. The remaining columns alone might match
        // several rows.
        if (i < 0) {
            m_keyFields.clear();
            break;
        }
        m_keyFields << i;
    }
}

QStringList Dataset::keyColumns() const
{
    QStringList l;
    if (m_keyFields.isEmpty())
        return fieldNames();
    for (int i : m_keyFields)
        l << m_fields.at(i).name;
    return l;
}

// Builds the WHERE text for one row and appends its values to binds in the order of the question
// marks; callers must bind them in that same order. A key column Id holding 7 gives "Id" = ? with
// 7 in binds. Nulls are written as IS NULL and add no value, because a comparison with NULL by =
// matches no row.
QString Dataset::rowCondition(const QVector<QVariant> &row, QVariantList &binds) const
{
    QVector<int> cols = m_keyFields;
    // A key that holds a null does not tell rows apart: every column does.
    for (int i : cols)
        if (row.at(i).isNull()) {
            cols.clear();
            break;
        }
    if (cols.isEmpty())
        for (int i = 0; i < m_fields.size(); ++i)
            cols << i;
    QStringList parts;
    for (int i : cols) {
        if (row.at(i).isNull()) {
            parts << quoteIdent(m_fields.at(i).name) + QStringLiteral(" IS NULL");
        } else {
            parts << quoteIdent(m_fields.at(i).name) + QStringLiteral(" = ?");
            binds << row.at(i);
        }
    }
    return parts.join(QStringLiteral(" AND "));
}

// Reads the row again by its key and throws unless exactly one matches. With RowCheck::WholeRow
// the other columns must also equal the values read earlier; otherwise a row with the same key is
// enough. Both sides have gone through normalise(), so a difference is one of value and not of
// type. Callers that go on to write keep this call and the write in one transaction.
QVector<QVariant> Dataset::requireRowAsRead(const QVector<QVariant> &read, RowChangedError::Operation op) const
{
    QVariantList binds;
    const QString cond = rowCondition(read, binds);
    Query q(*m_db, QStringLiteral("SELECT %1 FROM %2 WHERE %3 LIMIT 2").arg(selectList(), quoteIdent(m_table), cond));
    for (int k = 0; k < binds.size(); ++k)
        q.bind(k + 1, binds.at(k));
    QList<QVector<QVariant>> found;
    while (q.next()) {
        QVector<QVariant> row(m_fields.size());
        for (int i = 0; i < m_fields.size(); ++i)
            row[i] = normalise(q.value(i), m_fields[i].type);
        found << row;
    }
    // LIMIT 2 is enough to notice a duplicate. This matters for tables without a key, where two
    // identical rows would both be hit by the write.
    if (found.size() > 1)
        throw DbError(QStringLiteral("The row of %1 cannot be told apart from another row with the same values; nothing "
                                     "was written.")
                          .arg(m_table));
    if (found.isEmpty() || (m_rowCheck == RowCheck::WholeRow && found.first() != read))
        throw RowChangedError(op);
    return found.first();
}

// Columns are listed in the order of m_fields, which lets readers take result column i as the
// value of field i.
QString Dataset::selectList() const
{
    QStringList cols;
    for (const auto &f : m_fields)
        cols << quoteIdent(f.name);
    return cols.join(", ");
}

// Tests the same condition under which loadRowIds() adds the filter, so parameters are bound only
// when the statement contains them.
void Dataset::bindParams(Query &q) const
{
    if (m_filtered && !m_filter.isEmpty())
        q.bindAll(m_filterParams);
}

// Reads just the ids of the rows, in display order, and empties the cache so that later fetches
// see what is stored now. Positions elsewhere are indexes into this list.
void Dataset::loadRowIds()
{
    m_rowIds.clear();
    m_rowCache.clear();
    QString sql = QStringLiteral("SELECT rowid FROM %1").arg(quoteIdent(m_table));
    if (m_filtered && !m_filter.isEmpty())
        sql += QStringLiteral(" WHERE (%1)").arg(m_filter);
    sql += m_orderBy.isEmpty() ? QStringLiteral(" ORDER BY rowid") : QStringLiteral(" ORDER BY ") + m_orderBy;
    Query q(*m_db, sql);
    bindParams(q);
    while (q.next())
        m_rowIds << q.integer(0);
}

// Returns a row's values from the cache or the table. If the row id no longer exists, the result
// is a row of empty values rather than an error, and that too stays cached until the entry is
// removed or the cache emptied.
QVector<QVariant> Dataset::fetchRow(qint64 rowid) const
{
    auto it = m_rowCache.constFind(rowid);
    if (it != m_rowCache.constEnd())
        return it.value();
    Query q(*m_db, QStringLiteral("SELECT %1 FROM %2 WHERE rowid = :r").arg(selectList(), quoteIdent(m_table)));
    q.bind(QStringLiteral(":r"), rowid);
    QVector<QVariant> row(m_fields.size());
    if (q.next())
        for (int i = 0; i < m_fields.size(); ++i)
            row[i] = normalise(q.value(i), m_fields[i].type);
    if (m_rowCache.size() >= kRowCacheLimit)
        m_rowCache.clear();
    m_rowCache.insert(rowid, row);
    return row;
}

void Dataset::open()
{
    if (isOpen())
        return;
    if (isTable()) {
        loadFields();
        loadRowIds();
    } else {
        m_fields.clear();
        m_rows.clear();
        Query q(*m_db, m_sql);
        q.bindAll(m_sqlParams);
        bool first = true;
        while (true) {
            const bool has = q.next();
            // The fields are built after the first step but before the test for a row, so an empty
            // result still has its columns.
            if (first) {
                for (int i = 0; i < q.columnCount(); ++i) {
                    Field f;
                    f.name = q.columnName(i);
                    f.type = fieldTypeFromDeclared(q.declaredType(i));
                    // Expressions such as COUNT(*) have no declared type in SQLite, so such
                    // columns are treated as text fields. The values themselves are kept as the
                    // query returned them.
                    if (q.declaredType(i).isEmpty())
                        f.type = FieldType::Text;
                    m_fields << f;
                }
                first = false;
            }
            if (!has)
                break;
            QVector<QVariant> row(m_fields.size());
            for (int i = 0; i < m_fields.size(); ++i)
                row[i] = q.value(i);
            m_rows << row;
        }
    }
    m_state = State::Browse;
    setPosition(recordCount() > 0 ? 0 : -1);
}

// Drops rows and any unposted edit without saving. The field list remains, so names can still be
// looked up.
void Dataset::close()
{
    m_state = State::Inactive;
    m_rowIds.clear();
    m_rows.clear();
    m_rowCache.clear();
    m_current.clear();
    m_pos = -1;
    m_eof = true;
    m_modified = false;
}

// Reads the rows again and throws away a pending edit. A table stays on the same row by its id,
// wherever that row now stands; if it has gone, the old position is used within the new count, so
// position 5 with four rows left becomes 3. A SELECT result has no ids and keeps only its
// position.
void Dataset::refresh()
{
    if (!isOpen()) {
        open();
        return;
    }
    if (isEditing())
        cancel();
    if (!isTable()) {
        const int pos = m_pos;
        close();
        open();
        moveTo(qMin(pos, recordCount() - 1));
        return;
    }
    // Must be read before loadRowIds() replaces the list, and after cancel(), since it is -1
    // during an insert.
    const qint64 id = currentRowId();
    loadRowIds();
    const int pos = m_rowIds.indexOf(id);
    setPosition(pos >= 0 ? pos : (m_rowIds.isEmpty() ? -1 : qMin(qMax(m_pos, 0), int(m_rowIds.size()) - 1)));
}

int Dataset::recordCount() const
{
    return isTable() ? m_rowIds.size() : m_rows.size();
}

// Makes a row current and discards whatever was being edited, so callers post or cancel first. The
// position must be -1, for no row, or a valid index; it is not checked here. m_original keeps the
// values as read, by which post() and deleteRecord() later find the row.
void Dataset::setPosition(int pos)
{
    m_pos = pos;
    m_eof = pos < 0;
    m_modified = false;
    m_changed.fill(false, m_fields.size());
    if (pos < 0) {
        m_current = QVector<QVariant>(m_fields.size());
    } else if (isTable()) {
        m_current = fetchRow(m_rowIds.at(pos));
    } else {
        m_current = m_rows.at(pos);
    }
    m_original = m_current;
}

bool Dataset::moveTo(int pos)
{
    if (!isOpen())
        return false;
    // Posting comes before the range test because a posted insert adds a row to the count. If
    // post() throws, the move does not happen.
    if (isEditing())
        post();
    // An index past the end leaves the current row in place and only sets m_eof, which is how a
    // forward loop learns that it is done.
    if (pos < 0 || pos >= recordCount()) {
        if (pos >= recordCount())
            m_eof = true;
        return false;
    }
    setPosition(pos);
    return true;
}

bool Dataset::next()
{
    if (m_pos + 1 >= recordCount()) {
        m_eof = true;
        return false;
    }
    return moveTo(m_pos + 1);
}

bool Dataset::prior()
{
    if (m_pos <= 0)
        return false;
    return moveTo(m_pos - 1);
}

// Searches from the first row and stops at the first match; without one the position is unchanged.
// The wanted value is normalised first, so the text "7" finds the integer 7. In a table, each row
// not in the cache costs a query of its own.
bool Dataset::locate(const QString &fieldName, const QVariant &value)
{
    const int fi = fieldIndex(fieldName);
    if (fi < 0)
        throw DbError(QStringLiteral("Field '%1' not found").arg(fieldName));
    const QVariant want = normalise(value, m_fields[fi].type);
    for (int r = 0; r < recordCount(); ++r) {
        if (valueAt(r, fi) == want) {
            moveTo(r);
            return true;
        }
    }
    return false;
}

// Gives -1 where no stored row is current: for a SELECT result, an empty table, or a new row not
// yet posted.
qint64 Dataset::currentRowId() const
{
    if (!isTable() || m_pos < 0 || m_pos >= m_rowIds.size() || m_state == State::Insert)
        return -1;
    return m_rowIds.at(m_pos);
}

QVariant Dataset::value(int i) const
{
    return (i >= 0 && i < m_current.size()) ? m_current.at(i) : QVariant();
}

QVariant Dataset::value(const QString &name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw DbError(QStringLiteral("Field '%1' not found").arg(name));
    return value(i);
}

bool Dataset::isNull(const QString &name) const
{
    const QVariant v = value(name);
    return !v.isValid() || v.isNull();
}

// For the current row this returns the edit buffer, so a list shows changes that are not yet
// saved. Positions outside the data give an empty value.
QVariant Dataset::valueAt(int row, int fi) const
{
    // While inserting, the current values are the new row's, not this row's.
    if (row == m_pos && m_state != State::Insert)
        return value(fi);
    if (row < 0 || row >= recordCount() || fi < 0 || fi >= m_fields.size())
        return QVariant();
    if (isTable())
        return fetchRow(m_rowIds.at(row)).at(fi);
    return m_rows.at(row).at(fi);
}

void Dataset::setValue(const QString &name, const QVariant &v)
{
    if (!isEditing())
        throw AppError(QStringLiteral("Dataset not in edit or insert mode"));
    const int i = fieldIndex(name);
    if (i < 0)
        throw DbError(QStringLiteral("Field '%1' not found").arg(name));
    const QVariant n = normalise(v, m_fields[i].type);
    // An equal value leaves the field unmarked, and post() then omits it from the UPDATE. Setting
    // a changed field back to its first value still counts as a change, as the comparison is with
    // the current value and not the original.
    if (m_current[i] == n && m_current[i].isNull() == n.isNull())
        return;
    m_current[i] = n;
    m_changed[i] = true;
    m_modified = true;
}

// Values as last read from the table, whatever has been typed since. During an insert they are all
// empty.
QVariantMap Dataset::oldValues() const
{
    QVariantMap m;
    for (int i = 0; i < m_fields.size() && i < m_original.size(); ++i)
        m.insert(m_fields.at(i).name, m_original.at(i));
    return m;
}

// A display hook replaces the default text entirely and also receives empty values, so it has to
// handle them. The field index must be valid when a hook is set.
QString Dataset::displayTextAt(int row, int fi) const
{
    const QVariant v = valueAt(row, fi);
    if (displayHook)
        return displayHook(*this, row, m_fields[fi].name, v);
    if (!v.isValid() || v.isNull())
        return QString();
    return v.toString();
}

QString Dataset::displayText(const QString &name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw DbError(QStringLiteral("Field '%1' not found").arg(name));
    if (displayHook)
        return displayHook(*this, m_pos, name, value(i));
    const QVariant v = value(i);
    return (!v.isValid() || v.isNull()) ? QString() : v.toString();
}

void Dataset::insert()
{
    if (!isTable())
        throw AppError(QStringLiteral("Cannot modify a read-only dataset"));
    if (!isOpen())
        open();
    if (isEditing())
        post();
    // Remembered for two uses: cancel() returns to this row, and post() places the new row just
    // after it.
    m_insertPos = m_pos;
    m_state = State::Insert;
    m_current = QVector<QVariant>(m_fields.size());
    m_original = m_current;
    m_changed.fill(false, m_fields.size());
    m_modified = false;
    // Called last, when the dataset is already in insert mode, so the handler can fill in defaults
    // with setValue(). Such defaults mark the row as modified.
    if (onNewRecord)
        onNewRecord(*this);
}

void Dataset::edit()
{
    if (!isTable())
        throw AppError(QStringLiteral("Cannot modify a read-only dataset"));
    if (isEditing())
        return;
    // With no row to edit, editing starts a new one.
    if (m_pos < 0) {
        insert();
        return;
    }
    // Start from what is stored now under the key of the row shown, not
    // from a cached copy, and never from another row that has taken over
    // the shown row's place.
    const QVector<QVariant> stored = requireRowAsRead(m_current, RowChangedError::Operation::Edit);
    // Without this, cancel() would bring back the older cached copy instead of the values just
    // read.
    m_rowCache.remove(m_rowIds.at(m_pos));
    m_current = stored;
    m_original = stored;
    m_changed.fill(false, m_fields.size());
    m_modified = false;
    m_state = State::Edit;
}

void Dataset::cancel()
{
    if (!isEditing())
        return;
    const bool wasInsert = m_state == State::Insert;
    m_state = State::Browse;
    // A cancelled insert goes back to the row that was current before it, or to the first row if
    // that position no longer exists. A cancelled edit reloads its own row.
    if (wasInsert)
        setPosition(m_insertPos >= 0 && m_insertPos < recordCount() ? m_insertPos : (recordCount() > 0 ? 0 : -1));
    else
        setPosition(m_pos);
}

// Writes the pending row and returns to browsing. Failures before or during the write leave the
// edit pending, except where an onPostError handler takes over a database error.
void Dataset::post()
{
    if (!isEditing())
        return;
    // Runs before the required-value check, so the handler can still supply missing values.
    if (beforePost)
        beforePost(*this);
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].required && (!m_current[i].isValid() || m_current[i].isNull()))
            throw AppError(QStringLiteral("Field '%1' must have a value").arg(m_fields[i].name));

    // Taken after beforePost, so a later rollback also brings back the values that handler set.
    const PendingEdit pending{m_state, m_rowIds, m_pos, m_insertPos, m_eof, m_current, m_original, m_changed, m_modified};
    qint64 rowid = -1;
    try {
        if (m_state == State::Insert) {
            QStringList cols, marks;
            QVector<int> idx;
            for (int i = 0; i < m_fields.size(); ++i) {
                if (m_fields[i].type == FieldType::AutoInc && m_current[i].isNull())
                    continue; // the engine numbers the row
                cols << quoteIdent(m_fields[i].name);
                marks << QStringLiteral("?");
                idx << i;
            }
            // With no columns left, as in a table holding only an engine-numbered key, SQL does
            // not accept an empty column list; DEFAULT VALUES adds the row instead.
            Query q(*m_db, cols.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdent(m_table))
                                          : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                                .arg(quoteIdent(m_table), cols.join(", "), marks.join(", ")));
            for (int k = 0; k < idx.size(); ++k)
                q.bind(k + 1, m_current[idx[k]]);
            q.exec();
            rowid = m_db->lastInsertRowId();
        } else {
            rowid = m_rowIds.at(m_pos);
            QStringList sets;
            QVector<int> idx;
            for (int i = 0; i < m_fields.size(); ++i)
                if (m_changed[i]) {
                    sets << quoteIdent(m_fields[i].name) + QStringLiteral(" = ?");
                    idx << i;
                }
            // With nothing changed, neither the check nor the UPDATE runs, and the dataset simply
            // goes back to browsing.
            if (!sets.isEmpty()) {
                // The row is found by its key, and written only while it is
                // still the row that was read; both in one transaction, so
                // no other copy can change it in between.
                Transaction tx(*m_db);
                requireRowAsRead(m_original, RowChangedError::Operation::Save);
                QVariantList binds;
                // The condition uses the original values, so a row whose key is being changed is
                // still found under its old key. New values are bound first and the condition's
                // after them: for SET "Name" = ? WHERE "Id" = ?, the name is parameter 1 and the
                // id parameter 2.
                const QString cond = rowCondition(m_original, binds);
                Query q(*m_db, QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(quoteIdent(m_table), sets.join(", "), cond));
                int k = 1;
                for (int i : idx)
                    q.bind(k++, m_current[i]);
                for (const QVariant &b : binds)
                    q.bind(k++, b);
                q.exec();
                // Throwing here leaves the block without commit(), so the Transaction destructor
                // undoes the update.
                if (m_db->changes() != 1)
                    throw RowChangedError(RowChangedError::Operation::Save);
                tx.commit();
                // Changing an integer primary key changes the row id as well.
                const int keyField = [&] {
                    for (int i = 0; i < m_fields.size(); ++i)
                        if (m_fields[i].type == FieldType::AutoInc)
                            return i;
                    return -1;
                }();
                // In SQLite an INTEGER PRIMARY KEY is the row id itself. Changing it from 7 to 9
                // moves the row to id 9, and keeping 7 in the list would make the next fetch find
                // nothing.
                if (keyField >= 0 && m_changed[keyField] && !m_current[keyField].isNull())
                    rowid = m_current[keyField].toLongLong();
            }
        }
    } catch (const DbError &e) {
        // The handler reports the error, the edit is given up, and AbortError tells the caller to
        // stop. Without a handler the error passes on and the edit stays open for correction.
        if (onPostError) {
            onPostError(*this, e);
            cancel();
            throw AbortError();
        }
        throw;
    }

    // Until the enclosing transaction commits, this write may still be undone.
    if (m_db->transactionDepth() > 0)
        m_db->onRollback(this, [this, pending] { restorePending(pending); });
    const bool wasInsert = m_state == State::Insert;
    m_state = State::Browse;
    // Makes setPosition() read the row back, so defaults and trigger changes made by the engine
    // become visible.
    m_rowCache.remove(rowid);
    if (wasInsert) {
        // The new row goes right after the one that was current, whatever the sort order or filter
        // says; refresh() puts it in its proper place. Inserting from position 2 gives 3, and with
        // no current row it is appended.
        const int at = (m_insertPos >= 0 && m_insertPos < m_rowIds.size()) ? m_insertPos + 1 : m_rowIds.size();
        m_rowIds.insert(at, rowid);
        setPosition(at);
    } else {
        m_rowIds[m_pos] = rowid;
        setPosition(m_pos);
    }
    if (afterPost)
        afterPost(*this);
}

// Deletes the current row, or merely drops a new row that was not posted yet. An edit in progress
// is lost with its row; the row is found by its original values, so typed changes do not disturb
// the search.
void Dataset::deleteRecord()
{
    if (!isTable())
        throw AppError(QStringLiteral("Cannot modify a read-only dataset"));
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_pos < 0)
        return;
    const PendingEdit pending{m_state, m_rowIds, m_pos, m_insertPos, m_eof, m_current, m_original, m_changed, m_modified};
    const qint64 rowid = m_rowIds.at(m_pos);
    {
        // By its key, and only while it is still the row that was read.
        Transaction tx(*m_db);
        requireRowAsRead(m_original, RowChangedError::Operation::Delete);
        QVariantList binds;
        const QString cond = rowCondition(m_original, binds);
        Query q(*m_db, QStringLiteral("DELETE FROM %1 WHERE %2").arg(quoteIdent(m_table), cond));
        for (int k = 0; k < binds.size(); ++k)
            q.bind(k + 1, binds.at(k));
        q.exec();
        if (m_db->changes() != 1)
            throw RowChangedError(RowChangedError::Operation::Delete);
        tx.commit();
    }
    m_state = State::Browse;
    // The local transaction has ended here, so a depth above zero means that a caller's
    // transaction is open and could still undo the delete.
    if (m_db->transactionDepth() > 0)
        m_db->onRollback(this, [this, pending] { restorePending(pending); });
    m_rowCache.remove(rowid);
    m_rowIds.remove(m_pos);
    // The following row has moved up into the same position and becomes current. After deleting
    // the last of five rows, position 4 is reduced to 3; an emptied table gives -1.
    setPosition(m_rowIds.isEmpty() ? -1 : qMin(m_pos, int(m_rowIds.size()) - 1));
}

} // namespace tolvane
