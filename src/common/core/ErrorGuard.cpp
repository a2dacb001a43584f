/*
 * Sorts the exception in flight by type and sends it to a message box or the database error
 * handler; RunGuarded is the std::function form of guarded.
 */
#include "common/core/ErrorGuard.h"

#include "data/DVELM.h"
#include "data/Database.h"
#include "data/Dataset.h"
#include "data/UGlobal.h"
#include "data/sharedTables.h"

#include <QString>

namespace tolvane {

void ReportCurrentException()
{
    try {
        // Rethrowing lets the handlers below see the type; with no exception in flight it would
        // end the program.
        throw;
    } catch (const AbortError &) {
        // Its message has been shown already.
    } catch (const DbError &e) {
        HandleDatabaseError(e);
    } catch (const AppError &e) {
        ShowError(e.message());
    } catch (const EditionError &e) {
        ShowError(e.message());
    } catch (const FieldOrderError &e) {
        ShowError(e.message());
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowError(QStringLiteral("An unexpected error occurred."));
    }
}

bool RunGuarded(const std::function<void()> &fn)
{
    return guarded(fn);
}

} // namespace tolvane
