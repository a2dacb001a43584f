#include "TestSupport.h"

#include "data/Secrets.h"
#include "data/sharedTables.h"

namespace tolvane::test {

TempDatabase::TempDatabase(bool seeded)
{
    db.open(path(), TablePassword(), true);
    if (seeded)
        CreateBlankDatabase(db);
}

} // namespace tolvane::test
