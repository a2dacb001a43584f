/*
 * Turns the browser's filter into SQL, loads the matching incidents and serves them to a grid. One
 * shared source clause feeds both the list statement and its count, so the two always select by
 * the same conditions. Rows arrive without their long texts, which are read later by incident
 * number and then marked as loaded. Sorting is done by the database: a click changes the filter
 * only, and the rows have to be loaded again and handed to the model.
 */
#include "statistics/core/EventDescriptions.h"
#include "data/SqlDialect.h"

#include "data/Database.h"
#include "data/Dataset.h"

#include <QColor>
#include <QLocale>

namespace tolvane {

const char *const kDescriptionSeverityLetters[4] = {"A", "BCD", "EFGH", "I"};

// The order is fixed by position: data() answers for these columns by number, and the model's
// column count of 5 must match. Products is not a table field, so orderExpression spells it out as
// the three name fields.
const DescriptionColumn kDescriptionColumns[5] = {{"IncidenceNo", "Event", 3},
                                                  {"EventDate", "Incident Date", 19},
                                                  {"Products", "Products", 47},
                                                  {"Severity", "Severity", 17},
                                                  {"Outcome", "Outcome", 14}};

namespace {
QString orderExpression(const QString &field)
{
    // Each of the three keys carries its own %1, because in SQL a direction applies to one key
    // only. A single arg(dir) fills every %1, so descending turns all three names round.
    if (field == QLatin1String("Products"))
        return sql::OrderIgnoringCase(QStringLiteral("GenericName1")) + QStringLiteral(" %1, ") +
               sql::OrderIgnoringCase(QStringLiteral("GenericName2")) + QStringLiteral(" %1, ") +
               sql::OrderIgnoringCase(QStringLiteral("GenericName3")) + QStringLiteral(" %1");
    for (const auto &c : kDescriptionColumns)
        if (field == QLatin1String(c.field))
            return field + QStringLiteral(" %1");
    // The field name goes into the statement as text, not as a bound value, so only names from the
    // grid's table get through.
    throw AppError(QStringLiteral("The descriptions cannot be sorted by %1").arg(field));
}

// " FROM Mederr WHERE ..." of the date range and the severity boxes, with its
// bound values: the list and its count share it.
ListQuery descriptionSource(const DescriptionFilter &filter)
{
    const QDate from = filter.from;
    // BETWEEN includes both ends, so a range from 10 March to 5 March becomes the single day 10
    // March.
    const QDate to = filter.to < filter.from ? filter.from : filter.to;
    ListQuery q;
    q.sql = QStringLiteral(" FROM Mederr WHERE EventDate BETWEEN :descFrom AND :descTo");
    q.params.insert(QStringLiteral(":descFrom"), dateToStored(from));
    q.params.insert(QStringLiteral(":descTo"), dateToStored(to));
    const auto &s = filter.severities;
    // With all four boxes ticked there is no condition at all, so incidents without an outcome are
    // listed too. With some ticked they drop out, since IN never matches NULL; with none ticked
    // only they remain. Ticking the first and last boxes gives Outcome IN (:descOutcomeA,
    // :descOutcomeI).
    if (!(s[0] && s[1] && s[2] && s[3])) {
        QStringList marks;
        for (int g = 0; g < 4; ++g) {
            if (!s[g])
                continue;
            for (char letter : QByteArray(kDescriptionSeverityLetters[g])) {
                const QString name = QStringLiteral(":descOutcome%1").arg(QLatin1Char(letter));
                marks << name;
                q.params.insert(name, QString(QLatin1Char(letter)));
            }
        }
        q.sql += marks.isEmpty() ? QStringLiteral(" AND Outcome IS NULL")
                                 : QStringLiteral(" AND Outcome IN (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    return q;
}
} // namespace

ListQuery DescriptionListQuery(const DescriptionFilter &filter)
{
    ListQuery q = descriptionSource(filter);
    // LoadDescriptions reads these columns by position, 0 to 7, so a change of order here must be
    // made there as well.
    q.sql.prepend(QStringLiteral("SELECT IncidenceNo, EventDate, GenericName1, GenericName2, GenericName3, Severity, "
                                 "Outcome, HospitalNo"));
    const QString dir = filter.ascending ? QStringLiteral("ASC") : QStringLiteral("DESC");
    q.sql += QStringLiteral(" ORDER BY ") + orderExpression(filter.sortColumn).arg(dir);
    // Rows that tie on the chosen column follow by ascending incident number, even when the main
    // sort is descending.
    if (filter.sortColumn != QLatin1String("IncidenceNo"))
        q.sql += QStringLiteral(", IncidenceNo ASC");
    return q;
}

QVector<DescriptionRow> LoadDescriptions(Database &db, const DescriptionFilter &filter)
{
    const ListQuery lq = DescriptionListQuery(filter);
    Query q(db, lq.sql);
    q.bindAll(lq.params);
    QVector<DescriptionRow> rows;
    {
        // Counted first, from the same index, so that the list is allocated
        // once: grown row by row, a year's rows were moved several times.
        const ListQuery source = descriptionSource(filter);
        Query count(db, QStringLiteral("SELECT count(*)") + source.sql);
        count.bindAll(source.params);
        // The count only reserves room. If the number of rows differs by the time the list is
        // read, push_back still takes them all.
        if (count.next())
            rows.reserve(int(count.integer(0)));
    }
    while (q.next()) {
        DescriptionRow r;
        r.incidenceNo = int(q.integer(0));
        r.eventDate = storedToDate(q.text(1));
        r.generic1 = q.text(2);
        r.generic2 = q.text(3);
        r.generic3 = q.text(4);
        r.severity = q.text(5);
        r.outcome = q.text(6);
        r.hospitalNo = int(q.integer(7));
        rows.push_back(std::move(r));
    }
    return rows;
}

namespace {
const char *const kTextsSql = "SELECT ErrorDescription, Comments FROM Mederr WHERE IncidenceNo = :no";

void readTexts(Query &q, DescriptionRow &row)
{
    // One statement serves row after row, so its previous run is reset before the next number is
    // bound.
    q.reset();
    q.bind(QStringLiteral(":no"), row.incidenceNo);
    if (q.next()) {
        row.description = q.text(0);
        row.comments = q.text(1);
    }
    // Set even when no row was found, so a deleted incident is not queried again.
    row.textsLoaded = true;
}
} // namespace

void LoadDescriptionTexts(Database &db, DescriptionRow &row)
{
    if (row.textsLoaded)
        return;
    Query q(db, QString::fromLatin1(kTextsSql));
    readTexts(q, row);
}

void LoadDescriptionTexts(Database &db, QVector<DescriptionRow> &rows)
{
    // The statement is created once for the whole batch, and rows already read are skipped.
    Query q(db, QString::fromLatin1(kTextsSql));
    for (DescriptionRow &row : rows)
        if (!row.textsLoaded)
            readTexts(q, row);
}

QString DescriptionProductsText(const QString &g1, const QString &g2, const QString &g3)
{
    // The third name is tested first. With "A", an empty second name and "C" the result is "A, ,
    // C", which keeps each name in its place.
    if (!g3.isEmpty())
        return g1 + QStringLiteral(", ") + g2 + QStringLiteral(", ") + g3;
    if (!g2.isEmpty())
        return g1 + QStringLiteral(", ") + g2;
    return g1;
}

void ClickSortColumn(DescriptionFilter &filter, const QString &field)
{
    if (filter.sortColumn == field) {
        filter.ascending = !filter.ascending;
    } else {
        // Called only for its exception, and before the filter is touched, so a refused column
        // leaves the old sort as it was.
        orderExpression(field); // refuses unknown columns
        filter.sortColumn = field;
        filter.ascending = true;
    }
}

DescriptionListModel::DescriptionListModel(QObject *parent) : QAbstractTableModel(parent) {}

void DescriptionListModel::setRows(QVector<DescriptionRow> rows)
{
    // The reset makes attached views drop their indexes and selection. Pointers obtained earlier
    // from rowAt or rowWithTexts must not be used after it.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

const DescriptionRow *DescriptionListModel::rowAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? &m_rows.at(row) : nullptr;
}

const DescriptionRow *DescriptionListModel::rowWithTexts(Database &db, int row)
{
    if (row < 0 || row >= m_rows.size())
        return nullptr;
    // Non-const access detaches the vector if a copy of rows() is still held, so that copy does
    // not receive the texts and earlier row pointers may refer to it instead. No change signal is
    // needed, as no column shows the texts.
    LoadDescriptionTexts(db, m_rows[row]);
    return &m_rows.at(row);
}

int DescriptionListModel::rowCount(const QModelIndex &parent) const
{
    // A table's cells have no children, so a valid parent has to report none.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DescriptionListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 5;
}

QVariant DescriptionListModel::data(const QModelIndex &index, int role) const
{
    const DescriptionRow *r = index.isValid() ? rowAt(index.row()) : nullptr;
    if (!r || index.column() < 0 || index.column() >= 5)
        return {};
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 0:
            return r->incidenceNo;
        case 1:
            // Month names are always English, whatever the system's language: 5 March 2024 shows
            // as 05-Mar-2024.
            return r->eventDate.isValid()
                       ? QStringLiteral("%1-%2-%3")
                             .arg(r->eventDate.day(), 2, 10, QLatin1Char('0'))
                             .arg(QLocale(QLocale::English).monthName(r->eventDate.month(), QLocale::ShortFormat))
                             .arg(r->eventDate.year())
                       : QString();
        case 2:
            return DescriptionProductsText(r->generic1, r->generic2, r->generic3);
        case 3:
            return r->severity;
        case 4:
            return r->outcome;
        }
    }
    if (role == Qt::TextAlignmentRole && index.column() == 0)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant DescriptionListModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || section < 0 || section >= 5)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(kDescriptionColumns[section].title);
    if (role == Qt::ForegroundRole)
        return QColor(Qt::white);
    if (role == Qt::BackgroundRole)
        return QColor(58, 110, 165);
    return {};
}

} // namespace tolvane
