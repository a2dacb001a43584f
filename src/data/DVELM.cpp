/*
 * Builds the SQL behind the incident list and sets the rules of the shared table views.
 * Construction attaches the rules, opens the views used from the start and then runs the edition
 * check and upgrade, which closes and reopens views through hooks. The list queries draw on the
 * same state: the user's level and hospital number, the active search and the sort clause, each
 * read at the moment a query is built. A changed user, search or sort therefore takes effect with
 * the next query built, not in one already handed out. Posting an analyzer row also copies values
 * from the current incident, which must be set beforehand.
 */
#include "data/DVELM.h"
#include "data/SqlDialect.h"

#include "data/TextMatch.h"
#include "data/UGlobal.h"
#include "data/sharedConst.h"
#include "data/sharedTables.h"

#include <QDate>

namespace tolvane {


// The extern declaration in the header, seen first through the include, gives this constant
// external linkage; a namespace-scope const without it would be private to this file.
const QStringList kQuickSearchColumns = {
    "ErrorDescription", "RelevantInformation", "Comments", "PhysicianComments", "ProductName1", "ProductName2",
    "ProductName3", "GenericName1", "GenericName2", "GenericName3", "AHFS1", "AHFS2", "AHFS3", "Strength1",
    "Strength2", "Strength3", "AdmRoute1", "AdmRoute2", "AdmRoute3", "Manufacturer1", "Manufacturer2",
    "Manufacturer3", "LotNumber1", "LotNumber2", "LotNumber3", "PatientNo", "LastName", "FirstName",
    "AddComments", "Action", "Intervention", "Diagnosis", "AgeCategory", "Severity"};

SearchCondition QuickSearchCondition(const QString &text)
{
    // An empty text returns an empty condition, which buildList leaves out, so the list is then
    // narrowed by hospital alone or not at all.
    SearchCondition c;
    if (text.isEmpty())
        return c;
    // On the server, the incidents whose joined columns hold the text in
    // search form, found through the trigram index of MederrQuickSearch
    // (see sharedTables) for the caller's hospital. The columns are joined between characters that no
    // search text holds, so a text without wildcards found there lies within
    // one column; a text with wildcards may reach across columns there, and
    // then the columns themselves decide as well.
    if (sql::ServerDialect()) {
        // The numbers come as one array, so that the list's statement reads
        // each incident from its index in the index's order instead of
        // joining every match one by one.
        c.sql = QStringLiteral("IncidenceNo = ANY (ARRAY(SELECT tolvane_quick_search(tolvane_fold(:qs))))");
        // Makes ListReadByPages answer false, so the list reads the numbers once through
        // BuildListKeyQuery instead of repeating this search for each page.
        c.foundAsAWhole = true;
        c.params.insert(QStringLiteral(":qs"), TextMatchPattern(text, TextMatch::Contains));
        // A text such as "10%" takes this branch and must also match within the columns
        // themselves; "10" does not need to. QChar(31) is tested as well because a typed one could
        // match across a column boundary. Both halves use the one bound :qs, so the pattern is not
        // bound twice.
        if (text.contains(QLatin1Char('%')) || text.contains(QLatin1Char('_')) || text.contains(QChar(31)))
            c.sql += QStringLiteral(" AND (") +
                     TextMatchCondition(kQuickSearchColumns, text, TextMatch::Contains, QStringLiteral(":qs")).sql +
                     QLatin1Char(')');
        return c;
    }
    // The connection's quick search index (or, until it is ready, one pass
    // over the incidents) decides; see QuickSearchIndex.h.
    c.sql = QStringLiteral("quick_search_hit(IncidenceNo, :qs)");
    c.params.insert(QStringLiteral(":qs"), TextMatchPattern(text, TextMatch::Contains));
    return c;
}

namespace {
QStringList numbered(const QString &prefix, int from, int to)
{
    // Both ends are included: ("Issue", 1, 12) gives Issue1 to Issue12. A start above the end
    // gives an empty list.
    QStringList l;
    for (int i = from; i <= to; ++i)
        l << prefix + QString::number(i);
    return l;
}

// Columns copied from the incident into its analyzer row at every post.
QStringList mirroredColumns()
{
    // These 25 names (3, then 12 issue flags, then 10) are read from the incident and written to
    // the analyzer row by name, so their order here does not matter, but each name has to mean the
    // same thing in both tables.
    QStringList l{"Outcome", "Severity", "TypeOfError"};
    l << numbered("Issue", 1, 12);
    l << QStringList{"MedicalService", "NursingUnit", "NursingUnitType", "AHFS1", "GenericName1", "AHFS2",
                     "GenericName2", "AHFS3", "GenericName3",
                     // The confusing-name issue is counted from the analyzer
                     // rows, so it is mirrored with the other issue flags.
                     "IssueA"};
    return l;
}
} // namespace

QStringList AqDataFieldOrder()
{
    // Positions count from 0: 8 names fill 0 to 7, the issues 8 to 19, AQ1 to AQ68 fill 20 to 87,
    // and the last 9 names 88 to 96. AQ69 and AQ70 stand at the end; moving them into the numbered
    // run would shift AHFS1 from 88 and break code that relies on positions.
    QStringList l{"ID", "DateEntered", "IncidenceNo", "TypeOfError", "Outcome", "Severity", "MedicalService",
                  "NursingUnitType"};
    l << numbered("Issue", 1, 12) << numbered("AQ", 1, 68);
    l << QStringList{"AHFS1", "GenericName1", "AHFS2", "GenericName2", "AHFS3", "GenericName3", "IssueA", "AQ69", "AQ70"};
    return l;
}

QStringList IncidentFormFieldOrder()
{
    const TableDef *m = FindTableDef("Mederr");
    // The first 27 names come from the table definition, so a column inserted early in that
    // definition shifts this order too. The rest adds 1 + 12 + 6, then 9, 3 and 9 names, 67 in
    // total, which is why CheckFieldOrder compares up to index 66.
    QStringList l = m->columnNames().mid(0, 27);
    l << "AnalyserDataEntered" << numbered("Issue", 1, 12) << numbered("Stage", 1, 6);
    for (int i = 1; i <= 3; ++i)
        l << "GenericName" + QString::number(i) << "AHFS" + QString::number(i) << "AdmRoute" + QString::number(i);
    l << "CreateDate" << "AgeCategory" << "IssueA";
    for (int i = 1; i <= 3; ++i)
        l << "Strength" + QString::number(i) << "Manufacturer" + QString::number(i) << "LotNumber" + QString::number(i);
    return l;
}

QStringList MainListColumns()
{
    // These names serve both as the SELECT list and as the set of columns SetSortClause accepts,
    // so adding one here changes the list's positions and also makes it sortable.
    return {"IncidenceNo", "PatientNo", "EventDate", "GenericName1", "GenericName2", "GenericName3", "Severity",
            "NursingUnit", "AnalyserDataEntered", "Incomplete", "Submitted", "HospitalNo", "CreateDate"};
}

TdmVELM::TdmVELM(Database &db)
    : tbUserInfo(db, "UserInfo"), tbHospital(db, "Hospital"), tbAqData(db, "AQData"), tbReporter(db, "Reporter"),
      tbProvince(db, "ProvinceState"), tbNursingUnitMap(db, "NursingUnitMap"), tbAgeCategory(db, "AgeCategory"),
      tbSeverityOutcome(db, "SeverityOutcome"), tbTypeError(db, "TypeError"), tbTypePersonnel(db, "TypePersonnel"),
      tbOrganization(db, "Organization"), tbProxy(db, "ProxyInfo"), tbActiveDir(db, "ActiveDirGroup"), m_db(db)
{
    // The rules go on before any view is opened, so the first read already uses the sort orders,
    // field orders and display hooks set there.
    attachRules();
    SetLostConnectionDatabase(&m_db);

    // The analyzer, organisation, proxy and directory group views are not opened here; code that
    // needs one has to open it or test isOpen, as HospitalName does.
    for (Dataset *v : {&tbUserInfo, &tbHospital, &tbReporter, &tbProvince, &tbNursingUnitMap, &tbAgeCategory,
                       &tbSeverityOutcome, &tbTypeError, &tbTypePersonnel})
        v->open();

    UpgradeHooks hooks;
    // A table without a shared view makes View return null, and the hook then does nothing.
    hooks.closeTable = [this](const QString &t) {
        if (Dataset *v = View(t))
            v->close();
    };
    // Closing before opening makes the view read the table afresh even if it was still open. A
    // view that was closed before the upgrade ends up open as well.
    hooks.openTable = [this](const QString &t) {
        if (Dataset *v = View(t)) {
            v->close();
            v->open();
        }
    };
    CheckEditionAndUpgrade(m_db, hooks);
    // The password upgrade may have rebuilt the user table.
    tbUserInfo.refresh();

    m_search = {};
    m_sortClause.clear();
}

TdmVELM::~TdmVELM()
{
    // Withdraws the pointer registered in the constructor. The database belongs to the caller, so
    // a registration left behind could outlast it.
    SetLostConnectionDatabase(nullptr);
}

Dataset *TdmVELM::View(const QString &table)
{
    // A new shared view has to be added to this list too, otherwise the upgrade hooks cannot find
    // it to close and reopen it. Table names match regardless of case.
    for (Dataset *v : {&tbUserInfo, &tbHospital, &tbAqData, &tbReporter, &tbProvince, &tbNursingUnitMap,
                       &tbAgeCategory, &tbSeverityOutcome, &tbTypeError, &tbTypePersonnel, &tbOrganization, &tbProxy,
                       &tbActiveDir})
        if (v->tableName().compare(table, Qt::CaseInsensitive) == 0)
            return v;
    return nullptr;
}

QString TdmVELM::hospitalDisplay(const Dataset &ds, int row, const QString &keyField, const QVariant &value)
{
    // A row whose key field is still null shows a blank hospital instead of a name. An empty
    // keyField, as the hospital view passes, skips this test.
    if (!keyField.isEmpty()) {
        const int k = ds.fieldIndex(keyField);
        const QVariant key = row == ds.recNo() ? ds.value(k) : ds.valueAt(row, k);
        if (!key.isValid() || key.isNull())
            return QString();
    }
    // Tested before the conversion because a null would turn into 0, and 0 is a real number here:
    // HospitalName would answer with the organisation's name.
    if (!value.isValid() || value.isNull())
        return QString();
    return HospitalName(value.toInt());
}

void TdmVELM::attachRules()
{
    // Makes a display hook for one view. The key field is captured by value because the hook is
    // called long after this method has returned; fields other than HospitalNo fall through to
    // their plain text.
    auto hospitalHook = [this](const QString &keyField) {
        return [this, keyField](const Dataset &ds, int row, const QString &field, const QVariant &v) -> QString {
            if (field.compare(QLatin1String("HospitalNo"), Qt::CaseInsensitive) == 0)
                return hospitalDisplay(ds, row, keyField, v);
            return (!v.isValid() || v.isNull()) ? QString() : v.toString();
        };
    };

    // Users.
    tbUserInfo.setOrderBy(sql::OrderIgnoringCase(QStringLiteral("UserID")) + QStringLiteral(", HospitalNo"));
    tbUserInfo.displayHook = hospitalHook(QStringLiteral("UserID"));
    // The order of the tests matters: a duplicate key is named first, then a server error that is
    // not a constraint failure is shown in its own words, and what remains is reported as a
    // missing field.
    tbUserInfo.onPostError = [this](Dataset &ds, const DbError &e) {
        if (e.message().contains(QLatin1String("Key violation")))
            ShowError(QStringLiteral("Already have a user named ") + ds.text("UserID") + QStringLiteral(" in ") +
                      HospitalName(ds.value("HospitalNo").toInt()));
        else if (m_db.isServer() && e.kind() != DbErrorKind::Constraint)
            // The server's own refusal (a level that may not change this
            // account, say) says what was refused.
            ShowError(e.message());
        else
            ShowError(QStringLiteral("Missing a required field"));
    };

    // Hospitals, in the order of their name index.
    tbHospital.setOrderBy(sql::OrderIgnoringCase(QStringLiteral("Name")));
    // CheckFieldOrder expects these four names at positions 0 to 3 of this view, so the two lists
    // must be changed together.
    tbHospital.setFieldOrder({"BedSize", "HospitalType", "Province", "WebId"});
    tbHospital.displayHook = hospitalHook(QString());
    tbHospital.onNewRecord = [](Dataset &ds) { ds.setValue("Country", QStringLiteral("Canada")); };
    // Each throw stops at the first missing entry, so the user is told of one at a time. Spaces
    // are removed before the name is tested, which means a name of spaces alone is refused as
    // empty.
    tbHospital.beforePost = [](Dataset &ds) {
        if (ds.text("Name").remove(' ').isEmpty())
            throw AppError(QStringLiteral("Please enter the hospital name"));
        if (ds.isNull("BedSize"))
            throw AppError(QStringLiteral("Please enter the bed size of the hospital"));
        if (ds.isNull("HospitalType"))
            throw AppError(QStringLiteral("Please enter the hospital type"));
        if (ds.isNull("Province"))
            throw AppError(QStringLiteral("Please enter the province"));
    };

    // Analyzer rows.
    tbAqData.setFieldOrder(AqDataFieldOrder());
    // An analysis is edited only from its incident's form, under the
    // incident's record lock.
    tbAqData.setRowCheck(Dataset::RowCheck::KeyOnly);
    // These fields must hold a value at post, which is why onNewRecord fills them with false or 0
    // and beforePost turns a null flag from the incident into false.
    tbAqData.setRequired(numbered("Issue", 1, 12) + numbered("AQ", 1, 70));
    tbAqData.onNewRecord = [this](Dataset &ds) {
        // Without an open current incident the new row gets no incident number here, so
        // SetCurrentIncident has to come before the insert.
        if (m_currentIncident && m_currentIncident->isOpen())
            ds.setValue("IncidenceNo", m_currentIncident->value("IncidenceNo"));
        for (int i = 0; i < ds.fieldCount(); ++i) {
            const Field &f = ds.field(i);
            if (f.type == FieldType::Boolean)
                ds.setValue(f.name, false);
        }
        // The answers get their 0 by name, since the loop above fills Boolean fields alone. A name
        // the view does not have is skipped.
        for (const auto &n : numbered("AQ", 1, 70))
            if (ds.fieldIndex(n) >= 0)
                ds.setValue(n, 0);
    };
    tbAqData.beforePost = [this](Dataset &ds) {
        // Overwritten at each post, so the field holds the day of the last save as eight digits,
        // year first; such texts sort in date order.
        ds.setValue("DateEntered", QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
        // The copy needs an incident that is open and stands on a record; otherwise the row keeps
        // the values it already has.
        if (m_currentIncident && m_currentIncident->isOpen() && m_currentIncident->recNo() >= 0)
            for (const auto &c : mirroredColumns()) {
                QVariant v = m_currentIncident->value(c);
                // An issue flag never set on the incident counts as "no"; the
                // analyzer row requires a value.
                if (v.isNull() && ds.field(ds.fieldIndex(c)).type == FieldType::Boolean)
                    v = false;
                ds.setValue(c, v);
            }
    };

    // Reporters.
    tbReporter.setOrderBy(sql::OrderIgnoringCase(QStringLiteral("Name")) + QStringLiteral(", HospitalNo"));
    tbReporter.displayHook = hospitalHook(QStringLiteral("ReporterID"));
    tbReporter.beforePost = [](Dataset &ds) {
        if (ds.text("Name").isEmpty())
            throw AppError(QStringLiteral("Please enter the reporter's name"));
    };
    tbReporter.onPostError = [this](Dataset &ds, const DbError &) {
        ShowError(QStringLiteral("Already have the reporter ") + ds.text("Name") + QStringLiteral(" in ") +
                  HospitalName(ds.value("HospitalNo").toInt()));
    };

    // Nursing units.
    tbNursingUnitMap.setOrderBy(sql::OrderIgnoringCase(QStringLiteral("NursingUnit")) + QStringLiteral(", HospitalNo"));
    tbNursingUnitMap.displayHook = hospitalHook(QStringLiteral("NursingUnit"));
    tbNursingUnitMap.onPostError = [this](Dataset &ds, const DbError &) {
        ShowError(QStringLiteral("Already have the ") + ds.text("NursingUnit") + QStringLiteral(" nursing unit in ") +
                  HospitalName(ds.value("HospitalNo").toInt()));
    };

    tbProvince.setOrderBy(sql::OrderIgnoringCase(QStringLiteral("LongName")));
    tbTypeError.setOrderBy(QStringLiteral("Sequence"));
    tbTypePersonnel.setOrderBy(QStringLiteral("Sequence"));
    tbProxy.setRequired({"ProxyType", "ProxyServer", "ProxyPort"});
    tbActiveDir.setOrderBy(QStringLiteral("AdGroupNo"));
    tbActiveDir.setVisible(QStringLiteral("AdGroupNo"), false);
}

void TdmVELM::SetCurrentUser(const QString &name, const QString &level, int hospitalNo)
{
    // The level decides whether buildList limits the list to one hospital, and the number says
    // which one, so both are set together at sign-in.
    m_userName = name;
    m_level = level;
    m_hospitalNo = hospitalNo;
}

void TdmVELM::SetCurrentHospital(int hospitalNo) { m_hospitalNo = hospitalNo; }

void TdmVELM::LoadHospitalLists()
{
    // The two lists run in parallel: index i in one belongs to index i in the other. They are
    // rebuilt from a fresh read of the table, and the view is left on its first record.
    m_hospitalNames.clear();
    m_hospitalNumbers.clear();
    tbHospital.close();
    tbHospital.open();
    for (int r = 0; r < tbHospital.recordCount(); ++r) {
        m_hospitalNames << tbHospital.valueAt(r, tbHospital.fieldIndex("Name")).toString().trimmed();
        m_hospitalNumbers << QString::number(tbHospital.valueAt(r, tbHospital.fieldIndex("HospitalNo")).toLongLong());
    }
    tbHospital.first();
}

QString TdmVELM::HospitalName(int hospitalNo)
{
    // Number 0 stands for the organisation. Its name is used if the view is open, on a record and
    // holds a real name; otherwise hospital 0's name from the loaded lists is tried, so
    // LoadHospitalLists must have run for that fallback to find anything.
    if (hospitalNo == 0) {
        const QString organization = tbOrganization.isOpen() && tbOrganization.recNo() >= 0
                                         ? tbOrganization.text("Organization").trimmed()
                                         : QString();
        // A new database's organisation row holds a placeholder that no
        // window of this program changes. Until it names the organisation,
        // the organisation is its one hospital, number 0, and goes by that
        // hospital's name.
        if (organization.isEmpty() || organization == QLatin1String(kOrganizationPlaceholder)) {
            const int i = m_hospitalNumbers.lastIndexOf(QStringLiteral("0"));
            if (i >= 0 && !m_hospitalNames.at(i).isEmpty())
                return m_hospitalNames.at(i);
        }
        return organization;
    }
    // Numbers are kept as text, so the lookup compares text. An unknown number gives an empty
    // string, not an error.
    const int i = m_hospitalNumbers.lastIndexOf(QString::number(hospitalNo));
    return i >= 0 ? m_hospitalNames.at(i) : QString();
}

void TdmVELM::SetHospitalListEntry(const QString &name, int hospitalNo)
{
    // Changes the lists in memory but not the table; a later LoadHospitalLists replaces them with
    // what the table holds. Both lists are extended together to keep their indexes matched.
    const int i = m_hospitalNumbers.indexOf(QString::number(hospitalNo));
    if (i < 0) {
        m_hospitalNames << name;
        m_hospitalNumbers << QString::number(hospitalNo);
    } else {
        m_hospitalNames[i] = name;
    }
}

void TdmVELM::ExecSQL(const QString &sql, const QVariantMap &params)
{
    // The keys of params are the placeholders including their colon, as in ":id". Values are bound
    // and never joined into the statement text.
    Query q(m_db, sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.bind(it.key(), it.value());
    q.exec();
}

void TdmVELM::LoadLookupValues(QStringList &list, const QString &tableName, const QString &fieldName)
{
    // Cleared first, so a table and field without stored values leave an empty list and not the
    // values of an earlier call.
    list.clear();
    Query q(m_db, QStringLiteral("SELECT TheValue FROM LookupTable WHERE TableName = :t AND FieldName = :f "
                                 "ORDER BY TableName, FieldName, TheValue"));
    q.bind(QStringLiteral(":t"), tableName);
    q.bind(QStringLiteral(":f"), fieldName);
    while (q.next())
        list << q.text(0);
}

QString TdmVELM::NursingUnitTypeOf(const QString &nursingUnit)
{
    // The unit's name alone selects the row, with no regard to the hospital; of several rows the
    // one with the lowest rowid answers. An unknown unit gives an empty string.
    Query q(m_db, QStringLiteral("SELECT NursingUnitType FROM NursingUnitMap WHERE NursingUnit = :n ORDER BY rowid LIMIT 1"));
    q.bind(QStringLiteral(":n"), nursingUnit);
    return q.next() ? q.text(0) : QString();
}

int TdmVELM::AnalyzerRowId(int incidenceNo)
{
    // Returns 0 for an incident without an analysis, and DeleteAnalyzerRow relies on 0 never being
    // taken for a row. Of several rows the lowest ID is returned.
    Query c(m_db, QStringLiteral("SELECT count(*) AS AqCount FROM AQData WHERE IncidenceNo = :i"));
    c.bind(QStringLiteral(":i"), incidenceNo);
    if (!c.next() || c.integer(0) == 0)
        return 0;
    Query q(m_db, QStringLiteral("SELECT ID FROM AQData WHERE IncidenceNo = :i ORDER BY ID LIMIT 1"));
    q.bind(QStringLiteral(":i"), incidenceNo);
    if (q.next() && !q.isNull(0))
        return static_cast<int>(q.integer(0));
    return 0;
}

void TdmVELM::DeleteAnalyzerRow(int incidenceNo)
{
    if (incidenceNo == 0)
        return;
    const int id = AnalyzerRowId(incidenceNo);
    if (id == 0)
        return;
    ExecSQL(QStringLiteral("DELETE FROM AQData WHERE ID = :id"), {{QStringLiteral(":id"), id}});
}

ListQuery TdmVELM::BuildListQuery() const
{
    return buildList(MainListColumns().join(QStringLiteral(", ")));
}

ListQuery TdmVELM::BuildListKeyQuery() const
{
    // On the file the plain sort clause is used as it stands, and without one the statement has no
    // ORDER BY. On the server the incident number is added as the last sort key.
    if (!m_db.isServer())
        return buildList(QStringLiteral("IncidenceNo"));
    // Equal values in the order of their numbers, as the server's pages
    // and the file's indexes give them.
    ListQuery q = buildList(QStringLiteral("IncidenceNo"), false);
    q.sql += listOrderWithKey();
    return q;
}

bool TdmVELM::ListReadByPages() const
{
    return m_db.isServer() && !m_search.foundAsAWhole;
}

QString TdmVELM::listOrderWithKey() const
{
    // The number makes the order total, so that a row cannot move between two pages. It stays
    // ascending after a descending sort: "Severity Desc" becomes "Severity Desc, IncidenceNo". The
    // leading blank lets callers append the result directly.
    if (m_sortClause.trimmed().isEmpty())
        return QStringLiteral(" ORDER BY IncidenceNo");
    return QLatin1Char(' ') + m_sortClause.trimmed() + QStringLiteral(", IncidenceNo");
}

ListQuery TdmVELM::BuildListCountQuery() const
{
    return buildList(QStringLiteral("count(*)"), false);
}

ListQuery TdmVELM::BuildListPageQuery(qint64 offset, int rows) const
{
    const QString columns = MainListColumns().join(QStringLiteral(", "));
    ListQuery q;
    // This shape applies with no search and no hospital limit; any other case takes the plain
    // statement below.
    if (IsSuperUser() && m_search.isEmpty()) {
        // Every hospital's incidents: the sort indexes begin with the
        // hospital, so each hospital's first rows come from its part of the
        // index and only those are merged; a sort of every incident would
        // cost the server a second at a million. The hospitals are found
        // by stepping through the same index.
        const QString order = listOrderWithKey();
        // For offset 200 and 50 rows, :listEnd is 250: a row of that page is among the first 250
        // overall and so among the first 250 of its own hospital. The outer ORDER BY merges these
        // parts, skips 200 and keeps 50. The recursive step asks for the next larger hospital
        // number until it gets null, so rows with a null hospital need the separate UNION ALL
        // branch.
        q.sql = QStringLiteral(
                    "SELECT %1 FROM ("
                    "SELECT p.* FROM (WITH RECURSIVE listHospital(HospNo) AS ("
                    "SELECT min(HospitalNo) FROM Mederr UNION ALL "
                    "SELECT (SELECT min(HospitalNo) FROM Mederr WHERE HospitalNo > listHospital.HospNo) "
                    "FROM listHospital WHERE listHospital.HospNo IS NOT NULL) "
                    "SELECT HospNo FROM listHospital WHERE HospNo IS NOT NULL) AS h "
                    "CROSS JOIN LATERAL (SELECT %1 FROM Mederr WHERE HospitalNo = h.HospNo%2 LIMIT :listEnd) AS p "
                    "UNION ALL (SELECT %1 FROM Mederr WHERE HospitalNo IS NULL%2 LIMIT :listEnd)"
                    ") AS listed%2 LIMIT :listRows OFFSET :listOffset")
                    .arg(columns, order);
        q.params.insert(QStringLiteral(":listEnd"), offset + rows);
    } else {
        // Asked for unsorted because listOrderWithKey brings its own ORDER BY, and a statement may
        // hold just one at this level.
        q = buildList(columns, false);
        q.sql += listOrderWithKey() + QStringLiteral(" LIMIT :listRows OFFSET :listOffset");
    }
    q.params.insert(QStringLiteral(":listRows"), rows);
    q.params.insert(QStringLiteral(":listOffset"), offset);
    return q;
}

ListQuery TdmVELM::BuildListPositionQuery(int incidenceNo) const
{
    // row_number counts from 1, and subtracting 1 gives an offset that BuildListPageQuery can use:
    // the 201st row has position 200. The window must have the same order as the pages, or the
    // position would point to another row.
    ListQuery q = buildList(QStringLiteral("IncidenceNo, row_number() OVER (") + listOrderWithKey().trimmed() +
                                QStringLiteral(") - 1 AS ListRow"),
                            false);
    // The incident is picked outside the numbered selection; a condition inside would leave one
    // row to number and always give 0. An incident outside the selection yields no row.
    q.sql = QStringLiteral("SELECT ListRow FROM (") + q.sql + QStringLiteral(") AS listed WHERE IncidenceNo = :listIncident");
    q.params.insert(QStringLiteral(":listIncident"), incidenceNo);
    return q;
}

ListQuery TdmVELM::buildList(const QString &columns, bool sorted) const
{
    ListQuery q;
    // "WHERE 1 = 1" lets each condition that follows start with AND, whether or not another came
    // before it.
    q.sql = QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM Mederr WHERE 1 = 1");
    if (!IsSuperUser()) {
        q.sql += QStringLiteral(" AND HospitalNo = :listHospital");
        q.params.insert(QStringLiteral(":listHospital"), m_hospitalNo);
    }
    if (!m_search.isEmpty()) {
        // The parentheses keep an OR inside the search from escaping the hospital limit before it.
        q.sql += QStringLiteral(" AND (") + m_search.sql + QStringLiteral(")");
        for (auto it = m_search.params.begin(); it != m_search.params.end(); ++it)
            q.params.insert(it.key(), it.value());
    }
    if (sorted && !m_sortClause.isEmpty())
        q.sql += QLatin1Char(' ') + m_sortClause;
    return q;
}

void TdmVELM::SetSortClause(const QString &column, bool ascending)
{
    const QStringList cols = MainListColumns();
    const int i = cols.indexOf(column);
    // The column becomes part of the SQL text and cannot be bound, so it must be one of the list's
    // own names, in exact case. A refused name leaves the previous clause in place.
    if (i < 0)
        throw AppError(QStringLiteral("The incident list cannot be sorted by %1").arg(column));
    // Names sort as their indexes do, ignoring case, which lets the index
    // deliver the order. The product column shows the three names and
    // sorts by them in turn, as its index holds them; equal rows follow the
    // incident number on the server (listOrderWithKey) as in the index.
    const QString direction = ascending ? QStringLiteral(" Asc") : QStringLiteral(" Desc");
    // The direction goes on each item, because in SQL it applies to one sort key: a descending
    // product sort needs Desc three times, or the second and third names would run ascending.
    QStringList items;
    if (cols.at(i) == QLatin1String("GenericName1")) {
        for (const char *name : {"GenericName1", "GenericName2", "GenericName3"})
            items << sql::OrderIgnoringCase(QLatin1String(name)) + direction;
    } else if (cols.at(i) == QLatin1String("NursingUnit")) {
        items << sql::OrderIgnoringCase(cols.at(i)) + direction;
    } else {
        items << cols.at(i) + direction;
    }
    m_sortClause = QStringLiteral(" ORDER BY ") + items.join(QStringLiteral(", ")) + QLatin1Char(' ');
}

void TdmVELM::CheckFieldOrder(const QStringList &incidentFormFields, const QStringList &mainListFields)
{
    // upTo is the last index compared, so 3 checks four names; fields after it are ignored. The
    // size tests come before at(), so a list that is too short is reported like a wrong name.
    // Positions in the message count from 0.
    auto check = [](const QStringList &actual, const QStringList &expected, int upTo, const char *what) {
        for (int i = 0; i <= upTo; ++i)
            if (i >= actual.size() || i >= expected.size() ||
                actual.at(i).compare(expected.at(i), Qt::CaseInsensitive) != 0)
                throw FieldOrderError(QStringLiteral("****Field %1 of %2 is wrong****").arg(i).arg(QLatin1String(what)));
    };
    // Field names are compared on an open view, so a closed one is opened here and stays open
    // afterwards.
    if (!tbHospital.isOpen())
        tbHospital.open();
    check(tbHospital.fieldNames(), {"BedSize", "HospitalType", "Province", "WebId"}, 3, "hospital");
    if (!tbAqData.isOpen())
        tbAqData.open();
    check(tbAqData.fieldNames(), AqDataFieldOrder(), 96, "aqData");
    check(incidentFormFields, IncidentFormFieldOrder(), 66, "medErr");
    check(mainListFields, MainListColumns(), 12, "tbMain");
}

} // namespace tolvane
