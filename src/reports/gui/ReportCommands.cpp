/*
 * Runs the report commands from the options to the closed preview. Each Print function supplies a
 * build function and a title to RunReport, which builds the document under the wait cursor, turns
 * failures into messages and hands a finished document to ShowReportPreview. Database access and
 * report objects live inside the build function, so they are finished with before the preview
 * opens.
 */
#include "reports/gui/ReportCommands.h"

#include "data/DVELM.h"
#include "data/Database.h"
#include "data/Dataset.h"
#include "data/UGlobal.h"
#include "reports/core/REventDetails.h"
#include "reports/core/repBlank.h"
#include "reports/gui/FReportPreview.h"
#include "reports/gui/FUserDefined.h"

#include <QApplication>
#include <optional>

namespace tolvane {

void ShowReportPreview(const ReportDocument &doc, const QString &previewTitle, QWidget *parent,
                       PrinterSetup *printerSetup)
{
    TfrmReportPreview preview(doc, previewTitle, parent);
    preview.setPrinterSetup(printerSetup);
    preview.setWindowModality(Qt::ApplicationModal);
    // exec() returns when the window closes, so doc and printerSetup have to stay alive until
    // then.
    preview.exec();
}

bool RunReport(const std::function<ReportDocument()> &build, const QString &previewTitle, QWidget *parent)
{
    // Held outside the try block so that the preview runs after it: an exception from the preview
    // is not taken for a build failure. Past the handlers it is filled, since each of them
    // returns.
    std::optional<ReportDocument> doc;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        doc = build();
    } catch (const DbError &e) {
        // Each handler restores the cursor first, so that a message does not appear under the
        // hourglass and the override is not left behind.
        QApplication::restoreOverrideCursor();
        HandleDatabaseError(e);
        return false;
    } catch (const AppError &e) {
        QApplication::restoreOverrideCursor();
        ShowError(e.message());
        return false;
    } catch (const AbortError &) {
        // An abort ends the command without a message.
        QApplication::restoreOverrideCursor();
        return false;
    } catch (const std::exception &e) {
        QApplication::restoreOverrideCursor();
        ShowError(QString::fromLocal8Bit(e.what()));
        return false;
    }
    QApplication::restoreOverrideCursor();
    ShowReportPreview(*doc, previewTitle, parent);
    return true;
}

bool PrintIncidentDetails(TdmVELM &dm, QWidget *parent)
{
    EventDetailsOptions options;
    if (!TfrmUserDefined::Execute(parent, options))
        return false;
    return RunReport(
        [&] {
            TrptEventDetails report(dm.db(), options);
            return report.Build(EventDetailsListQuery(dm, options));
        },
        QString::fromLatin1(TrptEventDetails::kPreviewTitle), parent);
}

bool PrintOneIncident(TdmVELM &dm, int incidenceNo, QWidget *parent)
{
    return RunReport(
        [&] {
            // The options come from allSections() and not from the dialog, so the user's stored
            // choice plays no part here.
            TrptEventDetails report(dm.db(), EventDetailsOptions::allSections());
            return report.Build(EventDetailsIncidentQuery(dm, incidenceNo));
        },
        QString::fromLatin1(TrptEventDetails::kPreviewTitle), parent);
}

bool PrintBlankForm(QWidget *parent)
{
    return RunReport([] { return repBlank::Build(); }, QString::fromLatin1(repBlank::kPreviewTitle), parent);
}

} // namespace tolvane
