#pragma once
// The incident list: the selection and order of the data module's list
// statement, read as incident numbers first and then page by page, so that
// a list of 100,000 incidents costs one key query and a page of rows. On
// the database server the numbers come with their pages: a list of a
// million incidents costs a count and a page of rows.

#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <QVector>

namespace tolvane {

class TdmVELM;
class DbError;

struct ListColumn {
    QString field;  // the list column it shows and sorts by
    QString title;  // "~" stands for a line break
    int widthChars;
    enum Kind { Number, Text, Date, Product, Check, Hospital } kind;
};

// The grid's columns in order; the hospital column comes last.
const QVector<ListColumn> &IncidentListColumns();
// The product text: the generic names joined by ", " as the list shows them.
QString ProductText(const QString &g1, const QString &g2, const QString &g3);
// The text a date, number, text or product cell shows for a row of the
// list statement's values (MainListColumns order); check boxes and the
// hospital are the caller's.
QVariant ListCellText(const ListColumn &col, const QVector<QVariant> &row);

class IncidentListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit IncidentListModel(TdmVELM &dm, QObject *parent = nullptr);

    // Re-runs the selection (search condition, hospital, sort clause). A
    // database error goes to HandleDatabaseError, the list keeps what it
    // showed and false is returned. No database error leaves this model:
    // a page that cannot be read shows blank cells and its error is passed
    // on once, after the paint that met it.
    bool Refresh();
    void setShowHospital(bool show);
    bool showHospital() const { return m_showHospital; }

    int incidentAt(int row) const;  // 0 outside the list
    int rowOfIncident(int incidenceNo) const; // -1 when not listed
    const ListColumn &column(int section) const;
    // The columns, in order, that the list's page statement delivers.
    QStringList StatementColumns() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

private:
    const QVector<QVariant> &rowValues(int row) const;
    bool loadPage(int page) const;
    QString pageStatement(int rows) const;
    void reportError(const DbError &e, bool deferred) const;

    TdmVELM &m_dm;
    // The incident number of a row: 0 on the server until its page is read.
    qint64 keyAt(int row) const;

    // The selection's incident numbers in list order (on the file), and
    // the numbers of each page read (on the server, with the page).
    QVector<qint64> m_keys;
    mutable QHash<int, QVector<qint64>> m_pageKeys;
    int m_count = 0;
    bool m_paged = false;
    bool m_showHospital = false;
    mutable QHash<qint64, QVector<QVariant>> m_rows;
    mutable QHash<int, bool> m_loadedPages;
    QHash<qint64, int> m_lastRows; // rows of the pages read before the last refresh
    mutable QSet<int> m_failedPages;
    mutable bool m_errorPending = false;
};

} // namespace tolvane
