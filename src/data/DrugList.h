#pragma once
// The built-in drug list: 1324 generic names in their stored order, each with
// its AHFS class code ("N/A" has none).

#include <QString>
#include <QStringList>

namespace tolvane {

class Database;

struct TproductRecord {
    const char *genericName;
    const char *ahfsCode;
};

constexpr int kProductRecordCount = 1324;
extern const TproductRecord kProductRecords[kProductRecordCount];

// The AHFS code of the built-in drug with exactly this name (case-sensitive);
// empty when there is none.
QString ProductAhfsCode(const QString &genericName);

// The entries of a generic-name drop-down: the built-in names followed by
// every name of the Product table, sorted (a name in both is listed twice).
QStringList GenericNameChoices(Database &db);

} // namespace tolvane
