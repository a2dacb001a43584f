#include "maintenance/core/ReferenceLists.h"
#include "data/SqlDialect.h"

#include "data/DVELM.h"
#include "data/Passwords.h"
#include "data/ServerSecurity.h"
#include "data/TextMatch.h"
#include "data/UGlobal.h"

namespace tolvane {

namespace {
const QString kSaveHint = QStringLiteral("Save changes of current record");
const QString kUndoHint = QStringLiteral("Undo changes made to current record");

// The trimmed text of a box's column, written back trimmed so that a name
// with trailing blanks is not a second entry beside the same name.
QString trimmedField(Dataset &ds, const QString &field)
{
    const QString t = ds.text(field).trimmed();
    if (t != ds.text(field))
        ds.setValue(field, t.isEmpty() ? QVariant() : QVariant(t));
    return t;
}

void requireText(Dataset &ds, const QString &field, const QString &message)
{
    if (trimmedField(ds, field).isEmpty())
        throw AppError(message);
}
} // namespace

// ---- User accounts ----

namespace {
bool storedAsSuperUser(const QVariant &security) { return security.toString().trimmed() == QLatin1String("SuperUser"); }
} // namespace

QStringList RoleChoices() { return {"Administrator", "Reviewer", "Regular"}; }

bool IsOnlySuperUser(Database &db, const Dataset &users)
{
    if (users.recNo() < 0 || users.state() == Dataset::State::Insert)
        return false;
    if (users.text("Security").trimmed() != QLatin1String("SuperUser"))
        return false;
    return SuperUserCount(db) <= 1;
}

void PrepareUserSave(TdmVELM &dm, Dataset &users, const QString &typedPassword)
{
    const QVariant hospital = users.value("HospitalNo");
    bool known = false;
    if (!hospital.isNull()) {
        Query q(dm.db(), QStringLiteral("SELECT count(*) FROM Hospital WHERE HospitalNo = :h"));
        q.bind(QStringLiteral(":h"), hospital);
        known = q.next() && q.integer(0) > 0;
    }
    // On a server whose users are its roles, a new account belongs to the
    // hospital of the user who makes it (the server lets an Administrator
    // give no other).
    const bool roles = ServerUsersAreRoles(dm.db());
    if (!known)
        users.setValue("HospitalNo", roles ? dm.CurrentHospitalNumber() : 0);

    const QString name = trimmedField(users, "UserID");
    if (!name.isEmpty() && name.compare(dm.CurrentUserName(), Qt::CaseInsensitive) == 0)
        dm.SetCurrentHospital(users.value("HospitalNo").toInt());

    if (name.isEmpty())
        throw AppError(QStringLiteral("Enter a Name for the User"));
    // The role list offers no SuperUser, so a SuperUser account that is
    // edited (its own password, say) keeps the level it is stored with; a new
    // account or another account's row can never be made SuperUser here.
    const bool keepsSuperUser = users.state() != Dataset::State::Insert && storedAsSuperUser(users.value("Security"))
                                && storedAsSuperUser(users.oldValues().value(QStringLiteral("Security")));
    if (!RoleChoices().contains(users.text("Security")) && !keepsSuperUser)
        throw AppError(QStringLiteral("Select a Role for the User"));
    // The logon trims what is typed, so the stored password is the trimmed one.
    const QString password = typedPassword.trimmed();
    if (password.isEmpty())
        throw AppError(QStringLiteral("Enter a Password for the User"));
    // The server keeps the password with the account's role: it is sent as
    // the server's verifier of it, never in clear, and nothing is stored in
    // the table.
    users.setValue("UserPassword", roles ? ServerPasswordVerifier(dm.db(), name, password) : HashPassword(password));
}

namespace {
void requireSuperUserLeft(Database &db, bool deleting)
{
    if (SuperUserCount(db) > 0)
        return;
    throw AppError(QStringLiteral("No SuperUser account would be left: another copy of Tolvane has just changed or deleted "
                                  "the other SuperUser account. This account keeps its SuperUser level, so %1.")
                       .arg(deleting ? QStringLiteral("it was not deleted") : QStringLiteral("nothing was saved")));
}
} // namespace

void CheckWrittenAccount(Database &db, const Dataset &users, const QVariantMap &before)
{
    // The table's index ignores the case of A to Z only; the logon folds
    // every letter, so the names are compared the way it compares them.
    Query q(db, QStringLiteral("SELECT count(*) FROM UserInfo WHERE %1 AND %2")
                    .arg(sql::EqualIgnoringCase(QStringLiteral("UserID"), QStringLiteral(":n")),
                         sql::SameValue(QStringLiteral("HospitalNo"), QStringLiteral(":h"))));
    q.bind(QStringLiteral(":n"), users.value("UserID"));
    q.bind(QStringLiteral(":h"), users.value("HospitalNo"));
    if (q.next() && q.integer(0) > 1)
        throw DbError(QStringLiteral("Key violation: the name %1 is another account's of the hospital when case is ignored")
                          .arg(users.text("UserID")),
                      DbErrorKind::Constraint);
    if (storedAsSuperUser(before.value(QStringLiteral("Security"))) && !storedAsSuperUser(users.value("Security")))
        requireSuperUserLeft(db, false);
}

void CheckDeletedAccount(Database &db, const QVariantMap &deleted)
{
    if (storedAsSuperUser(deleted.value(QStringLiteral("Security"))))
        requireSuperUserLeft(db, true);
}

QString OwnAccountDeleteRefusal(const TdmVELM &dm, const Dataset &users)
{
    // Names are compared as the logon compares them, so that no spelling of
    // the name one is logged on with escapes the rule.
    const QString name = users.text("UserID").trimmed();
    if (name.isEmpty() || FoldForSearch(name) != FoldForSearch(dm.CurrentUserName().trimmed()))
        return {};
    return QStringLiteral("%1 is the account you are logged on with; it cannot be deleted while you use it. "
                          "Log on with another account to delete it.")
        .arg(name);
}

HospitalChoiceList AccountHospitalChoices(TdmVELM &dm)
{
    HospitalChoiceList l;
    l.names << dm.HospitalName(0);
    l.numbers << QStringLiteral("0");
    for (int i = 0; i < dm.HospitalNumbers().size(); ++i)
        if (dm.HospitalNumbers().at(i) != QLatin1String("0")) {
            l.names << dm.HospitalNames().at(i);
            l.numbers << dm.HospitalNumbers().at(i);
        }
    return l;
}

MaintenanceDescription UserDescription(TdmVELM &dm, std::function<QString()> passwordText)
{
    MaintenanceDescription d;
    d.caption = QStringLiteral("Users");
    d.helpTopic = 2617;
    d.columns = {{"UserID", "Name"}, {"Security", "Role"}, {"HospitalNo", "Hospital"}};
    d.boxes = {EditBox::text("edtUserID", "Name :", "UserID"),
               EditBox::pickList("cboSecurity", "Role :", "Security", RoleChoices())};
    // A database server keeps several hospitals, and a SuperUser's session
    // gives an account any of them (the first Administrator of a new
    // hospital, say); every other session's new accounts belong to its own
    // hospital (PrepareUserSave), which the server enforces.
    if (ServerUsersAreRoles(dm.db()) && dm.IsSuperUser()) {
        const HospitalChoiceList hospitals = AccountHospitalChoices(dm);
        EditBox box = EditBox::pickList("cboHospital", "Hospital :", "HospitalNo", hospitals.names, hospitals.numbers);
        box.mandatory = false; // none picked: the SuperUser's own hospital
        d.boxes << box;
    }
    d.boxes << EditBox::password("edtPassword", "Password :");
    d.ignoreCtrlDelete = true;
    Database *db = &dm.db();
    d.canDelete = [db](const Dataset &ds) { return !IsOnlySuperUser(*db, ds); };
    d.deleteRefusal = [&dm](const Dataset &ds) { return OwnAccountDeleteRefusal(dm, ds); };
    d.boxEnabled = [db](const Dataset &ds, const QString &box) {
        return box != QLatin1String("cboSecurity") || !IsOnlySuperUser(*db, ds);
    };
    d.beforeSave = [&dm, passwordText = std::move(passwordText)](Dataset &ds) {
        PrepareUserSave(dm, ds, passwordText ? passwordText() : QString());
    };
    d.afterWrite = [db](Dataset &ds, const QVariantMap &before) { CheckWrittenAccount(*db, ds, before); };
    d.afterDelete = [db](const QVariantMap &deleted) { CheckDeletedAccount(*db, deleted); };
    d.rowName = QStringLiteral("user account");
    return d;
}

// ---- Reporters and nursing units ----

QStringList NursingUnitTypes()
{
    return {"Ambulatory", "Critical Care", "Emergency Medical Services", "ER", "Geriatrics",
            "Long Term Care", "Medical", "Medical/Surgical", "Obstetrics", "OR",
            "Pediatric", "Psychiatry", "Surgical", "Rehabilitation", "Other"};
}

int ListRowHospital(TdmVELM &dm, const Dataset &ds)
{
    // The file of this edition keeps one hospital, the organisation (0). A
    // database server keeps several, and its row security lets a user write
    // only his own hospital's rows: a new row belongs to the current
    // hospital, the one whose incidents list it, and a row edited keeps its
    // own.
    if (!dm.db().isServer())
        return 0;
    const QVariant own = ds.value("HospitalNo");
    if (ds.state() == Dataset::State::Insert || own.isNull())
        return dm.CurrentHospitalNumber();
    return own.toInt();
}

MaintenanceDescription ReporterDescription(TdmVELM &dm)
{
    MaintenanceDescription d;
    d.caption = QStringLiteral("Reporters");
    d.helpTopic = 2618;
    d.columns = {{"Name", "Name"}, {"Title", "Title"}, {"Site", "Site"}, {"HospitalNo", "Hospital"}};
    d.boxes = {EditBox::text("edtName", "Name :", "Name"), EditBox::text("edtTitle", "Title :", "Title"),
               EditBox::text("edtSite", "Site :", "Site")};
    d.saveHint = kSaveHint;
    d.undoHint = kUndoHint;
    d.ignoreCtrlDelete = true;
    d.rowName = QStringLiteral("reporter");
    d.beforeSave = [&dm](Dataset &ds) {
        ds.setValue("HospitalNo", ListRowHospital(dm, ds));
        requireText(ds, "Name", QStringLiteral("Enter a Name for the Reporter"));
        requireText(ds, "Title", QStringLiteral("Enter a Title for the Reporter"));
        requireText(ds, "Site", QStringLiteral("Enter a Site for the Reporter"));
    };
    return d;
}

MaintenanceDescription NurseDescription(TdmVELM &dm)
{
    MaintenanceDescription d;
    d.caption = QStringLiteral("Nursing Units");
    d.helpTopic = 2619;
    d.columns = {{"NursingUnit", "Nursing Unit"}, {"NursingUnitType", "Nursing Unit Type"}, {"HospitalNo", "Hospital"}};
    d.boxes = {EditBox::text("edtUnit", "Unit :", "NursingUnit"),
               EditBox::pickList("cboType", "Type :", "NursingUnitType", NursingUnitTypes(), {}, 15)};
    d.saveHint = kSaveHint;
    d.undoHint = kUndoHint;
    d.staysOnTop = true;
    d.rowName = QStringLiteral("nursing unit");
    d.beforeSave = [&dm](Dataset &ds) {
        ds.setValue("HospitalNo", ListRowHospital(dm, ds));
        requireText(ds, "NursingUnit", QStringLiteral("Enter a Unit for the Nursing Unit"));
        if (!NursingUnitTypes().contains(ds.text("NursingUnitType")))
            throw AppError(QStringLiteral("Select a Type for the Nursing Unit"));
    };
    return d;
}

// ---- Pick lists ----

LookupList LookupListNo(int listNo)
{
    switch (listNo) {
    case 1:
        return {"Action", "Actions", "Action :"};
    case 2:
        return {"Diagnosis", "Diagnoses", "Diagnosis :"};
    case 3:
        return {"Intervention", "Interventions", "Intervention :"};
    case 4:
        return {"MedicalService", "Medical Services", "Medical Service :"};
    default:
        throw AppError(QStringLiteral("There is no pick list number %1.").arg(listNo));
    }
}

void FilterLookupView(Dataset &view, const LookupList &list)
{
    view.setOrderBy(sql::OrderIgnoringCase(QStringLiteral("TheValue")));
    ApplyTableFilter(view, QStringLiteral("FieldName = :lookupField"), {{QStringLiteral(":lookupField"), list.fieldName}});
}

MaintenanceDescription LookupDescription(const LookupList &list)
{
    MaintenanceDescription d;
    d.caption = list.caption;
    d.helpTopic = 2620;
    d.columns = {{"TheValue", "Lookup Value"}};
    d.boxes = {EditBox::text("edtValue", list.label, "TheValue")};
    d.saveHint = kSaveHint;
    d.undoHint = kUndoHint;
    // Escape closes it as it closes every other dialog; with a value typed
    // and not saved it asks first, so a stray Escape loses nothing.
    d.escapeCloses = true;
    d.askBeforeDiscard = true;
    d.undoFadesBoxes = true;
    d.rowName = QStringLiteral("entry");
    const QString field = list.fieldName;
    d.beforeSave = [field](Dataset &ds) {
        // An empty entry would be an empty choice on the incident form.
        requireText(ds, "TheValue", QStringLiteral("Enter a Value"));
        ds.setValue("TableName", QStringLiteral("Mederr"));
        ds.setValue("FieldName", field);
    };
    d.refusalMessage = [](const Dataset &ds) { return QStringLiteral("Already have the Value ") + ds.text("TheValue"); };
    return d;
}

void ReloadReferenceLists(TdmVELM &dm)
{
    try {
        dm.tbReporter.refresh();
        dm.tbNursingUnitMap.refresh();
        dm.tbUserInfo.refresh();
        dm.LoadHospitalLists();
    } catch (const DbError &e) {
        HandleDatabaseError(e);
    }
}

} // namespace tolvane
