#pragma once
// The incident details report: the full record of incidents, one block per
// incident, with a choice of fifteen sections to print, and its print options
// kept in the settings file.

#include "data/DVELM.h"
#include "reports/core/ReportLayout.h"

#include <QDate>
#include <QList>
#include <array>

namespace tolvane {

class Database;

struct EventDetailsOptions {
    enum Order { ByIncidentNumber = 0, ByPatientNumber = 1, BySeverity = 2, ByNursingUnit = 3 };
    enum Direction { Ascending = 0, Descending = 1 };

    bool printAll = true;
    std::array<bool, 15> sections{}; // section n at index n - 1, as ticked
    int orderBy = ByIncidentNumber;
    int direction = Ascending;
    bool newPagePerIncident = false;
    QString title;

    // Whether section n (1..15) prints: every section under "print all".
    bool printsSection(int n) const;

    // What the incident form prints: all sections, no title, a new page per
    // incident.
    static EventDetailsOptions allSections();
};

// The section captions of the options, in order; the second caption is the
// clickable one beside the box, empty where a section has none.
struct EventDetailsSectionCaption {
    const char *box;
    const char *second;
};
extern const EventDetailsSectionCaption kEventDetailsSections[15];

// The options as the settings file holds them ("PrintType", "PrintReg1" to
// "PrintReg15", "PrintOrderBy", "PrintAscDesc", "PrintPageBreak").
EventDetailsOptions LoadEventDetailsOptions();
void SaveEventDetailsOptions(const EventDetailsOptions &options);

// All columns of the incidents of the current user's hospital that meet the
// active search condition, in the chosen order.
ListQuery EventDetailsListQuery(const TdmVELM &dm, const EventDetailsOptions &options);
// All columns of one incident of the current user's hospital; the active
// search condition does not apply.
ListQuery EventDetailsIncidentQuery(const TdmVELM &dm, int incidenceNo);

// The report: lays the incidents of a query out on pages.
class TrptEventDetails {
public:
    static const char *const kPreviewTitle; // "Tolvane Incident Details Report"
    static const char *const kReportTitle;  // "Tolvane Medication Incident Detail Report"

    TrptEventDetails(Database &db, const EventDetailsOptions &options, const QDate &printDate = QDate::currentDate());

    // Reads the query's rows and lays the report out. Raises DbError when
    // the query fails.
    ReportDocument Build(const ListQuery &query);
    // The same for a list of incident numbers, printed in the list's order
    // (incidents that do not exist are left out).
    ReportDocument BuildForIncidents(const QList<int> &incidenceNos);

    int IncidentCount() const { return m_count; }

private:
    struct Row;
    void loadReporters();
    ReportBand incidentBlock(const Row &row, qreal width) const;
    ReportBand pageHeader(const PageContext &ctx, qreal width) const;
    ReportDocument layout(const QVector<Row> &rows);
    static QVector<Row> readRows(Query &q);

    Database &m_db;
    EventDetailsOptions m_options;
    QDate m_printDate;
    int m_count = 0;
    struct Reporter {
        QString name, title, site;
    };
    QHash<qint64, Reporter> m_reporters;
};

// Lays out the details report of the given incidents with the given options
// (the benchmark's entry).
ReportDocument LayoutEventDetails(Database &db, const QList<int> &incidenceNos, const EventDetailsOptions &options);


// The age as printed: the number and " day(s)", " month(s)" or " year(s)"
// for the units D, M and Y in either case, else a blank and the unit as
// stored.
QString AgeText(const QVariant &age, const QString &unit);

// "Last, First" when both are there, else whichever is.
QString PatientNameText(const QString &lastName, const QString &firstName);

// The names of the stages set to 1 among the first five, joined by ", ".
QString StagesText(const std::array<int, 5> &stages);

} // namespace tolvane
