#pragma once
// The incidents of the list as an HL7 FHIR R4 JSON Bundle of type
// "collection": one AdverseEvent per incident, its drugs as contained
// Medication resources (generic name, AHFS class), the patient as a
// contained Patient that holds only the gender and the age as the
// submission carries it (age and unit, age category).
//
// What never goes into the file: the patient number, names and birth date,
// the reporter, and any free text in which the identifier scan finds the
// incident's own patient identity (such a text is left out and counted).
//
// The program's own vocabularies travel as codings of its own code systems
// (kFhirSystem...); the outcome letter is also mapped onto the standard
// actuality, seriousness, severity and outcome codes (FhirOutcomeMapping).

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace tolvane {

class TdmVELM;

// The code systems and extensions of this program.
extern const char *const kFhirSystemTypeOfError;  // type of incident, code "7.3"
extern const char *const kFhirSystemStage;        // stage 1-6
extern const char *const kFhirSystemOutcome;      // outcome letter A-I
extern const char *const kFhirSystemHarmGroup;    // NO ERROR, NO HARM, HARM, DEATH
extern const char *const kFhirSystemAhfsClass;    // AHFS class code
extern const char *const kFhirSystemAgeCategory;  // age category letter
extern const char *const kFhirSystemIncident;     // the incident number (identifier system)
extern const char *const kFhirExtensionStage;       // valueCodeableConcept, one per stage involved
extern const char *const kFhirExtensionDescription; // valueString, the incident's description
extern const char *const kFhirExtensionAge;         // valueAge, on the contained Patient
extern const char *const kFhirExtensionAgeCategory; // valueCoding, on the contained Patient

// What an outcome letter says in the standard codes (empty: not stated).
struct FhirOutcomeMapping {
    QString actuality;   // "actual" or "potential"
    QString seriousness; // adverse-event-seriousness code
    QString severity;    // adverse-event-severity code
    QString outcome;     // adverse-event-outcome code
};
FhirOutcomeMapping MapOutcomeLetter(const QString &letter);

// The columns of one incident that the export reads. Patient number, names
// and birth date are read only to look for them in the texts.
struct FhirIncidentRow {
    qint64 incidenceNo = 0;
    QDate eventDate;
    QString eventTime; // as stored: HHMM (or an older HMM); anything else is no time
    QDateTime createDate;
    QString nursingUnit, typeOfError, outcome; // the harm group follows from the outcome letter
    bool stages[6] = {};
    QString genericName[3], ahfs[3];
    bool nonPatient = false;
    QVariant age;
    QString unitOfAge, ageCategory, gender;
    QString description;
    // For the identity look only.
    QString patientNo, lastName, firstName;
    QDate birthDate;
};

// One AdverseEvent; *withheld counts the texts left out because they hold
// the patient's identity.
QJsonObject IncidentAdverseEvent(const FhirIncidentRow &row, int *withheld = nullptr);

struct FhirExportResult {
    qint64 incidents = 0;
    qint64 withheldTexts = 0;
    bool cancelled = false; // nothing was written
};

// Told (done, total) now and then; returning false cancels.
using FhirProgress = std::function<bool(qint64 done, qint64 total)>;

// Writes the Bundle of the list's incidents (the data module's list
// statement: hospital and search in force, in the list's order). The file
// is replaced only when complete; cancelling or a failure leaves an
// earlier file as it was. Errors raise AppError or DbError.
FhirExportResult ExportIncidentsAsFhir(TdmVELM &dm, const QString &fileName, const FhirProgress &progress = {},
                                       const QDateTime &now = QDateTime::currentDateTime());

} // namespace tolvane
