#pragma once
// The hospital's own record and the internet connection settings used for
// every exchange with the VELM web server: what the hospital dialog edits,
// how its save writes both rows and keeps the database to one hospital, and
// the two connection tests.

#include "maintenance/core/MaintenanceEditor.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace tolvane {

class TdmVELM;

QStringList BedSizeChoices();
QStringList HospitalTypeChoices();

// Connection types of ProxyInfo.ProxyType.
enum ProxyTypeChoice { kProxyDirect = 1, kProxyAutomatic = 2, kProxyManual = 3 };
// The proxy server name and port mean something only for a manual proxy.
bool ProxyBoxesEnabled(int proxyType);

// The Web ID registration page's address is the submission's
// WebIdRegistrationAddress (on the configured VELM web server).

// The single-hospital rule. While no incident belongs to a hospital other
// than 0, the database keeps one hospital, the one just saved, numbered 0;
// the others are deleted. Returns the saved hospital's number afterwards.
// Runs inside the caller's transaction.
qint64 EnforceSingleHospital(Database &db, qint64 savedHospitalNo);

// A row's pending insert or edit, kept so that it can be put back exactly
// when a write that included it was rolled back.
class PendingRow {
public:
    explicit PendingRow(const Dataset &ds);
    // Puts the row back into the state and values captured, unless it is
    // still pending.
    void restore(Dataset &ds) const;

private:
    Dataset::State m_state;
    QStringList m_names;
    QVector<QVariant> m_values;
};

class HospitalEditor {
public:
    explicit HospitalEditor(TdmVELM &dm);
    ~HospitalEditor();

    MaintenanceEditor &editor() { return *m_editor; }
    Dataset &hospital();
    Dataset &proxy();

    int proxyType() const;
    // Whether the proxy server name and port, their labels and examples are
    // enabled now: only while editing, for a manual proxy.
    bool proxyBoxesEnabled() const;

    // Uploads the connection test file (writing a pending proxy row first)
    // and returns the server's reply. Raises the client's error.
    QStringList TestWebConnection();
    // Asks the server to send the harm notification of incident "0" to the
    // hospital's e-mail address; returns what was sent and the server's
    // answer, or raises HttpError saying why it was not sent.
    QString SendTestHarmEmail();

private:
    void startEditing(Dataset &hospital);
    void undoEditing();
    void write(Dataset &hospital);
    void postProxy();

    TdmVELM &m_dm;
    std::unique_ptr<MaintenanceEditor> m_editor;
    // The connection settings from before editing began.
    int m_oldType = kProxyDirect;
    QString m_oldServer;
    QString m_oldPort;
};

MaintenanceDescription HospitalDescription();

} // namespace tolvane
