#include "data/sharedTables.h"

#include "data/ServerSecurity.h"

#include <QRegularExpression>

#include "data/DVELM.h"
#include "data/QuickSearchIndex.h"

#include "data/Passwords.h"
#include "data/Secrets.h"
#include "data/sharedConst.h"
#include "data/SqlDialect.h"
#include "data/TextMatch.h"

#include <QDateTime>
#include <QLocale>

namespace tolvane {

// Text of the EditionError from checkEdition, used both for a client/server file and for an
// unmarked file that holds a numbered hospital.
const char *const kEditionMessage =
    "This update is for the Stand-alone version and you are using the Client/Server version.\r\n"
    "Please download and execute the Client/Server Update.\r\n"
    "The update program will now close.";

namespace {

// Only text columns carry a width. The other makers set 0, which is also what ColumnWidth answers
// for a column without one.
ColumnDef V(const QString &n, int w) { return {n, FieldType::Text, w, false}; }
ColumnDef I(const QString &n) { return {n, FieldType::Integer, 0, false}; }
ColumnDef S(const QString &n) { return {n, FieldType::SmallInt, 0, false}; }
ColumnDef B(const QString &n) { return {n, FieldType::Boolean, 0, false}; }
ColumnDef D(const QString &n) { return {n, FieldType::Date, 0, false}; }
ColumnDef DT(const QString &n) { return {n, FieldType::DateTime, 0, false}; }
// Auto-increment column; withParam marks the three whose start the caller passes.
ColumnDef A(const QString &n, bool withParam) { return {n, FieldType::AutoInc, 0, withParam}; }

// Both ends are included: "Issue", 1, 12 appends Issue1 to Issue12. The maker must take a name
// alone, so numbered text columns, which also need a width, are written as loops instead.
void addRange(QList<ColumnDef> &cols, const QString &prefix, int from, int to, ColumnDef (*make)(const QString &))
{
    for (int i = from; i <= to; ++i)
        cols << make(prefix + QString::number(i));
}

// Yields the same numbered names as addRange, but as plain text for index column lists.
void addNames(QStringList &names, const QString &prefix, int from, int to)
{
    for (int i = from; i <= to; ++i)
        names << prefix + QString::number(i);
}

// Each segment is raw SQL and may carry COLLATE NOCASE or DESC after the column name;
// CreateTableScript joins them as they are.
IndexDef idx(const QString &name, bool unique, const QStringList &segs) { return {name, unique, segs}; }

// Column order matters, because a statement may give a row's values without naming the columns. A
// column that an upgrade step adds with ALTER TABLE lands at the end of an old table, so AQ69,
// AQ70, AddComments and AdDomain stand last here too.
QList<TableDef> buildTables()
{
    QList<TableDef> t;

    { // 1. AQData
        TableDef d{"AQData", {}, {}};
        auto &c = d.columns;
        // The true flag lets the caller of CreateTableScript choose where ID starts counting.
        c << A("ID", true) << V("DateEntered", 8) << I("IncidenceNo") << V("TypeOfError", 6) << V("Outcome", 1)
          << V("Severity", 20) << V("MedicalService", 30) << V("NursingUnitType", 30);
        addRange(c, "Issue", 1, 12, B);
        // Stops at 68; AQ69 and AQ70 follow at the end of the table, where step 3.1 puts them in
        // an older file.
        addRange(c, "AQ", 1, 68, S);
        c << V("AHFS1", 10) << V("GenericName1", 50) << V("AHFS2", 10) << V("GenericName2", 50) << V("AHFS3", 10)
          << V("GenericName3", 50) << B("IssueA");
        for (int i = 1; i <= 10; ++i)
            c << V("Other" + QString::number(i), 2000);
        c << DT("DateSubmitted") << V("NursingUnit", 20) << I("HospitalNo") << S("AQ69") << S("AQ70");
        // indIncidenceNo serves finding an incident's analysis, which every
        // incident save does.
        d.indexes << idx("indId", true, {"ID"}) << idx("indDateEntered", false, {"DateEntered"})
                  << idx("indHospitalNo", false, {"HospitalNo", "DateEntered"})
                  << idx("indIncidenceNo", false, {"IncidenceNo"});
        t << d;
    }
    { // 2. Data_Source
        TableDef d{"Data_Source", {I("Source_Id"), V("Source_Description", 50)}, {}};
        d.indexes << idx("indSource_Id", true, {"Source_Id"});
        t << d;
    }
    { // 3. Hospital
        // HospitalNo counts from 1 whatever start the caller passes, because its flag is false.
        TableDef d{"Hospital",
                   {V("BedSize", 10), V("HospitalType", 30), V("Province", 2), V("WebId", 20), V("Name", 50),
                    V("Address", 50), V("City", 20), V("PostalCode", 10), V("Country", 15), V("Phone", 20),
                    V("Fax", 20), V("Email", 50), V("Homepage", 50), A("HospitalNo", false)},
                   {}};
        d.indexes << idx("indName", true, {"Name COLLATE NOCASE"});
        t << d;
    }
    { // 4. LookupTable
        TableDef d{"LookupTable", {V("TableName", 10), V("FieldName", 15), V("TheValue", 255)}, {}};
        // Uniqueness spans all three columns, so one value may appear under several fields but not
        // twice in the same field with different case.
        d.indexes << idx("indLookup", true, {"TableName", "FieldName", "TheValue COLLATE NOCASE"});
        t << d;
    }
    { // 5. Reporter
        TableDef d{"Reporter",
                   {A("ReporterID", true), V("Name", 30), V("Title", 30), V("Site", 25), I("HospitalNo")},
                   {}};
        // Two hospitals may each have a reporter of the same name. Rows without a hospital number
        // do not collide, as both engines treat NULLs in a unique index as distinct.
        d.indexes << idx("indNameHospAsc", true, {"Name COLLATE NOCASE", "HospitalNo"});
        t << d;
    }
    { // 6. Mederr
        TableDef d{"Mederr", {}, {}};
        auto &c = d.columns;
        c << A("IncidenceNo", true) << B("Non_Patient") << DT("Birthdate") << I("Age") << V("Unit_Of_Age", 1)
          << V("Gender", 1) << V("MedicalService", 30) << V("NursingUnitType", 30) << V("Diagnosis", 50)
          << I("ReporterID") << D("EventDate") << V("EventTime", 8) << V("TypeOfError", 6) << V("Severity", 20)
          << I("Data_Source") << V("Region", 2) << I("NumberOfOccurrence") << V("ErrorDescription", 7000)
          << V("Outcome", 1) << V("Intervention", 255) << B("Perpetuated") << V("ErrorPerpetuatedBy", 30)
          << V("ErrorDiscoveredBy", 8) << V("RelevantInformation", 7000) << V("Action", 255)
          << V("Comments", 7000) << V("PhysicianComments", 7000) << B("AnalyserDataEntered");
        addRange(c, "Issue", 1, 12, B);
        addRange(c, "Stage", 1, 6, S);
        for (int i = 1; i <= 3; ++i)
            c << V("GenericName" + QString::number(i), 50) << V("AHFS" + QString::number(i), 10)
              << V("AdmRoute" + QString::number(i), 20);
        c << V("AgeCategory", 10) << B("IssueA") << V("PatientNo", 20) << V("LastName", 30) << V("FirstName", 20)
          << B("Submitted") << DT("DateSubmitted") << V("ProductName1", 20) << V("Manufacturer1", 20)
          << V("NursingUnit", 20) << V("LotNumber1", 15) << V("Strength1", 20) << B("AllowSubmit")
          << B("Incomplete");
        // Products 2 and 3 have their columns side by side, while those of product 1 are spread
        // over the lines above, so the three sets do not share one order.
        for (int i = 2; i <= 3; ++i)
            c << V("ProductName" + QString::number(i), 20) << V("Manufacturer" + QString::number(i), 20)
              << V("LotNumber" + QString::number(i), 15) << V("Strength" + QString::number(i), 20);
        c << DT("CreateDate") << V("RepSite", 25) << I("AgeInDays") << I("yyyyMM") << I("HospitalNo")
          << V("AddComments", 255);
        // Adds two indexes per sort key, both led by HospitalNo so that one hospital's incidents
        // can be read in order. pair("Outcome", {"Outcome"}) gives indOutcomeAsc on (HospitalNo,
        // Outcome) and indOutcomeDesc on (HospitalNo, Outcome DESC). It writes into d, so the
        // calls must precede adding d to the list.
        auto pair = [&](const QString &base, const QStringList &asc) {
            QStringList desc;
            // DESC goes after any collation, giving "NursingUnit COLLATE NOCASE DESC", the form
            // that ServerIndexSegments can take apart.
            for (const auto &s : asc)
                desc << s + " DESC";
            // Only the ascending incident number index is unique; the other keys repeat freely.
            d.indexes << idx("ind" + base + "Asc", base == "IncidenceNo", QStringList{"HospitalNo"} + asc)
                      << idx("ind" + base + "Desc", false, QStringList{"HospitalNo"} + desc);
        };
        pair("IncidenceNo", {"IncidenceNo"});
        pair("PatientNo", {"PatientNo"});
        pair("EventDate", {"EventDate"});
        pair("GenericName1",
             {"GenericName1 COLLATE NOCASE", "GenericName2 COLLATE NOCASE", "GenericName3 COLLATE NOCASE"});
        pair("Severity", {"Severity"});
        // Written out because pair would name HospitalNo twice.
        d.indexes << idx("indHospitalNoAsc", false, {"HospitalNo"}) << idx("indHospitalNoDesc", false, {"HospitalNo DESC"});
        pair("NursingUnit", {"NursingUnit COLLATE NOCASE"});
        pair("AnalyserDataEntered", {"AnalyserDataEntered"});
        pair("Incomplete", {"Incomplete"});
        pair("Submitted", {"Submitted"});
        pair("Outcome", {"Outcome"});
        pair("yyyyMM", {"yyyyMM"});
        t << d;
    }
    { // 7. NursingUnitMap
        TableDef d{"NursingUnitMap", {V("NursingUnit", 20), V("NursingUnitType", 30), I("HospitalNo")}, {}};
        // Within one hospital a unit name, ignoring case, has a single type; another hospital may
        // map the same name differently.
        d.indexes << idx("indNursingUnit", true, {"NursingUnit COLLATE NOCASE", "HospitalNo"});
        t << d;
    }
    { // 8. Product
        TableDef d{"Product", {V("GenericName", 50)}, {}};
        d.indexes << idx("indGenericName", true, {"GenericName COLLATE NOCASE"});
        t << d;
    }
    { // 9. ProvinceState
        TableDef d{"ProvinceState", {V("Country", 50), V("ShortName", 2), V("LongName", 50)}, {}};
        d.indexes << idx("indLongName", true, {"LongName COLLATE NOCASE"});
        t << d;
    }
    { // 10. RevisionHistory
        // OldValue is the widest text column of the schema, above the 7000 of the long texts in
        // Mederr, so a former value of those fits whole.
        TableDef d{"RevisionHistory",
                   {I("IncidenceNo"), DT("ChangeDate"), V("FieldName", 20), V("UserId", 20), V("OldValue", 8000),
                    V("ChangeTable", 20)},
                   {}};
        // The three lists hold the same columns with a different one in front, one for each sort
        // order of the history.
        const QStringList user{"UserId COLLATE NOCASE", "ChangeDate", "FieldName COLLATE NOCASE"};
        const QStringList date{"ChangeDate", "UserId COLLATE NOCASE", "FieldName COLLATE NOCASE"};
        const QStringList field{"FieldName COLLATE NOCASE", "UserId COLLATE NOCASE", "ChangeDate"};
        // Takes its list by value, so the ascending list stays unchanged for the index beside it.
        auto desc = [](QStringList l) {
            for (auto &s : l)
                s += " DESC";
            return l;
        };
        d.indexes << idx("indIdAsc", false, {"IncidenceNo"}) << idx("indUserIdAsc", false, user)
                  << idx("indUserIdDesc", false, desc(user)) << idx("indChangeDateAsc", false, date)
                  << idx("indChangeDateDesc", false, desc(date)) << idx("indFieldNameAsc", false, field)
                  << idx("indFieldNameDesc", false, desc(field));
        t << d;
    }
    { // 11. UserInfo
        // The password width ends up in the name of the column's check, which
        // UpgradePasswordStorage looks for. A new kPasswordColumnWidth therefore makes existing
        // files rebuild this table at their next writable start.
        TableDef d{"UserInfo",
                   {V("UserID", 20), V("UserPassword", kPasswordColumnWidth), V("Security", 15), I("HospitalNo")},
                   {}};
        // A user id may exist once per hospital, so the id alone does not identify a row.
        d.indexes << idx("indUserID", true, {"UserID COLLATE NOCASE", "HospitalNo"});
        t << d;
    }
    { // 12. VersionInfo
        TableDef d{"VersionInfo", {V("VerKeyword", 10), V("VerValue", 10)}, {}};
        d.indexes << idx("indVerKeyword", true, {"VerKeyword"});
        t << d;
    }
    t << TableDef{"AgeCategory", {V("AgeCategory", 10), V("Description", 40)}, {}};
    t << TableDef{"SeverityOutcome", {V("Code", 7), V("Description", 175), V("Severity", 20)}, {}};
    {
        // Sequence is unique and comes from the constant tables, which makes a repeated number
        // there fail at seeding.
        TableDef d{"TypeError", {V("Code", 6), V("Description", 70), I("Sequence")}, {}};
        d.indexes << idx("indSequence", true, {"Sequence"});
        t << d;
    }
    t << TableDef{"Organization", {V("Organization", 50), V("AdDomain", 50)}, {}};
    {
        TableDef d{"TypePersonnel", {V("Code", 8), V("Description", 40), I("Sequence")}, {}};
        d.indexes << idx("indSequence", true, {"Sequence"});
        t << d;
    }
    t << TableDef{"ProxyInfo", {I("ProxyType"), V("ProxyServer", 60), V("ProxyPort", 30)}, {}};
    {
        TableDef d{"ActiveDirGroup", {A("AdGroupNo", false), V("AdGroup", 50)}, {}};
        d.indexes << idx("indAdGroupNo", true, {"AdGroupNo"}) << idx("indAdGroup", true, {"AdGroup"});
        t << d;
    }
    return t;
}

// Makes a text literal for a script: patient's becomes 'patient''s'. It is meant for values, not
// for table or column names.
QString sqlText(const QString &s)
{
    QString q = s;
    // Inner quotes are doubled before the outer ones are added; the other way round the delimiters
    // would be doubled too.
    q.replace('\'', "''");
    return '\'' + q + '\'';
}

QString sqlText(const char *s) { return sqlText(QString::fromUtf8(s)); }

// A column as the database server declares it: types that give every value
// back as the embedded file gives it to the program (dates and times as the
// same ISO texts, booleans as 0 and 1, texts whole), named by domains so
// that the data layer reads the declared type as it does on the file.
QString serverColumnSql(const ColumnDef &c, int autoIncStart)
{
    // The three tolvane_ types are domains from ServerTypesScript, which must have run before a
    // table that uses them is created.
    switch (c.type) {
    case FieldType::AutoInc:
        // BY DEFAULT, not ALWAYS, lets a row bring its own key, as imported data does. The start
        // is raised to at least 1 because an identity counter has 1 as its lowest value and
        // refuses a smaller start.
        return QStringLiteral("%1 bigint GENERATED BY DEFAULT AS IDENTITY (START WITH %2) PRIMARY KEY NOT NULL")
            .arg(c.name)
            .arg(c.autoIncParam ? qMax(1, autoIncStart) : 1);
    case FieldType::Integer:
        // SQLite integers hold up to 64 bits, so the server column needs bigint to take the same
        // values.
        return c.name + " bigint";
    case FieldType::SmallInt:
        return c.name + " smallint";
    case FieldType::Boolean:
        return c.name + " tolvane_boolean";
    case FieldType::Date:
        return c.name + " tolvane_date";
    case FieldType::DateTime:
        return c.name + " tolvane_datetime";
    case FieldType::Text:
        // For Name with 50 this gives the constraint width_Name_50, so both the column and its
        // limit can be read from the name when a text is too long.
        return QStringLiteral("%1 text CONSTRAINT width_%1_%2 CHECK (char_length(%1) <= %2)").arg(c.name).arg(c.width);
    }
    return c.name;
}

// An empty result means the table has no counter key, and the row number functions then give the
// table a separate counter.
QString autoIncColumnOf(const TableDef &t)
{
    for (const auto &c : t.columns)
        if (c.type == FieldType::AutoInc)
            return c.name;
    return {};
}

// The server's form of one index of the description, with its columns
// written as a comment, by which UpdateServerIndexes knows an index of an
// earlier form.
QString serverIndexScript(const TableDef &table, const IndexDef &index)
{
    const QString columns =
        ServerIndexSegments(index.segments, index.unique, autoIncColumnOf(table)).join(QStringLiteral(", "));
    return QStringLiteral("CREATE %1INDEX %2_%3 ON %2 (%4);\nCOMMENT ON INDEX %2_%3 IS '%4';\n")
        .arg(index.unique ? "UNIQUE " : "", table.name, index.name, columns);
}

// The default start serves the upgrade steps, which add ordinary columns. On the file the start is
// not used here; CreateTableScript sets it through sqlite_sequence.
QString columnSql(const ColumnDef &c, int autoIncStart = 1)
{
    if (sql::ServerDialect())
        return serverColumnSql(c, autoIncStart);
    switch (c.type) {
    case FieldType::AutoInc:
        // AUTOINCREMENT keeps SQLite from handing out the number of a deleted row again and makes
        // it track the last number in sqlite_sequence.
        return c.name + " INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL";
    case FieldType::Integer:
        return c.name + " INTEGER";
    case FieldType::SmallInt:
        return c.name + " SMALLINT";
    case FieldType::Boolean:
        return c.name + " BOOLEAN";
    case FieldType::Date:
        return c.name + " DATE";
    case FieldType::DateTime:
        return c.name + " DATETIME";
    case FieldType::Text:
        // The named check lets the data layer report which field is too long.
        return QStringLiteral("%1 VARCHAR(%2) CONSTRAINT width_%1_%2 CHECK (length(%1) <= %2)")
            .arg(c.name)
            .arg(c.width);
    }
    return c.name;
}

} // namespace

// Ignores case, as SQL does for column names. The pointer goes into this definition's own list and
// is valid only as long as that list is unchanged.
const ColumnDef *TableDef::column(const QString &n) const
{
    for (const auto &c : columns)
        if (c.name.compare(n, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// Gives the names in declared order, which suits a copy from one table to another with the same
// list on both sides.
QStringList TableDef::columnNames() const
{
    QStringList l;
    for (const auto &c : columns)
        l << c.name;
    return l;
}

// Built at the first call and never altered afterwards, so pointers taken from it, as by
// FindTableDef, hold for the rest of the run.
const QList<TableDef> &SchemaTables()
{
    static const QList<TableDef> tables = buildTables();
    return tables;
}

const TableDef *FindTableDef(const QString &table)
{
    for (const auto &t : SchemaTables())
        if (t.name.compare(table, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

// ColumnWidth("reporter", "name") gives 30. An unknown table, an unknown column and a column that
// is not text all give 0, so 0 means no known limit, not an empty field.
int ColumnWidth(const QString &table, const QString &column)
{
    const TableDef *t = FindTableDef(table);
    const ColumnDef *c = t ? t->column(column) : nullptr;
    return (c && c->type == FieldType::Text) ? c->width : 0;
}

QString CreateTableScript(const TableDef &table, int autoIncStart)
{
    QStringList cols;
    QString autoIncCol;
    const bool server = sql::ServerDialect();
    for (const auto &c : table.columns) {
        cols << "  " + columnSql(c, autoIncStart);
        if (c.type == FieldType::AutoInc && c.autoIncParam)
            autoIncCol = c.name;
    }
    // Last, so that a statement giving the values of every column in their
    // order still fills the table's own columns.
    if (server)
        cols.append(QStringLiteral("  ") + ServerRowNumberColumn(autoIncColumnOf(table)));
    QString s = QStringLiteral("DROP TABLE IF EXISTS %1;\nCREATE TABLE %1 (\n%2\n);\n").arg(table.name, cols.join(",\n"));
    if (server)
        s += ServerRowNumberTrigger(table.name, autoIncColumnOf(table));
    for (const auto &i : table.indexes) {
        // Index names are global in the engine; the table name keeps them apart.
        if (server) {
            s += serverIndexScript(table, i);
            continue;
        }
        s += QStringLiteral("CREATE %1INDEX %2_%3 ON %2 (%4);\n")
                 .arg(i.unique ? "UNIQUE " : "", table.name, i.name, i.segments.join(", "));
    }
    // The server's counter starts where its column says (above).
    if (!autoIncCol.isEmpty() && !server)
        s += QStringLiteral("DELETE FROM sqlite_sequence WHERE name = '%1';\n"
                            "INSERT INTO sqlite_sequence (name, seq) VALUES ('%1', %2);\n")
                 .arg(table.name)
                 .arg(qMax(0, autoIncStart - 1));
    return s;
}

// An unknown name throws instead of yielding an empty script, so a misspelt table in an upgrade
// step stops that step.
QString CreateTableScript(const QString &table, int autoIncStart)
{
    const TableDef *t = FindTableDef(table);
    if (!t)
        throw DbError(QStringLiteral("Unknown table %1").arg(table));
    return CreateTableScript(*t, autoIncStart);
}

// Writes the INSERT statements for one table, its name in any case. A table without seed rows
// gives an empty script, so the result can be appended to a creation script without a check. The
// statements do not look for existing rows; they expect an empty table.
QString SeedTableScript(const QString &table)
{
    QString s;
    const QString t = table.toLower();
    if (t == "data_source") {
        for (const auto &e : kDataSources)
            s += QStringLiteral("INSERT INTO Data_Source (Source_Id, Source_Description) VALUES (%1, %2);\n")
                     .arg(e.id)
                     .arg(sqlText(e.description));
    } else if (t == "lookuptable") {
        // All three texts are put in by one arg call, which replaces the markers in a single pass,
        // so a percent sign with a digit inside a value is not taken for a marker.
        for (const auto &e : kLookupSeeds)
            s += QStringLiteral("INSERT INTO LookupTable (TableName, FieldName, TheValue) VALUES (%1, %2, %3);\n")
                     .arg(sqlText(kLookupSeedTable), sqlText(e.fieldName), sqlText(e.value));
    } else if (t == "provincestate") {
        for (const auto &e : kProvinces)
            s += QStringLiteral("INSERT INTO ProvinceState (Country, ShortName, LongName) VALUES (%1, %2, %3);\n")
                     .arg(sqlText(kProvinceCountry), sqlText(e.shortName), sqlText(e.longName));
    } else if (t == "userinfo") {
        // The password is hashed while the script is built, so the script text carries the hash.
        // The first user belongs to hospital 0.
        s += QStringLiteral("INSERT INTO UserInfo (UserID, UserPassword, Security, HospitalNo) VALUES (%1, %2, %3, 0);\n")
                 .arg(sqlText(kFirstUserId), sqlText(HashPassword(InitialAdminPassword())), sqlText(kFirstUserSecurity));
    } else if (t == "versioninfo") {
        // This script also deletes the rows present, which keeps VersionInfo at one row.
        s += VersionSeedScript(kSchemaVersion);
    } else if (t == "agecategory") {
        for (const auto &e : kAgeCategories)
            s += QStringLiteral("INSERT INTO AgeCategory (AgeCategory, Description) VALUES (%1, %2);\n")
                     .arg(sqlText(e.category), sqlText(e.description));
    } else if (t == "severityoutcome") {
        for (const auto &e : kOutcomes)
            s += QStringLiteral("INSERT INTO SeverityOutcome (Code, Description, Severity) VALUES (%1, %2, %3);\n")
                     .arg(sqlText(e.code), sqlText(e.description), sqlText(e.severity));
    } else if (t == "typeerror") {
        // The first call fills the two lowest markers, %1 and %2, and the second then fills %3.
        for (const auto &e : kTypesOfError)
            s += QStringLiteral("INSERT INTO TypeError (Code, Description, Sequence) VALUES (%1, %2, %3);\n")
                     .arg(sqlText(e.code), sqlText(e.description))
                     .arg(e.sequence);
    } else if (t == "organization") {
        s += QStringLiteral("INSERT INTO Organization (Organization, AdDomain) VALUES (%1, %2);\n")
                 .arg(sqlText(kOrganizationPlaceholder), sqlText(kAdDomainPlaceholder));
    } else if (t == "typepersonnel") {
        for (const auto &e : kTypesOfPersonnel)
            s += QStringLiteral("INSERT INTO TypePersonnel (Code, Description, Sequence) VALUES (%1, %2, %3);\n")
                     .arg(sqlText(e.code), sqlText(e.description))
                     .arg(e.sequence);
    } else if (t == "proxyinfo") {
        s += QStringLiteral("INSERT INTO ProxyInfo (ProxyType, ProxyServer, ProxyPort) VALUES (1, '', '');\n");
    }
    return s;
}

// The start reaches every table but takes effect only for AQData, Reporter and Mederr, whose
// counters are marked for it. The script drops existing tables of these names.
QString CreateSchemaScript(int autoIncStart)
{
    QString s;
    for (const auto &t : SchemaTables())
        s += CreateTableScript(t, autoIncStart);
    return s;
}

// PostgreSQL has no built-in rowid, so a column of that name stands in for SQLite's. There an
// integer primary key is itself the rowid, hence a table with such a key gets a plain column for
// the trigger to fill, and any other table gets its own counter.
QString ServerRowNumberColumn(const QString &keyColumn)
{
    return keyColumn.isEmpty() ? QStringLiteral("rowid bigint GENERATED BY DEFAULT AS IDENTITY UNIQUE")
                               : QStringLiteral("rowid bigint UNIQUE");
}

// Sets rowid from the key before the row is stored, on insert and when an update names the key.
// The key is passed in lower case because the function looks it up in the row's JSON form, where
// the server's unquoted column names are lower case. Without a key there is nothing to copy and
// the result is empty.
QString ServerRowNumberTrigger(const QString &table, const QString &keyColumn)
{
    if (keyColumn.isEmpty())
        return {};
    return QStringLiteral("CREATE OR REPLACE TRIGGER %1_rowid BEFORE INSERT OR UPDATE OF %2 ON %1 FOR EACH ROW "
                          "EXECUTE FUNCTION tolvane_rowid('%3');\n")
        .arg(table, keyColumn, keyColumn.toLower());
}

// Translates a script written for the file into the server's dialect by text replacement. The
// first pass adds row numbers to each CREATE TABLE, the later ones change the types. Types are
// matched as whole words, so a column may not be called just Date, Integer or Boolean.
QString ServerDdl(QString script)
{
    // Each new table gets its row number (see ServerRowNumberColumn).
    static const QRegularExpression table(QStringLiteral("CREATE TABLE (IF NOT EXISTS )?(\\w+) \\((.*?)\\);"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    // Captures the name of an integer key at the start of the column list or after a comma.
    // Without one the capture is empty and the table gets its own row counter.
    static const QRegularExpression integerKey(QStringLiteral("(?:^|,)\\s*(\\w+) INTEGER PRIMARY KEY"),
                                               QRegularExpression::CaseInsensitiveOption);
    QString withRows;
    // Marks how far the script has been copied, so the text between two CREATE TABLE statements is
    // carried over unchanged.
    qsizetype at = 0;
    for (auto it = table.globalMatch(script); it.hasNext();) {
        const auto m = it.next();
        // The table body ends at the first closing bracket followed by a semicolon, so inner
        // brackets such as those of PRIMARY KEY (RecordID, TableName, RowKey) stay inside it.
        const QString key = integerKey.match(m.captured(3)).captured(1);
        withRows += script.mid(at, m.capturedStart(0) - at);
        withRows += QStringLiteral("CREATE TABLE %1%2 (%3, %4);").arg(m.captured(1), m.captured(2), m.captured(3),
                                                                      ServerRowNumberColumn(key));
        if (!key.isEmpty())
            withRows += QLatin1Char('\n') + ServerRowNumberTrigger(m.captured(2), key);
        at = m.capturedEnd(0);
    }
    // Appends what follows the last table; with no table found, this is the whole script.
    script = withRows + script.mid(at);
    static const QRegularExpression autoInc(QStringLiteral("\\bINTEGER PRIMARY KEY( AUTOINCREMENT)?\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    // A text column keeps its width as a named check, as the schema's
    // columns have it (see serverColumnSql), by which the program knows it.
    static const QRegularExpression varchar(QStringLiteral("\\b(?!AS\\b)(\\w+) VARCHAR\\((\\d+)\\)(?!\\s+CONSTRAINT\\s+width_)"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression checkedVarchar(QStringLiteral("\\bVARCHAR\\(\\d+\\)(?=\\s+CONSTRAINT\\s+width_)"),
                                                   QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression nocase(QStringLiteral("\\b(\\w+) COLLATE NOCASE\\b"), QRegularExpression::CaseInsensitiveOption);
    // Whole-word matching keeps these independent of order: DATE does not match inside DATETIME,
    // nor inside tolvane_date, where the underscore counts as part of the word.
    static const QList<QPair<QRegularExpression, QString>> types = {
        {QRegularExpression(QStringLiteral("\\bDATETIME\\b"), QRegularExpression::CaseInsensitiveOption), QStringLiteral("tolvane_datetime")},
        {QRegularExpression(QStringLiteral("\\bDATE\\b"), QRegularExpression::CaseInsensitiveOption), QStringLiteral("tolvane_date")},
        {QRegularExpression(QStringLiteral("\\bBOOLEAN\\b"), QRegularExpression::CaseInsensitiveOption), QStringLiteral("tolvane_boolean")},
        {QRegularExpression(QStringLiteral("\\bINTEGER\\b"), QRegularExpression::CaseInsensitiveOption), QStringLiteral("bigint")},
    };
    // Must precede the general INTEGER replacement in the loop, which would otherwise turn the key
    // into a plain bigint without a counter.
    script.replace(autoInc, QStringLiteral("bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"));
    // These columns already have their named width check, so only the type changes.
    script.replace(checkedVarchar, QStringLiteral("text"));
    // "UserId VARCHAR(20)" becomes "UserId text CONSTRAINT width_UserId_20 CHECK
    // (char_length(UserId) <= 20)". The pattern skips the word AS, which leaves a cast to VARCHAR
    // alone.
    script.replace(varchar, QStringLiteral("\\1 text CONSTRAINT width_\\1_\\2 CHECK (char_length(\\1) <= \\2)"));
    script.replace(nocase, QStringLiteral("lower(\\1)"));
    for (const auto &[re, type] : types)
        script.replace(re, type);
    return script;
}

QStringList ServerIndexSegments(const QStringList &segments, bool unique, const QString &keyColumn)
{
    static const QRegularExpression nocase(QStringLiteral("^(\\w+)\\s+COLLATE\\s+NOCASE(.*)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression desc(QStringLiteral("\\s+DESC$"), QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    // Each column puts NULL where the embedded engine and the statements'
    // ORDER BY put it (OrderNullsAsEmbedded), so that the index delivers
    // that order.
    auto add = [&](const QString &column) {
        out << column + (desc.match(column).hasMatch() ? QStringLiteral(" NULLS LAST") : QStringLiteral(" NULLS FIRST"));
    };
    for (const QString &seg : segments) {
        const auto m = nocase.match(seg.trimmed());
        add(m.hasMatch() ? QStringLiteral("lower(%1)%2").arg(m.captured(1), m.captured(2)) : seg.trimmed());
    }
    // The embedded engine's index ends with the row number, which orders
    // equal values; a list sorted by a column takes the row's key after it.
    if (!unique) {
        const QString key = keyColumn.isEmpty() ? QStringLiteral("rowid") : keyColumn;
        if (!segments.contains(key, Qt::CaseInsensitive))
            add(key);
    }
    return out;
}

QStringList UpdateServerIndexes(Database &db)
{
    QStringList rebuilt;
    for (const TableDef &table : SchemaTables()) {
        if (!db.tableExists(table.name))
            continue;
        for (const IndexDef &index : table.indexes) {
            const QString name = table.name + QLatin1Char('_') + index.name;
            const QString columns =
                ServerIndexSegments(index.segments, index.unique, autoIncColumnOf(table)).join(QStringLiteral(", "));
            Query q(db, QStringLiteral("SELECT obj_description(to_regclass(lower(:n)), 'pg_class')"));
            q.bind(QStringLiteral(":n"), name);
            if (q.next() && q.text(0) == columns)
                continue;
            db.execBatch(QStringLiteral("DROP INDEX IF EXISTS %1;\n").arg(name) + serverIndexScript(table, index));
            rebuilt << name;
        }
    }
    return rebuilt;
}

// Has to run before the schema, whose columns name these domains and whose triggers name
// tolvane_rowid. The domains sit in a DO block since CREATE DOMAIN has no IF NOT EXISTS. As an
// example of the counter rule, with the last number at 10 an explicit key of 25 moves the counter
// to 25 and the next row gets 26; a key of 5 leaves it alone.
QString ServerTypesScript()
{
    // (A database that has the types already, from an earlier start that
    // stopped before its tables were made, keeps them.)
    return QStringLiteral("DO $types$ BEGIN "
                          "IF to_regtype('tolvane_boolean') IS NULL THEN CREATE DOMAIN tolvane_boolean AS smallint; END IF; "
                          "IF to_regtype('tolvane_date') IS NULL THEN CREATE DOMAIN tolvane_date AS text; END IF; "
                          "IF to_regtype('tolvane_datetime') IS NULL THEN CREATE DOMAIN tolvane_datetime AS text; END IF; "
                          "END $types$;\n"
                          // A counter key given explicitly moves the counter past it, as
                          // the file's counter keys do, so that the next new row does not
                          // take a number already used.
                          "CREATE OR REPLACE FUNCTION tolvane_rowid() RETURNS trigger LANGUAGE plpgsql AS $rowid$ "
                          "DECLARE k bigint := (to_jsonb(NEW) ->> TG_ARGV[0])::bigint; "
                          "s text := pg_get_serial_sequence(quote_ident(TG_TABLE_NAME), TG_ARGV[0]); BEGIN "
                          "NEW.rowid := k; "
                          "IF s IS NOT NULL AND k > coalesce(pg_sequence_last_value(s::regclass), 0) THEN "
                          "PERFORM setval(s, k); END IF; RETURN NEW; END $rowid$;\n") +
           ServerFoldFunctionScript();
}

// Written once in the file's dialect and translated for the server. IF NOT EXISTS is needed twice
// over: it lets the script run again, and CreateMissingObjects finds the objects by that wording.
// The key of RecordLock allows one lock per incident, and the check on SubmissionLock allows a
// single row in that table.
QString CreateProgramTablesScript()
{
    const QString script = QStringLiteral(
        "CREATE TABLE IF NOT EXISTS RecordLock (IncidenceNo INTEGER PRIMARY KEY, Owner VARCHAR(100), "
        "UserId VARCHAR(20), Heartbeat DATETIME);\n"
        "CREATE TABLE IF NOT EXISTS ProgramRepairs (Name VARCHAR(60) PRIMARY KEY, Done DATETIME);\n"
        "CREATE TABLE IF NOT EXISTS SubmissionRecord (ID INTEGER PRIMARY KEY, HospitalNo INTEGER, "
        "UploadName VARCHAR(40), LocalFile VARCHAR(4096), Started DATETIME, UserId VARCHAR(20), "
        "Incidents INTEGER, Analyses INTEGER);\n"
        "CREATE TABLE IF NOT EXISTS SubmissionRecordRow (RecordID INTEGER NOT NULL, TableName VARCHAR(10) NOT NULL, "
        "RowKey INTEGER NOT NULL, PRIMARY KEY (RecordID, TableName, RowKey));\n"
        "CREATE TABLE IF NOT EXISTS SubmissionLock (ID INTEGER PRIMARY KEY CHECK (ID = 1), Owner VARCHAR(100), "
        "UserId VARCHAR(20), Since DATETIME, Heartbeat DATETIME);\n");
    return sql::ServerDialect() ? ServerDdl(script) : script;
}

// The first two functions run with their owner's rights, so a caller needs no access to UserInfo.
// tolvane_sees_all comes last because the server checks the body of an SQL function on creation
// and the functions it calls must exist by then. Its coalesce turns an unknown user's NULL level
// into false.
QString ServerCallerFunctionsScript()
{
    // Who the session's user is in the program: the UserInfo row whose name,
    // as the logon compares it, is the login role's name. A session of the
    // database's owner or of a superuser (set-up, administration) sees every
    // hospital, as does a SuperUser.
    return QStringLiteral(
        "CREATE OR REPLACE FUNCTION tolvane_caller_level() RETURNS text LANGUAGE sql STABLE SECURITY DEFINER "
        "SET search_path = public, pg_temp AS $f$ SELECT trim(Security) FROM UserInfo "
        "WHERE lower(trim(UserID)) = session_user::text LIMIT 1 $f$;\n"
        "CREATE OR REPLACE FUNCTION tolvane_caller_hospital() RETURNS integer LANGUAGE sql STABLE SECURITY DEFINER "
        "SET search_path = public, pg_temp AS $f$ SELECT HospitalNo FROM UserInfo "
        "WHERE lower(trim(UserID)) = session_user::text LIMIT 1 $f$;\n"
        "CREATE OR REPLACE FUNCTION tolvane_caller_administers() RETURNS boolean LANGUAGE sql STABLE "
        "SET search_path = public, pg_temp AS $f$ SELECT coalesce((SELECT r.rolsuper OR pg_has_role(session_user, "
        "d.datdba, 'MEMBER') FROM pg_roles r, pg_database d WHERE r.rolname = session_user "
        "AND d.datname = current_database()), false) $f$;\n"
        "CREATE OR REPLACE FUNCTION tolvane_sees_all() RETURNS boolean LANGUAGE sql STABLE "
        "SET search_path = public, pg_temp AS $f$ SELECT tolvane_caller_administers() "
        "OR coalesce(tolvane_caller_level() = 'SuperUser', false) $f$;\n");
}

namespace {
// The quick search's columns of a row joined into one text, between
// characters that no search text holds (see QuickSearchCondition).
QString quickSearchText(const QString &row)
{
    // Each column is wrapped in coalesce because one NULL would make the whole joined text NULL.
    // The prefix is "NEW." inside the trigger and empty when filling from the table.
    QStringList parts;
    for (const QString &column : kQuickSearchColumns)
        parts << QStringLiteral("coalesce(%1%2, '')").arg(row, column);
    return parts.join(QStringLiteral(" || chr(31) || "));
}

// The functions quick search and row security read: made with the quick
// search's table, and at an administrator's logon when missing, so that a
// database made by an earlier version gets them.
QString serverQuickSearchFunctionScript()
{
    return ServerCallerFunctionsScript() +
           QStringLiteral(
               // The quick search's incident numbers, read through the
               // trigram index with the rights of the table's owner; the
               // caller's hospital decides which numbers come back, so the
               // search tells a user nothing about another hospital's texts.
               // The trigram form finds the candidates (every incident
               // whose search form holds the text is among them), the
               // search form decides. A text of letters other than q,
               // digits and wildcards is its own trigram form, and there
               // the trigram form alone decides: each of its characters
               // stands in the search form too.
               "CREATE OR REPLACE FUNCTION tolvane_quick_search(pattern text) RETURNS SETOF bigint LANGUAGE plpgsql "
               "STABLE SECURITY DEFINER SET search_path = public, pg_temp SET jit = off ROWS 1000 AS $qs$ "
               "DECLARE h integer := tolvane_caller_hospital(); every boolean := tolvane_sees_all(); "
               "form text := tolvane_trigram_form(pattern); own boolean := form = pattern AND position('q' in pattern) = 0; "
               "BEGIN RETURN QUERY SELECT q.IncidenceNo FROM MederrQuickSearch q "
               "WHERE q.Trigrams LIKE form ESCAPE '' AND (own OR q.Folded LIKE pattern ESCAPE '') "
               "AND (every OR q.HospitalNo = h); END $qs$;\n");
}

QString serverQuickSearchScript()
{
    // The search form of every incident's joined columns, kept by a trigger
    // as incidents are written (by any client) with the incident's hospital
    // and the trigram form, and read through a trigram index over that
    // form; the current search form function comes with it, and the table
    // is filled from the incidents that are there when it is made. The
    // trigram index only sees letters and digits (in the database's C
    // character type, ASCII ones): every other character of the search form
    // is a q in the trigram form, so that "o'b" or "pump rate" make
    // trigrams of their own instead of single letters found in nearly every
    // incident. A table of an earlier form (search form alone, indexed
    // itself) gets the two columns, filled, and loses its former index.
    return ServerFoldFunctionScript() +
           QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm;\n"
                          "CREATE OR REPLACE FUNCTION tolvane_trigram_form(t text) RETURNS text LANGUAGE sql IMMUTABLE "
                          "PARALLEL SAFE AS $tf$ SELECT regexp_replace(t, '[^a-z0-9\\x1f%_]', 'q', 'g') $tf$;\n"
                          "CREATE TABLE IF NOT EXISTS MederrQuickSearch (IncidenceNo bigint PRIMARY KEY, "
                          "Folded text NOT NULL, HospitalNo bigint, Trigrams text);\n"
                          "ALTER TABLE MederrQuickSearch ADD COLUMN IF NOT EXISTS HospitalNo bigint, "
                          "ADD COLUMN IF NOT EXISTS Trigrams text;\n"
                          "DROP INDEX IF EXISTS MederrQuickSearch_indFolded;\n"
                          "CREATE OR REPLACE FUNCTION tolvane_quick_search_row() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER "
                          "SET search_path = public, pg_temp AS $qs$ DECLARE f text; BEGIN "
                          "IF TG_OP = 'DELETE' OR (TG_OP = 'UPDATE' AND OLD.IncidenceNo IS DISTINCT FROM NEW.IncidenceNo) THEN "
                          "DELETE FROM MederrQuickSearch WHERE IncidenceNo = OLD.IncidenceNo; END IF; "
                          "IF TG_OP <> 'DELETE' THEN f := tolvane_fold(%1); "
                          "INSERT INTO MederrQuickSearch (IncidenceNo, Folded, HospitalNo, Trigrams) "
                          "VALUES (NEW.IncidenceNo, f, NEW.HospitalNo, tolvane_trigram_form(f)) "
                          "ON CONFLICT (IncidenceNo) DO UPDATE SET Folded = EXCLUDED.Folded, HospitalNo = EXCLUDED.HospitalNo, "
                          "Trigrams = EXCLUDED.Trigrams; END IF; "
                          "RETURN NULL; END $qs$;\n"
                          "CREATE OR REPLACE TRIGGER Mederr_quick_search AFTER INSERT OR UPDATE OR DELETE ON Mederr "
                          "FOR EACH ROW EXECUTE FUNCTION tolvane_quick_search_row();\n"
                          "INSERT INTO MederrQuickSearch (IncidenceNo, Folded, HospitalNo, Trigrams) "
                          "SELECT IncidenceNo, f, HospitalNo, tolvane_trigram_form(f) FROM "
                          "(SELECT m.IncidenceNo, m.HospitalNo, tolvane_fold(%2) AS f FROM Mederr m WHERE NOT EXISTS "
                          "(SELECT 1 FROM MederrQuickSearch q WHERE q.IncidenceNo = m.IncidenceNo AND q.Trigrams IS NOT NULL)) AS n "
                          "ON CONFLICT (IncidenceNo) DO UPDATE SET Folded = EXCLUDED.Folded, HospitalNo = EXCLUDED.HospitalNo, "
                          "Trigrams = EXCLUDED.Trigrams;\n"
                          "CREATE INDEX IF NOT EXISTS MederrQuickSearch_indTrigrams ON MederrQuickSearch USING gin "
                          "(Trigrams gin_trgm_ops);\n")
               .arg(quickSearchText(QStringLiteral("NEW.")), quickSearchText(QStringLiteral("m."))) +
           serverQuickSearchFunctionScript();
}
} // namespace

// Builds the index script for statistics, descriptions and pending submissions.
// AQData_indIncidenceNo bears the name that CreateTableScript gives the same index, so a newly
// made database already has it and the statement does nothing there.
QString CreateProgramIndexesScript()
{
    // With Stage1 to Stage6 added this is an index of 11 columns. A query that reads only these
    // can be answered from the index without visiting the long incident rows.
    QStringList stats{QStringLiteral("yyyyMM"), QStringLiteral("TypeOfError"), QStringLiteral("Outcome"),
                      QStringLiteral("Severity"), QStringLiteral("NursingUnitType")};
    addNames(stats, QStringLiteral("Stage"), 1, 6);
    // Grows to 5 + 12 + 1 + 62 + 2 = 82 columns, far beyond the server's limit of 32, so only the
    // file gets this index.
    QStringList answers{QStringLiteral("DateEntered"), QStringLiteral("Severity"), QStringLiteral("AHFS1"),
                        QStringLiteral("AHFS2"), QStringLiteral("AHFS3")};
    addNames(answers, QStringLiteral("Issue"), 1, 12);
    answers << QStringLiteral("IssueA");
    // Stops at 62: AQ63 to AQ68 are not covered, so a query that reads one of them has to fetch
    // the table row as well.
    addNames(answers, QStringLiteral("AQ"), 1, 62);
    answers << QStringLiteral("AQ69") << QStringLiteral("AQ70");
    if (sql::ServerDialect()) {
        // The server's planner reads the statistics from the table and its
        // indexes as it sees fit (an index holds at most 32 columns there).
        return QStringLiteral("CREATE INDEX IF NOT EXISTS AQData_indIncidenceNo ON AQData (IncidenceNo);\n"
                              "CREATE INDEX IF NOT EXISTS %1 ON Mederr (%2);\n"
                              "CREATE INDEX IF NOT EXISTS %3 ON Mederr "
                              "(EventDate, Outcome, Severity, GenericName1, GenericName2, GenericName3, HospitalNo);\n"
                              "CREATE INDEX IF NOT EXISTS %4 ON Mederr (AllowSubmit, Incomplete, HospitalNo, Submitted);\n"
                              "CREATE INDEX IF NOT EXISTS AQData_indPending ON AQData (IncidenceNo, DateSubmitted, HospitalNo);\n")
                   .arg(QLatin1String(kMederrStatisticsIndex), stats.join(QStringLiteral(", ")),
                        QLatin1String(kMederrDescriptionsIndex), QLatin1String(kMederrPendingIndex)) +
               serverQuickSearchScript();
    }
    return QStringLiteral("CREATE INDEX IF NOT EXISTS AQData_indIncidenceNo ON AQData (IncidenceNo);\n"
                          "CREATE INDEX IF NOT EXISTS %1 ON Mederr (%2);\n"
                          "CREATE INDEX IF NOT EXISTS %3 ON AQData (%4);\n"
                          "CREATE INDEX IF NOT EXISTS %5 ON Mederr "
                          "(EventDate, Outcome, Severity, GenericName1, GenericName2, GenericName3, HospitalNo);\n"
                          "CREATE INDEX IF NOT EXISTS %6 ON Mederr (AllowSubmit, Incomplete, HospitalNo, Submitted);\n"
                          "CREATE INDEX IF NOT EXISTS AQData_indPending ON AQData (IncidenceNo, DateSubmitted, HospitalNo);\n")
        .arg(QLatin1String(kMederrStatisticsIndex), stats.join(QStringLiteral(", ")),
             QLatin1String(kAQDataStatisticsIndex), answers.join(QStringLiteral(", ")),
             QLatin1String(kMederrDescriptionsIndex), QLatin1String(kMederrPendingIndex));
}

// Looks up each table, index or trigger that the script creates with IF NOT EXISTS and runs the
// whole script if one is absent. Every statement must therefore bear being repeated. When all are
// present nothing is written, which keeps an ordinary start free of write locks.
void CreateMissingObjects(Database &db, const QString &script)
{
    // Functions, extensions and CREATE OR REPLACE statements do not match, so a change to one of
    // those alone does not cause the script to run.
    static const QRegularExpression created(
        QStringLiteral("CREATE\\s+(?:UNIQUE\\s+)?(TABLE|INDEX|TRIGGER)\\s+IF\\s+NOT\\s+EXISTS\\s+(\\w+)"),
        QRegularExpression::CaseInsensitiveOption);
    bool missing = false;
    // Stops at the first absent object, since one is enough to decide.
    for (auto it = created.globalMatch(script); it.hasNext() && !missing;) {
        const QRegularExpressionMatch m = it.next();
        missing = !db.schemaObjectExists(m.captured(1).toLower(), m.captured(2));
    }
    if (missing)
        db.execBatch(script);
}

// An index can be absent from a file opened read-only, because the upgrade returns before it
// creates indexes there.
bool ProgramIndexAvailable(Database &db, const QString &indexName)
{
    return db.schemaObjectExists(QStringLiteral("index"), indexName);
}

// The tables named here must exist and be empty. Those left out, such as Hospital, Reporter and
// Mederr, begin without rows.
QString SeedScript()
{
    QString s;
    for (const char *t : {"Data_Source", "LookupTable", "ProvinceState", "UserInfo", "VersionInfo", "AgeCategory",
                          "SeverityOutcome", "TypeError", "Organization", "TypePersonnel", "ProxyInfo"})
        s += SeedTableScript(QString::fromLatin1(t));
    return s;
}

// Trailing zeros disappear in this format: 3.06 stays "3.06", while 3.10 is written as "3.1" and
// reads back as the same number.
QString VersionText(double version)
{
    // Always with a point, whatever the regional settings, so that a database
    // reads the same on every workstation.
    return QLocale::c().toString(version, 'g', 6);
}

// Removes all rows before inserting one. ReadSchemaVersion and checkEdition depend on that, as
// they take the first row without asking for a keyword.
QString VersionSeedScript(double version)
{
    return QStringLiteral("Delete FROM VersionInfo;\nINSERT INTO VersionInfo (VerKeyword, VerValue) VALUES (%1, %2);\n")
        .arg(sqlText(kEditionKeyword), sqlText(VersionText(version)));
}

// A missing table, a missing row, NULL and unreadable text all count as the current version, so
// such a database goes through no upgrade step.
double ReadSchemaVersion(Database &db)
{
    try {
        Query q(db, QStringLiteral(" SELECT VerValue FROM VersionInfo "));
        if (!q.next() || q.isNull(0))
            return kSchemaVersion;
        QString v = q.text(0).trimmed();
        // A version stored under regional settings with a decimal comma is accepted: "3,08" reads
        // as 3.08.
        v.replace(',', '.');
        bool ok = false;
        const double d = QLocale::c().toDouble(v, &ok);
        return ok ? d : kSchemaVersion;
    } catch (const DbError &) {
        return kSchemaVersion;
    }
}

namespace {

// Decides from the keyword and the hospitals whether this program may open the database, and
// throws EditionError if not. It only reads, so a refused database stays as it was.
void checkEdition(Database &db)
{
    QString keyword;
    {
        Query q(db, QStringLiteral(" SELECT VerKeyword FROM VersionInfo "));
        if (q.next())
            keyword = q.text(0);
    }
    // A server database is this program's client/server edition: it may hold
    // several hospitals, and set-up marks it with the client/server keyword.
    if (db.isServer())
        return;
    if (keyword == QLatin1String(kClientServerKeyword))
        throw EditionError(QString::fromLatin1(kEditionMessage));
    // A file with another keyword, or none, is still accepted if it has no hospital numbered other
    // than 0.
    if (keyword != QLatin1String(kEditionKeyword)) {
        Query q(db, QStringLiteral(" SELECT * FROM Hospital  WHERE HospitalNo<>0 "));
        if (q.next())
            throw EditionError(QString::fromLatin1(kEditionMessage));
    }
}

// Runs one upgrade step in its own transaction and records its version.
void step(Database &db, double version, const std::function<void()> &body)
{
    // The body's changes and the new version number are committed together. An exception from the
    // body skips both the version and the commit, so the step is due again at the next start.
    Transaction tx(db);
    body();
    db.execBatch(VersionSeedScript(version));
    tx.commit();
}

// The hooks are optional; a caller that holds no tables open can leave them unset.
void closeTable(const UpgradeHooks &h, const QString &t)
{
    if (h.closeTable)
        h.closeTable(t);
}

void openTable(const UpgradeHooks &h, const QString &t)
{
    if (h.openTable)
        h.openTable(t);
}

// Replaces the whole table with the current constants, so rows added or edited by hand are lost.
// It suits only the fixed code lists.
void recreateAndSeed(Database &db, const UpgradeHooks &h, const QString &table)
{
    // Whoever holds the table open must let go before it is dropped and may take it again once it
    // is filled.
    closeTable(h, table);
    db.execBatch(CreateTableScript(table) + SeedTableScript(table));
    openTable(h, table);
}

// Uses the schema's definition, so the new column gets the same named width check as in a new
// database. Existing rows hold NULL in it.
void addColumnIfMissing(Database &db, const QString &table, const ColumnDef &col)
{
    if (!db.columnExists(table, col.name))
        db.execBatch(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(table, columnSql(col)));
}

// The confusing-name issue (IssueA) is counted from the analyses, but
// analyses saved by earlier editions never received the incident's value:
// theirs is empty (NULL, or the "no" every new analysis starts with). Each
// analysis that belongs to an incident takes the incident's value where its
// own is empty; one already set is left alone, and an analysis dissociated
// from its incident has nothing to take it from. Later saves of the incident
// or the analysis keep the copy current, so this runs once per database
// (ProgramRepairs remembers it): reading every analysis at every start
// would cost a large database a noticeable part of its start-up.
void fillAnalysisConfusingNameIssue(Database &db)
{
    // This text is the key in ProgramRepairs. Changing it would make the repair run once more on
    // every database.
    const QString name = QStringLiteral("AQData.IssueA from Mederr");
    const auto done = [&] {
        return scalar(db, QStringLiteral("SELECT count(*) FROM ProgramRepairs WHERE Name = :n"), {{QStringLiteral(":n"), name}})
                   .toInt() > 0;
    };
    // Checked first without a transaction, so that an ordinary start writes nothing. The check is
    // repeated inside the transaction because another workstation may have finished the repair in
    // between.
    if (done())
        return;
    Transaction tx(db);
    if (done())
        return;
    // An analysis with 0 whose incident has 1 becomes 1; one with NULL takes the incident's value,
    // or 0 if that is NULL too. Where both hold 0 the row is not touched, which keeps the number
    // of writes small.
    db.execBatch(QStringLiteral(
        "UPDATE AQData SET IssueA = (SELECT coalesce(m.IssueA, 0) FROM Mederr m WHERE m.IncidenceNo = AQData.IncidenceNo) "
        "WHERE IncidenceNo IS NOT NULL AND coalesce(IssueA, 0) = 0 AND EXISTS (SELECT 1 FROM Mederr m "
        "WHERE m.IncidenceNo = AQData.IncidenceNo AND (m.IssueA = 1 OR AQData.IssueA IS NULL));\n"));
    // Recorded in the same transaction as the update, so the repair cannot be marked as done
    // without its changes.
    Query record(db, QStringLiteral("INSERT INTO ProgramRepairs (Name, Done) VALUES (:n, :done)"));
    record.bind(QStringLiteral(":n"), name);
    record.bind(QStringLiteral(":done"), QDateTime::currentDateTimeUtc());
    record.exec();
    tx.commit();
}

} // namespace

// Brings a database up to date when it is opened. A file passes through each step newer than its
// stored version, then receives missing objects, hashed passwords and the analysis repair. A
// server database skips the steps. The table hooks are called in both cases, for the same four
// tables.
void CheckEditionAndUpgrade(Database &db, const UpgradeHooks &hooks)
{
    // Comes first so that a database of the wrong edition is refused before anything is changed.
    checkEdition(db);
    if (db.isServer()) {
        // A server database is made at the current edition with hashed
        // passwords; only the program's own tables and indexes may be new. Analyses
        // brought in from an earlier edition's data get the incident's
        // confusing-name issue as on the file.
        // Only a session that may change the schema does so (a user's
        // session finds them made by the set-up).
        if (!db.isReadOnly() && ServerSessionAdministers(db)) {
            // The program tables are needed before the repair below, which reads and writes
            // ProgramRepairs.
            CreateMissingObjects(db, CreateProgramTablesScript());
            CreateMissingObjects(db, CreateProgramIndexesScript());
            if (db.tableExists(QStringLiteral("MederrQuickSearch"))) {
                // CreateMissingObjects does not notice absent functions, so the search function is
                // looked up by its signature; the server returns NULL if there is none.
                Query missing(db, QStringLiteral("SELECT to_regprocedure('tolvane_quick_search(text)') IS NULL"));
                if (missing.next() && missing.integer(0) != 0)
                    db.execBatch(serverQuickSearchFunctionScript());
            }
            fillAnalysisConfusingNameIssue(db);
        }
        for (const char *t : {"ProxyInfo", "AQData", "ActiveDirGroup", "Organization"})
            openTable(hooks, QString::fromLatin1(t));
        return;
    }

    // The margin absorbs rounding of decimal fractions. A stored 3.07 becomes 3.071, which skips
    // step 3.07 but is still below 3.08.
    const double v = ReadSchemaVersion(db) + 0.001;
    const TableDef *mederr = FindTableDef("Mederr");
    const TableDef *aq = FindTableDef("AQData");
    const TableDef *org = FindTableDef("Organization");

    // The version is read once and not updated between steps, so a file at 3.05 runs this step and
    // every later one in turn. New steps belong at the end, with a higher number.
    if (v < 3.06) {
        step(db, 3.06, [&] {
            bool hasOrganization = true;
            try {
                // Tries the table itself and takes a database error as a sign that it is absent.
                // An existing table keeps its rows; only a new one is seeded.
                Query probe(db, QStringLiteral(" SELECT * FROM Organization "));
                probe.exec();
            } catch (const DbError &) {
                hasOrganization = false;
            }
            if (!hasOrganization)
                db.execBatch(CreateTableScript("Organization") + SeedTableScript("Organization"));
            recreateAndSeed(db, hooks, "TypeError");
            recreateAndSeed(db, hooks, "TypePersonnel");
            try {
                addColumnIfMissing(db, "Mederr", *mederr->column("AddComments"));
            } catch (const DbError &) {
                // The column may already exist under another spelling.
            }
            db.execBatch(CreateTableScript("ProxyInfo") + SeedTableScript("ProxyInfo"));
        });
    }
    // Opened after the step that creates the table, and for every version, since callers expect it
    // open even when no step ran. The later openTable calls follow the same rule.
    openTable(hooks, "ProxyInfo");

    if (v < 3.07) {
        step(db, 3.07, [&] {
            recreateAndSeed(db, hooks, "SeverityOutcome");
            // In the current personnel list 1.14 is the patient and 1.10 the patient care giver.
            // This change may run only once, as a 1.10 entered later means the care giver; the
            // recorded version sees to that. The severities take the spelling of kHarmGroups.
            db.execBatch(QStringLiteral(
                "UPDATE Mederr SET ErrorDiscoveredBy = '1.14' WHERE ErrorDiscoveredBy = '1.10';\n"
                "UPDATE Mederr SET Severity = 'NO HARM' WHERE Severity = 'ERROR, NO HARM';\n"
                "UPDATE Mederr SET Severity = 'HARM' WHERE Severity = 'ERROR, HARM';\n"
                "UPDATE Mederr SET Severity = 'DEATH' WHERE Severity = 'ERROR, DEATH';\n"));
        });
    }

    if (v < 3.08) {
        step(db, 3.08, [&] {
            recreateAndSeed(db, hooks, "TypeError");
            // Codes 2.1 and 2.2 are no longer in the list, so rows that use them move to 2,
            // "Incorrect Dose", in both incidents and analyses.
            db.execBatch(QStringLiteral(
                "UPDATE AQData SET TypeOfError = '2' WHERE TypeOfError = '2.1' OR TypeOfError = '2.2';\n"
                "UPDATE Mederr SET TypeOfError = '2' WHERE TypeOfError = '2.1' OR TypeOfError = '2.2';\n"));
        });
    }

    if (v < 3.09) {
        step(db, 3.09, [&] {
            // Hospitals are renumbered only if no incident refers to a number above 0, because the
            // step does not adjust such references.
            Query other(db, QStringLiteral(" SELECT * FROM Mederr  WHERE HospitalNo>0 "));
            if (!other.next()) {
                db.execBatch(QStringLiteral("DELETE FROM Hospital WHERE HospitalNo > 1;"));
                const qint64 n = scalar(db, QStringLiteral("SELECT count(*) FROM Hospital")).toLongLong();
                // With hospitals 0, 1 and 2, number 2 has just been deleted and two rows remain,
                // so 1 goes as well. With only hospital 1, the count is 1 and that row is
                // renumbered to 0.
                if (n == 2)
                    db.execBatch(QStringLiteral("DELETE FROM Hospital WHERE HospitalNo = 1;"));
                else
                    db.execBatch(QStringLiteral("UPDATE Hospital SET HospitalNo = 0;"));
            }
        });
    }

    if (v < 3.1) {
        step(db, 3.1, [&] {
            // The definitions come from the schema list, so an upgraded file gets the same
            // SMALLINT columns as a new one.
            db.execBatch(QStringLiteral("ALTER TABLE AQData ADD COLUMN %1;").arg(columnSql(*aq->column("AQ69"))));
            db.execBatch(QStringLiteral("ALTER TABLE AQData ADD COLUMN %1;").arg(columnSql(*aq->column("AQ70"))));
        });
    }
    openTable(hooks, "AQData");

    if (v < 3.11) {
        step(db, 3.11, [&] {
            // Released before its definition changes; it is opened again after the step, whether
            // or not the step ran.
            closeTable(hooks, "Organization");
            // A table that step 3.06 created already has the column; adding
            // it again is skipped.
            addColumnIfMissing(db, "Organization", *org->column("AdDomain"));
            db.execBatch(CreateTableScript("ActiveDirGroup"));
            // The columns added in step 3.1 start as NULL, and one NULL makes the sum below NULL.
            // Without this no older analysis could match the deletion.
            db.execBatch(QStringLiteral("UPDATE AQData SET AQ69 = 0 WHERE AQ69 IS NULL;\n"
                                        "UPDATE AQData SET AQ70 = 0 WHERE AQ70 IS NULL;\n"));
            QStringList terms;
            for (int i = 1; i <= 70; ++i)
                terms << QStringLiteral("AQ%1").arg(i);
            // Removes analyses whose 70 answers add up to 0. A row with NULL in one of AQ1 to AQ68
            // has a NULL sum, does not match, and is kept.
            db.execBatch(QStringLiteral("DELETE FROM AQData WHERE %1 = 0;").arg(terms.join(" + ")));
        });
    }
    openTable(hooks, "ActiveDirGroup");
    openTable(hooks, "Organization");

    // Changes no data; it only raises the recorded version.
    if (v < 3.12)
        step(db, 3.12, [] {});

    // Databases made before this program's own indexes get them now (a
    // one-time cost of a few seconds on a large database).
    if (db.isReadOnly())
        return;
    CreateMissingObjects(db, CreateProgramIndexesScript());
    // Databases of earlier releases get the quick search's change log.
    EnsureSearchChangeLog(db);
    // Must precede the repair at the end, which needs ProgramRepairs.
    CreateMissingObjects(db, CreateProgramTablesScript());
    UpgradePasswordStorage(db);
    fillAnalysisConfusingNameIssue(db);
}

namespace {
// Reads the CREATE TABLE text that SQLite stores and looks for the check name with the wanted
// width. It works on the file only, as sqlite_master does not exist on the server.
bool passwordColumnCurrent(Database &db)
{
    const QString ddl = scalar(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE type='table' AND name='UserInfo'"))
                            .toString();
    return ddl.contains(QStringLiteral("width_UserPassword_%1").arg(kPasswordColumnWidth));
}

// Stops at the first password not yet hashed. A table without users counts as hashed, so there is
// nothing to do for it.
bool allPasswordsHashed(Database &db)
{
    Query q(db, QStringLiteral("SELECT UserPassword FROM UserInfo"));
    while (q.next())
        if (!IsHashedPassword(q.text(0)))
            return false;
    return true;
}
} // namespace

void UpgradePasswordStorage(Database &db)
{
    // Nothing to do on a database already upgraded: no write, so the start
    // of the program does not wait for anything a write waits for.
    if (passwordColumnCurrent(db) && allPasswordsHashed(db))
        return;
    // The rebuild and the hashing share one transaction, so users are never left between the old
    // table and the new one.
    Transaction tx(db);
    // Older databases kept the password column at 20 characters; the hashed
    // form needs more, so the table is rebuilt with the current definition.
    const QString ddl = scalar(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE type='table' AND name='UserInfo'"))
                            .toString();
    const QString wanted = QStringLiteral("width_UserPassword_%1").arg(kPasswordColumnWidth);
    // A column that is already wide enough skips the rebuild, and only the remaining unhashed
    // passwords are converted.
    if (!ddl.contains(wanted)) {
        const TableDef *u = FindTableDef("UserInfo");
        const QString cols = u->columnNames().join(", ");
        // The old table is renamed, not dropped, so its rows can be copied. Its indexes move along
        // with it and keep their names.
        db.execBatch(QStringLiteral("ALTER TABLE UserInfo RENAME TO UserInfo_old;"));
        // Old index names would clash with the new table's.
        Query idx(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='UserInfo_old' AND sql IS NOT NULL"));
        // SQLite's automatic indexes have no SQL text and cannot be dropped by name, which is why
        // the query leaves them out. The others are collected here and dropped after the loop.
        QStringList oldIndexes;
        while (idx.next())
            oldIndexes << idx.text(0);
        // A double quote within an index name is doubled so that the quoted name stays whole.
        for (const auto &n : oldIndexes)
            db.execBatch(QStringLiteral("DROP INDEX \"%1\";").arg(QString(n).replace('"', "\"\"")));
        // Creates the table under its proper name together with its unique index, so the copy that
        // follows must satisfy that index.
        db.execBatch(CreateTableScript(*u));
        // The same column list stands on both sides, so values go by name even if the old table
        // had another column order.
        db.execBatch(QStringLiteral("INSERT INTO UserInfo (%1) SELECT %1 FROM UserInfo_old; DROP TABLE UserInfo_old;").arg(cols));
    }
    // Rows to convert are gathered first and the query ends with its block, so no read of UserInfo
    // is still open when the updates begin.
    QList<QPair<qint64, QString>> clear;
    {
        Query q(db, QStringLiteral("SELECT rowid, UserPassword FROM UserInfo"));
        while (q.next()) {
            const QString pw = q.text(1);
            if (!IsHashedPassword(pw))
                clear << qMakePair(q.integer(0), pw);
        }
    }
    for (const auto &[rowid, pw] : clear) {
        // Addressed by rowid because a user id may occur in more than one hospital.
        Query u(db, QStringLiteral("UPDATE UserInfo SET UserPassword = :p WHERE rowid = :r"));
        // Surrounding blanks are removed before hashing, so they do not become part of the
        // password.
        u.bind(":p", HashPassword(pw.trimmed()));
        u.bind(":r", rowid);
        u.exec();
    }
    tx.commit();
}

// Builds a complete new database in one transaction, so a failure part way does not commit half a
// schema. The schema script takes its dialect from sql::ServerDialect(), not from db, so the two
// must agree when this is called.
void CreateBlankDatabase(Database &db)
{
    Transaction tx(db);
    // The domains and the row number function have to exist before the first table uses them.
    if (db.isServer())
        db.execBatch(ServerTypesScript());
    // Any tables of these names are dropped here, with their rows.
    db.execBatch(CreateSchemaScript(1));
    db.execBatch(SeedScript());
    // Only the file needs this change log; on the server a trigger keeps the quick search's table
    // current.
    if (!db.isServer())
        EnsureSearchChangeLog(db);
    db.execBatch(CreateProgramTablesScript());
    // Comes after the schema because its indexes, and on the server the quick search trigger,
    // refer to Mederr and AQData.
    db.execBatch(CreateProgramIndexesScript());
    tx.commit();
}

} // namespace tolvane
