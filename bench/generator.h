#pragma once
// Fills a Tolvane database with realistic synthetic data: incidents over
// several years using every vocabulary, analyses, reporters, nursing units
// and revision rows.

#include <QString>

namespace tolvane {
class Database;

struct GeneratorOptions {
    int incidents = 100000;
    int analysesPercent = 50;  // analyses per 100 incidents
    int revisionsPerIncident = 5;
    unsigned seed = 20261216;
};

void GenerateSyntheticData(Database &db, const GeneratorOptions &options);
} // namespace tolvane
