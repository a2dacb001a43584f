#pragma once
// Printing a report's pages on a printer the print dialog has set up: which
// pages the dialog chose, the one place they are picked, the pages fitted to
// the paper the printer uses, and a printer setup kept between prints.

#include "reports/core/ReportModel.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QString>
#include <QVector>

namespace tolvane {

// The pages (from 0, in order) the printer's range asks for: every page; the
// pages of the range list ("2", "2-3", "1,3-4"; from-to is a list of one
// range); the page shown in the preview; or the pages selected in the
// preview's page list (the page shown when none is). Pages outside the
// report are left out.
QVector<int> PagesToPrint(const QPrinter &printer, int pageCount, int currentPage,
                          const QVector<int> &selectedPages = {});

// The print dialog's "Pages" box hands its range to the program and also, as
// a job option, to the print system, which would pick its pages a second
// time among the pages the program sent ("2" of a two-page report printed
// nothing). The program picks the pages; this takes the option off the job.
void TakePageRangeFromPrintSystem(QPrinter &printer);

// Paints the pages on the printer, each fitted to the printer's paper
// (FitToPaper). Empty text on success, else what went wrong for the user.
QString PrintReportPages(const ReportDocument &doc, QPrinter &printer, const QVector<int> &pages);

// A printer setup kept for later prints: the printer (or the file printed
// to), paper and orientation, copies, collation, two-sided printing, colour
// and page order. Page ranges belong to one print and are not kept.
class PrinterSetup {
public:
    bool isKept() const { return m_kept; }
    void keep(const QPrinter &printer);
    // Sets up a new printer as kept; a printer that is gone is left as the
    // new printer chose it.
    void applyTo(QPrinter &printer) const;

private:
    bool m_kept = false;
    QPrinter::OutputFormat m_format = QPrinter::NativeFormat;
    QString m_printerName;
    QString m_outputFileName;
    QPageSize m_pageSize;
    QPageLayout::Orientation m_orientation = QPageLayout::Portrait;
    int m_copies = 1;
    bool m_collate = true;
    QPrinter::DuplexMode m_duplex = QPrinter::DuplexNone;
    QPrinter::ColorMode m_color = QPrinter::Color;
    QPrinter::PageOrder m_order = QPrinter::FirstPageFirst;
};

} // namespace tolvane
