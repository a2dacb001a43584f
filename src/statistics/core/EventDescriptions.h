#pragma once
// The incident descriptions browser's rules: the incidents of a date range
// filtered by severity groups (sets of outcome letters), their products
// text, the sortable columns, and a read-only table model of the rows.

#include "data/DVELM.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QVector>
#include <array>

namespace tolvane {

class Database;

struct DescriptionFilter {
    QDate from, to;
    // "No Error" (A), "No Harm" (B, C, D), "Harm" (E to H), "Death" (I).
    std::array<bool, 4> severities{true, true, true, true};
    QString sortColumn = QStringLiteral("IncidenceNo");
    bool ascending = true;
};

// The outcome letters of each severity group, in the boxes' order.
extern const char *const kDescriptionSeverityLetters[4];
// The grid's columns: the field each shows and sorts by, and its title.
struct DescriptionColumn {
    const char *field;
    const char *title;
    int widthChars;
};
extern const DescriptionColumn kDescriptionColumns[5];

// The list statement: every row of the database in the date range (a To
// before From is first moved to From), the severity condition, the order.
// All values bound; the sort column must be one of the grid's. It reads the
// grid's columns only, which the descriptions index holds, so a year of
// incidents is listed without reading their long texts.
ListQuery DescriptionListQuery(const DescriptionFilter &filter);

struct DescriptionRow {
    int incidenceNo = 0;
    QDate eventDate;
    QString generic1, generic2, generic3;
    QString severity, outcome;
    // The description and recommendations, read only when a row is shown or
    // printed (LoadDescriptionTexts).
    QString description, comments;
    bool textsLoaded = false;
    int hospitalNo = 0;
};
// The grid's rows, without their texts.
QVector<DescriptionRow> LoadDescriptions(Database &db, const DescriptionFilter &filter);
// Reads the description and recommendations of the row(s) not read yet, by
// incident number; an incident deleted meanwhile keeps empty texts.
void LoadDescriptionTexts(Database &db, DescriptionRow &row);
void LoadDescriptionTexts(Database &db, QVector<DescriptionRow> &rows);

// The products text: all three names when the third is given (even without
// a second), else the first two when the second is given, else the first.
QString DescriptionProductsText(const QString &g1, const QString &g2, const QString &g3);

// The sort after a click on a column title: that column ascending, or the
// direction flipped when it is already the sort column.
void ClickSortColumn(DescriptionFilter &filter, const QString &field);

class DescriptionListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DescriptionListModel(QObject *parent = nullptr);
    void setRows(QVector<DescriptionRow> rows);
    const QVector<DescriptionRow> &rows() const { return m_rows; }
    const DescriptionRow *rowAt(int row) const;
    // The row with its texts read (once); null outside the rows.
    const DescriptionRow *rowWithTexts(Database &db, int row);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

private:
    QVector<DescriptionRow> m_rows;
};

} // namespace tolvane
