/*
 * Turns the state of a configured printer into printed report pages. PagesToPrint settles the page
 * numbers, TakePageRangeFromPrintSystem removes the duplicate range from the job, and
 * PrintReportPages paints the chosen pages scaled to the paper. The range has to be off the job
 * before painting starts, or it would be applied a second time. PrinterSetup copies a printer's
 * settings and puts them on a later one.
 */
#include "reports/gui/ReportPrinting.h"

#include "reports/core/ReportPdf.h"

#include <QPageRanges>
#include <QPainter>
#include <QPrintEngine>
#include <QPrinterInfo>
#include <algorithm>

namespace tolvane {

namespace {
// The job options a CUPS printer passes to the print system: a flat list of
// names and values, kept by the print engine under this key.
constexpr auto kJobOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);
const QLatin1String kPageRangesOption("page-ranges");
} // namespace

QVector<int> PagesToPrint(const QPrinter &printer, int pageCount, int currentPage, const QVector<int> &selectedPages)
{
    QVector<int> pages;
    // Drops any page outside the report, so the cases below need not check their numbers.
    auto add = [&](int page) {
        if (page >= 0 && page < pageCount)
            pages << page;
    };
    const QPageRanges ranges = printer.pageRanges();
    switch (printer.printRange()) {
    case QPrinter::PageRange:
        // A page range with an empty list falls through to all pages.
        if (!ranges.isEmpty()) {
            for (const QPageRanges::Range &r : ranges.toRangeList())
                for (int p = r.from; p <= qMin(r.to, pageCount); ++p)
                    add(p - 1);
            break;
        }
        [[fallthrough]];
    case QPrinter::AllPages:
        for (int p = 0; p < pageCount; ++p)
            add(p);
        break;
    case QPrinter::CurrentPage:
        add(currentPage);
        break;
    case QPrinter::Selection:
        for (int p : selectedPages)
            add(p);
        // Reached as well when every selected page lies outside the report.
        if (pages.isEmpty())
            add(currentPage);
        break;
    }
    // The selection may come in any order or hold repeats: 2, 0, 2 becomes 0, 2. unique removes
    // neighbours only, so the sort must come first.
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
}

void TakePageRangeFromPrintSystem(QPrinter &printer)
{
    QPrintEngine *engine = printer.printEngine();
    if (!engine)
        return;
    const QStringList options = engine->property(kJobOptions).toStringList();
    QStringList kept;
    // Names and values alternate, hence steps of two. From "page-ranges", "2", "copies", "1" the
    // last two are kept.
    for (int i = 0; i + 1 < options.size(); i += 2)
        if (options.at(i) != kPageRangesOption)
            kept << options.at(i) << options.at(i + 1);
    // The sizes differ when something was dropped; otherwise the engine's property is left alone.
    if (kept.size() != options.size())
        engine->setProperty(kJobOptions, kept);
}

QString PrintReportPages(const ReportDocument &doc, QPrinter &printer, const QVector<int> &pages)
{
    printer.setDocName(doc.documentName);
    // The painter's origin is the paper's corner; the page's own margins
    // place everything.
    printer.setFullPage(true);
    QPainter painter;
    if (!painter.begin(&printer))
        return QStringLiteral("The report could not be printed: the printer \"%1\" could not be started.")
            .arg(printer.printerName());
    // Device dots per millimetre: 600 dpi gives about 23.6.
    const qreal dpmm = printer.resolution() / 25.4;
    const PaperFit fit = FitToPaper(doc.setup, printer.pageLayout().fullRect(QPageLayout::Millimeter).size());
    bool first = true;
    for (int page : pages) {
        if (page < 0 || page >= doc.pageCount())
            continue;
        // A new sheet is started between pages, not before the first, as begin() has already
        // opened one. The check comes after the skip above, so a page left out makes no blank
        // sheet.
        if (!first && !printer.newPage()) {
            painter.end();
            return QStringLiteral("The report could not be printed: the printer stopped at page %1.").arg(page + 1);
        }
        first = false;
        // The page's content is scaled by the fit, but its origin is already measured on the paper
        // and needs only the conversion to dots.
        PaintReportPage(painter, doc.pages.at(page), dpmm * fit.scale, fit.originMm * dpmm);
    }
    painter.end();
    return QString();
}

void PrinterSetup::keep(const QPrinter &printer)
{
    m_kept = true;
    m_format = printer.outputFormat();
    m_printerName = printer.printerName();
    m_outputFileName = printer.outputFileName();
    m_pageSize = printer.pageLayout().pageSize();
    m_orientation = printer.pageLayout().orientation();
    m_copies = printer.copyCount();
    m_collate = printer.collateCopies();
    m_duplex = printer.duplex();
    m_color = printer.colorMode();
    m_order = printer.pageOrder();
}

void PrinterSetup::applyTo(QPrinter &printer) const
{
    if (!m_kept)
        return;
    // The output is chosen first, because paper and the other settings below apply to the printer
    // in use.
    if (m_format == QPrinter::PdfFormat) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_outputFileName);
    } else if (QPrinterInfo::availablePrinterNames().contains(m_printerName)) {
        printer.setOutputFormat(QPrinter::NativeFormat);
        printer.setPrinterName(m_printerName);
    } else {
        // With the kept printer gone, its paper, copies and other settings are left out too, as
        // they were chosen for that printer.
        return;
    }
    if (m_pageSize.isValid())
        printer.setPageSize(m_pageSize);
    printer.setPageOrientation(m_orientation);
    printer.setCopyCount(m_copies);
    printer.setCollateCopies(m_collate);
    printer.setDuplex(m_duplex);
    printer.setColorMode(m_color);
    printer.setPageOrder(m_order);
}

} // namespace tolvane
