#pragma once
// Rows as text lines, in the two modes the program writes: spreadsheet mode
// (CSV files for users) and submission mode (the file sent to VELM).

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>

namespace tolvane {

class Database;
class Dataset;
class Query;

enum class ExportMode { Spreadsheet, Submission };

using HospitalNameFn = std::function<QString(int)>;

QString FieldToText(const QVariant &value, ExportMode mode);
// One row: names and values in field order; count 0 means all fields.
QString RecordToLine(const QStringList &names, const QVector<QVariant> &values, ExportMode mode, int count,
                     const HospitalNameFn &hospitalName);
QString RecordToLine(const Dataset &ds, ExportMode mode, int count, const HospitalNameFn &hospitalName);
QString RecordToLine(const Query &q, ExportMode mode, int count, const HospitalNameFn &hospitalName);
QString HeaderLine(const QStringList &names);
QString HeaderLine(const Dataset &ds);
void DatasetToLines(Dataset &ds, QStringList &lines, ExportMode mode, int count, const HospitalNameFn &hospitalName);

// The files are UTF-8 behind a byte-order mark (by which spreadsheet
// programs know the encoding, so every name keeps its letters, whatever its
// script); each line ends in CR LF. The file is replaced atomically: a
// failed write leaves any earlier file as it was. Errors raise AppError.
void SaveLines(const QStringList &lines, const QString &fileName);
// The header line and one line per row of the view in its order, with the
// given columns in that order (none given: every field of the view).
void ExportTableAsText(Dataset &view, const QString &fileName, const HospitalNameFn &hospitalName,
                       const QStringList &columns = {});
// Incidents, a blank line, then the analyzer rows of the hospital (those with
// an incident first). The analyzer columns follow the data module's order.
void ExportIncidentsAsText(Database &db, int hospitalNo, const QStringList &aqFieldOrder, const QString &fileName,
                           const HospitalNameFn &hospitalName);
void WriteIncidentsAsText(Database &db, int hospitalNo, const QStringList &aqFieldOrder, QIODevice &out,
                          const HospitalNameFn &hospitalName);

} // namespace tolvane
