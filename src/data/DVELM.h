#pragma once
// The data module: created once per run after the database is open. Holds
// the shared table views with their rules, the current user, the hospital
// lists, the active search condition and the incident list's sort clause.

#include "data/Database.h"
#include "data/Dataset.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

namespace tolvane {

// A boolean SQL condition over Mederr with its bound values.
struct SearchCondition {
    QString sql;
    QVariantMap params;
    // The server finds the whole selection before it can give any page of
    // it (the quick search's set of numbers): the list then reads the
    // selection's numbers once, in order, and its pages by number, instead
    // of finding the selection again for its count and for every page.
    bool foundAsAWhole = false;
    bool isEmpty() const { return sql.trimmed().isEmpty(); }
};

// The 34 columns the quick search looks in, in order.
extern const QStringList kQuickSearchColumns;
// The quick search condition: the text anywhere in any of the 34 columns,
// ignoring case for all of Unicode, "%" and "_" typed by the user acting as
// wildcards; the pattern is bound once. The same selection as
// TextMatchCondition(kQuickSearchColumns, text, TextMatch::Contains, ...),
// served from memory when a QuickSearchIndex is attached (QuickSearchIndex.h).
SearchCondition QuickSearchCondition(const QString &text);

// Field orders other parts rely on.
QStringList AqDataFieldOrder();       // the 97 names of the analyzer view
QStringList IncidentFormFieldOrder(); // the 67 leading names of the incident form's table
QStringList MainListColumns();        // the 13 columns of the incident list

// Raised by the field-order check.
class FieldOrderError : public std::runtime_error {
public:
    explicit FieldOrderError(const QString &m) : std::runtime_error(m.toStdString()), m_msg(m) {}
    const QString &message() const { return m_msg; }

private:
    QString m_msg;
};

// A composed incident list statement.
struct ListQuery {
    QString sql;
    QVariantMap params;
};

class TdmVELM {
public:
    // Runs the edition check and the upgrade chain, then opens the views.
    // Raises EditionError for a client/server database and DbError when an
    // upgrade step fails.
    explicit TdmVELM(Database &db);
    ~TdmVELM();

    Database &db() { return m_db; }

    // Current user.
    void SetCurrentUser(const QString &name, const QString &level, int hospitalNo);
    void SetCurrentHospital(int hospitalNo);
    int CurrentHospitalNumber() const { return m_hospitalNo; }
    const QString &CurrentUserName() const { return m_userName; }
    const QString &CurrentLevel() const { return m_level; }
    bool IsSuperUser() const { return m_level == QLatin1String("SuperUser"); }
    bool IsAdministrator() const { return m_level == QLatin1String("Administrator"); }
    bool IsReviewer() const { return m_level == QLatin1String("Reviewer"); }
    bool IsRegular() const { return m_level == QLatin1String("Regular"); }

    // Hospital names.
    void LoadHospitalLists();
    // A hospital's name; for 0 the organisation's, which is the name of
    // hospital 0 while the organisation row holds its seeded placeholder.
    QString HospitalName(int hospitalNo);
    void SetHospitalListEntry(const QString &name, int hospitalNo);
    const QStringList &HospitalNames() const { return m_hospitalNames; }
    const QStringList &HospitalNumbers() const { return m_hospitalNumbers; }

    // Queries.
    void ExecSQL(const QString &sql, const QVariantMap &params = {});
    void LoadLookupValues(QStringList &list, const QString &tableName, const QString &fieldName);
    QString NursingUnitTypeOf(const QString &nursingUnit);
    int AnalyzerRowId(int incidenceNo);
    void DeleteAnalyzerRow(int incidenceNo);
    ListQuery BuildListQuery() const;
    // The same selection and order, returning only the incident numbers (the
    // incident list reads its rows page by page from these).
    ListQuery BuildListKeyQuery() const;
    // On the database server the list holds no copy of the selection's
    // numbers: it reads the selection's count, then each page of rows in the
    // list's order (and by number among equal values, so that pages neither
    // repeat nor skip a row), and asks for the place of an incident in that
    // order when it is not on a page read. A search found as a whole
    // (SearchCondition::foundAsAWhole) is listed as on the file.
    bool ListReadByPages() const;
    ListQuery BuildListCountQuery() const;
    ListQuery BuildListPageQuery(qint64 offset, int rows) const;
    ListQuery BuildListPositionQuery(int incidenceNo) const;
    // Compares the field names of the views with the orders other parts rely
    // on; raises FieldOrderError naming the first wrong position.
    void CheckFieldOrder(const QStringList &incidentFormFields, const QStringList &mainListFields);

    // Active search condition and sort clause of the incident list.
    const SearchCondition &ActiveSearch() const { return m_search; }
    void SetActiveSearch(const SearchCondition &c) { m_search = c; }
    void ClearActiveSearch() { m_search = {}; }
    const QString &SortClause() const { return m_sortClause; }
    // " ORDER BY <column> Asc|Desc" for one of the list's columns; anything
    // else is refused.
    void SetSortClause(const QString &column, bool ascending);
    void ClearSortClause() { m_sortClause.clear(); }

    // The incident the incident form shows; new analyzer rows and their
    // copied columns come from it.
    void SetCurrentIncident(Dataset *incident) { m_currentIncident = incident; }
    Dataset *CurrentIncident() const { return m_currentIncident; }

    QColor MandatoryColor() const { return m_mandatoryColor; }
    void SetMandatoryColor(const QColor &c) { m_mandatoryColor = c; }

    // Shared views.
    Dataset tbUserInfo;
    Dataset tbHospital;
    Dataset tbAqData;
    Dataset tbReporter;
    Dataset tbProvince;
    Dataset tbNursingUnitMap;
    Dataset tbAgeCategory;
    Dataset tbSeverityOutcome;
    Dataset tbTypeError;
    Dataset tbTypePersonnel;
    Dataset tbOrganization;
    Dataset tbProxy;
    Dataset tbActiveDir;

    Dataset *View(const QString &table);

private:
    void attachRules();
    ListQuery buildList(const QString &columns, bool sorted = true) const;
    QString listOrderWithKey() const;
    QString hospitalDisplay(const Dataset &ds, int row, const QString &keyField, const QVariant &value);

    Database &m_db;
    QString m_userName;
    QString m_level;
    int m_hospitalNo = 0;
    QStringList m_hospitalNames;
    QStringList m_hospitalNumbers;
    SearchCondition m_search;
    QString m_sortClause;
    Dataset *m_currentIncident = nullptr;
    QColor m_mandatoryColor = QColor(255, 255, 225);
};

} // namespace tolvane
