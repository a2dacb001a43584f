/*
 * Edits the hospital row and the connection settings row as one unit, through a MaintenanceEditor
 * whose started, undone and write hooks lead back here. Starting an edit also opens the settings
 * row and remembers its values. Saving posts both rows and applies the single-hospital rule in one
 * transaction, and a failure puts both pending rows back for the user. A connection test may store
 * the settings in the middle of an edit, so undoing has to write the remembered ones back.
 */
#include "maintenance/core/HospitalRules.h"

#include "common/core/UIniFile.h"
#include "data/DVELM.h"
#include "data/UGlobal.h"
#include "exchange/core/VelmExchanges.h"

namespace tolvane {


QStringList BedSizeChoices() { return {"1-50", "51-100", "101-200", "201-300", "301-450", "451-600", ">600"}; }

QStringList HospitalTypeChoices()
{
    return {"Community Hospital",
            "Community Pharmacy",
            "Complex Chronic Care",
            "Complex Continuing Care",
            "Correctional Services",
            "Emergency Medical Service (EMS)",
            "Home",
            "Hospital",
            "Medical Office Practice",
            "Nursing Home",
            "Outpatient Clinic",
            "Rehabilitation Centre",
            "Residental Care",
            "Residential Setting - Children and Youth",
            "Residential Setting - Seniors",
            "Retail Pharmacy",
            "Specialty Hospital",
            "Teaching Hospital",
            "Other"};
}

bool ProxyBoxesEnabled(int proxyType) { return proxyType == kProxyManual; }

// Saving hospital 7 while 0 and 3 also exist, with no incident numbered above 0, deletes 0 and 3,
// turns 7 into 0 and returns 0. The delete has to come first: with the old 0 still there, two rows
// would carry that number. A single incident under a number above 0 leaves all hospitals as they
// are.
qint64 EnforceSingleHospital(Database &db, qint64 savedHospitalNo)
{
    if (scalar(db, QStringLiteral("SELECT count(*) FROM Mederr WHERE HospitalNo > 0")).toLongLong() > 0)
        return savedHospitalNo;
    // Only the hospital just saved stays, whatever number it had, so that a
    // save never deletes the values it has just written.
    Query del(db, QStringLiteral("DELETE FROM Hospital WHERE HospitalNo <> :saved"));
    del.bind(QStringLiteral(":saved"), savedHospitalNo);
    del.exec();
    if (savedHospitalNo != 0) {
        Query renumber(db, QStringLiteral("UPDATE Hospital SET HospitalNo = 0 WHERE HospitalNo = :saved"));
        renumber.bind(QStringLiteral(":saved"), savedHospitalNo);
        renumber.exec();
    }
    return 0;
}

// ---- PendingRow ----

PendingRow::PendingRow(const Dataset &ds) : m_state(ds.state()), m_names(ds.fieldNames())
{
    for (int i = 0; i < ds.fieldCount(); ++i)
        m_values << ds.value(i);
}

void PendingRow::restore(Dataset &ds) const
{
    // A row that was only being browsed when captured had nothing pending to put back.
    if (m_state != Dataset::State::Edit && m_state != Dataset::State::Insert)
        return;
    // The write failed before the dataset left its editing state, so the typed values are still in
    // it.
    if (ds.isEditing())
        return;
    // The row the dataset believes written may be gone with the rollback.
    ds.refresh();
    if (m_state == Dataset::State::Insert)
        ds.insert();
    else
        ds.edit();
    // Fields are matched by name, and one the dataset lacks is passed over. An AutoInc field is
    // left out because its number comes from the database, not from the user.
    for (int i = 0; i < m_names.size(); ++i)
        if (ds.fieldIndex(m_names.at(i)) >= 0 && ds.field(ds.fieldIndex(m_names.at(i))).type != FieldType::AutoInc)
            ds.setValue(m_names.at(i), m_values.at(i));
}

// ---- HospitalEditor ----

MaintenanceDescription HospitalDescription()
{
    MaintenanceDescription d;
    d.caption = QStringLiteral("Hospital Information");
    d.helpTopic = 1300;
    d.helpButtonTopic = 2616;
    d.offersInsert = false;
    d.offersDelete = false;
    d.saveNeedsChange = true;
    d.rowName = QStringLiteral("hospital information");
    return d;
}

HospitalEditor::HospitalEditor(TdmVELM &dm) : m_dm(dm)
{
    MaintenanceDescription d = HospitalDescription();
    if (!dm.tbProvince.isOpen())
        dm.tbProvince.open();
    // Position r in both lists comes from the same province row, so the long name shown and the
    // short name beside it belong together. Adding to one list without the other would shift the
    // pairs.
    QStringList longNames, shortNames;
    for (int r = 0; r < dm.tbProvince.recordCount(); ++r) {
        longNames << dm.tbProvince.valueAt(r, dm.tbProvince.fieldIndex("LongName")).toString();
        shortNames << dm.tbProvince.valueAt(r, dm.tbProvince.fieldIndex("ShortName")).toString();
    }
    const EditBox name = EditBox::text("edtName", "Hospital Name:", "Name");
    const EditBox province = EditBox::pickList("cboProvince", "Province:", "Province", longNames, shortNames, 13);
    const EditBox bed = EditBox::pickList("cboBedSize", "Bed Size:", "BedSize", BedSizeChoices());
    const EditBox type = EditBox::pickList("cboType", "Hospital Type:", "HospitalType", HospitalTypeChoices());
    auto optional = [](const char *n, const char *caption, const char *field, int help = 0) {
        EditBox b = EditBox::text(n, caption, field);
        b.mandatory = false;
        b.helpTopic = help;
        return b;
    };
    d.boxes = {name,
               province,
               bed,
               type,
               optional("DBEdit1", "Street:", "Address", 2615),
               optional("edtCity", "City:", "City"),
               optional("edtPostalCode", "Postal Code:", "PostalCode"),
               optional("edtCountry", "Country:", "Country"),
               optional("edtPhone", "Phone:", "Phone"),
               optional("edtFax", "Fax:", "Fax"),
               optional("edtEmail", "Email:", "Email"),
               optional("edtWeb", "Web:", "Homepage"),
               optional("edtWebId", "Web ID:", "WebId", 2615)};
    // The hooks capture this object. It owns the editor that holds them, so they do not outlive
    // it.
    d.started = [this](Dataset &h) { startEditing(h); };
    d.undone = [this](Dataset &) { undoEditing(); };
    d.write = [this](Dataset &h) { write(h); };
    if (!dm.tbProxy.isOpen())
        dm.tbProxy.open();
    m_editor = std::make_unique<MaintenanceEditor>(dm.tbHospital, std::move(d));
}

HospitalEditor::~HospitalEditor() = default;

Dataset &HospitalEditor::hospital() { return m_dm.tbHospital; }
Dataset &HospitalEditor::proxy() { return m_dm.tbProxy; }

// A closed settings table gives 0, which is none of the connection types, so the proxy boxes stay
// disabled.
int HospitalEditor::proxyType() const
{
    const Dataset &p = m_dm.tbProxy;
    return p.isOpen() ? p.value("ProxyType").toInt() : 0;
}

bool HospitalEditor::proxyBoxesEnabled() const { return m_editor->editing() && ProxyBoxesEnabled(proxyType()); }

void HospitalEditor::startEditing(Dataset &)
{
    Dataset &p = proxy();
    // The settings as stored now, which another copy may have changed since
    // the dialog read them.
    p.refresh();
    // Taken after the refresh and before the edit, these three are the settings undoEditing() goes
    // back to. A connection test during the edit does not update them.
    m_oldType = p.value("ProxyType").toInt();
    m_oldServer = p.text("ProxyServer");
    m_oldPort = p.text("ProxyPort");
    p.edit();
    if (p.state() == Dataset::State::Insert) {
        // The settings row is missing: it starts as a direct connection.
        p.setValue("ProxyType", kProxyDirect);
        p.setValue("ProxyServer", QString(""));
        p.setValue("ProxyPort", QString(""));
        // There was no stored type to remember, so an undo compares with the direct connection the
        // new row starts with.
        m_oldType = kProxyDirect;
    }
}

// Does nothing when no settings edit is pending, so callers need not check first. Errors pass to
// the caller, which decides whether to restore the row.
void HospitalEditor::postProxy()
{
    Dataset &p = proxy();
    if (!p.isEditing())
        return;
    // The settings row requires its texts; an emptied box stores "".
    for (const char *f : {"ProxyServer", "ProxyPort"})
        if (p.isNull(f))
            p.setValue(f, QString(""));
    if (p.isNull("ProxyType"))
        p.setValue("ProxyType", kProxyDirect);
    p.post();
}

// Compares three versions of the settings: those from the start of the edit (m_old...), those this
// edit last read or wrote (asRead), and those stored now. asRead must be taken before the cancel,
// which replaces the dataset's values with the stored ones.
void HospitalEditor::undoEditing()
{
    Dataset &p = proxy();
    // The settings as this editing last read or wrote them: a connection
    // test may have written them meanwhile.
    const QVariantMap asRead = p.oldValues();
    p.cancel(); // shows what is stored now
    const auto stored = [&](const char *f) { return p.value(f) == asRead.value(QString::fromLatin1(f)); };
    const bool changedElsewhere = !stored("ProxyType") || !stored("ProxyServer") || !stored("ProxyPort");
    // If the type was 3 at the start and a test stored 1, asRead and the stored value are both 1
    // and differ from 3, so 3 is written back. If 2 is stored by now, another copy set it and it
    // stays.
    const bool writtenHere = asRead.value("ProxyType").toInt() != m_oldType || asRead.value("ProxyServer").toString() != m_oldServer ||
                             asRead.value("ProxyPort").toString() != m_oldPort;
    // Put back what this copy's test wrote over; settings that another copy
    // has written since stand.
    if (p.recNo() >= 0 && writtenHere && !changedElsewhere) {
        try {
            p.edit();
            p.setValue("ProxyType", m_oldType);
            p.setValue("ProxyServer", m_oldServer);
            p.setValue("ProxyPort", m_oldPort);
            postProxy();
        } catch (const RowChangedError &) {
            // Another copy has set the connection since: its settings stand.
            p.cancel();
        } catch (const DbError &e) {
            p.cancel();
            HandleDatabaseError(e);
        }
    }
    // Show the settings as they are stored now.
    try {
        p.refresh();
    } catch (const DbError &e) {
        HandleDatabaseError(e);
    }
}

void HospitalEditor::write(Dataset &h)
{
    // The hospital's own checks come first, so that a refused hospital
    // leaves nothing written.
    if (h.beforePost)
        h.beforePost(h);
    // Both rows are captured before the first post, since a successful post ends a row's editing
    // state even if a later step fails.
    const PendingRow hospitalRow(h), proxyRow(proxy());
    try {
        // The transaction lives inside the try block, so it has been rolled back by the time the
        // handler restores the rows. Moving it outside would make restore() refresh from
        // uncommitted data.
        Transaction tx(m_dm.db());
        postProxy();
        h.post();
        // Read after the post, so that a newly inserted hospital already has its number.
        EnforceSingleHospital(m_dm.db(), h.value("HospitalNo").toLongLong());
        tx.commit();
    } catch (...) {
        proxyRow.restore(proxy());
        hospitalRow.restore(h);
        throw;
    }
    // The hospital lists and the view follow the renumbered row.
    const QString name = h.text("Name").trimmed();
    // The number may have just become 0, so the row is looked up again by its name. 0 is a real
    // hospital number, which is why -1 stands for not found; the lists are then still reloaded,
    // but no row is located.
    qint64 number = -1;
    // The save is already committed here. An error while rereading is therefore reported and not
    // thrown, or the caller would take the save for a failed one.
    try {
        Query q(m_dm.db(), QStringLiteral("SELECT HospitalNo FROM Hospital WHERE Name = :n"));
        q.bind(QStringLiteral(":n"), h.text("Name"));
        if (q.next())
            number = q.integer(0);
        m_dm.LoadHospitalLists();
        if (number >= 0) {
            m_dm.SetHospitalListEntry(name, int(number));
            m_dm.tbHospital.locate(QStringLiteral("HospitalNo"), number);
        }
        proxy().refresh();
    } catch (const DbError &e) {
        HandleDatabaseError(e);
    }
}

// The test is handed just the database, so settings typed but not yet stored have to be posted
// before it can use them. If the post fails, the pending row is put back and the test does not
// run.
QStringList HospitalEditor::TestWebConnection()
{
    if (proxy().isEditing()) {
        const PendingRow pending(proxy());
        try {
            postProxy();
        } catch (...) {
            pending.restore(proxy());
            throw;
        }
        // Further changes of the settings belong to the same editing.
        if (m_editor->editing())
            proxy().edit();
    }
    // The qualifier is needed: without it the name would mean this method, not the free function.
    return tolvane::TestWebConnection(m_dm.db());
}

QString HospitalEditor::SendTestHarmEmail() { return SendTestHarmNotification(m_dm.db(), hospital().text("Email")); }

} // namespace tolvane
