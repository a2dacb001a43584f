#pragma once
// The preview window every report is shown in: its pages with a page list,
// zoom, a text search, printing through the system's print dialog and saving
// as a PDF file (opened with the system's viewer once written).

#include "reports/core/ReportModel.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPrinter;
class QPushButton;
class QScrollArea;
class QSpinBox;

namespace tolvane {

class PrinterSetup;

class TfrmReportPreview : public QDialog {
    Q_OBJECT
public:
    // The caption becomes previewTitle once the window is active.
    TfrmReportPreview(const ReportDocument &doc, const QString &previewTitle, QWidget *parent = nullptr);

    static constexpr const char *kFindPrompt = "<FindText>";

    const ReportDocument &document() const { return m_doc; }
    QString previewTitle() const { return m_title; }

    int currentPage() const { return m_page; } // from 0
    void setCurrentPage(int page);
    // Zoom as a percentage of the paper's real size on a 96 dpi screen.
    void setZoomPercent(int percent);
    int zoomPercent() const { return m_zoom; }

    // Moves to the next occurrence of the text after the current one, on
    // this page or a later one, wrapping to the start. False when the text
    // occurs nowhere.
    bool findNext(const QString &text);
    // The item of the last hit on the current page, -1 if none.
    int highlightedItem() const { return m_hitItem; }

    // The pages selected in the page list (from 0), for printing a
    // selection.
    QVector<int> selectedPages() const;
    void selectPages(const QVector<int> &pages);

    // Writes the report to a PDF file; on failure shows the reason and
    // returns false. Opens the file afterwards when opening is on.
    bool savePdf(const QString &fileName);
    // Prints the pages the printer's range chose (PagesToPrint), each fitted
    // to the printer's paper; false (with a message) when there is nothing to
    // print or the printer cannot be started.
    bool printTo(QPrinter &printer);

    // The setup the print dialog starts from and that a print keeps for the
    // next one (the chart page keeps one for the run); none: each print
    // starts from the system's default printer.
    void setPrinterSetup(PrinterSetup *setup) { m_printerSetup = setup; }

    // Test seams: the next name the save dialog returns instead of asking,
    // whether written PDF files are opened with the system's viewer, and a
    // stand-in for the print dialog (it sets up the printer as a user would
    // and says whether to print).
    static void setNextSaveFileName(const QString &fileName);
    static void setOpenSavedPdf(bool open);
    static void setPrintDialogStandIn(std::function<bool(QPrinter &)> standIn);

public slots:
    void print();
    void saveAs();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    void zoomChosen(int index);
    int fitZoom(bool wholePage) const;

    ReportDocument m_doc;
    QString m_title;
    int m_page = 0;
    int m_zoom = 100;
    int m_hitPage = -1;
    int m_hitItem = -1;
    bool m_retitled = false;
    bool m_pageFromOutline = false;
    PrinterSetup *m_printerSetup = nullptr;

    QPushButton *btnPrint;
    QPushButton *btnSave;
    QPushButton *btnFirst;
    QPushButton *btnPrior;
    QPushButton *btnNext;
    QPushButton *btnLast;
    QSpinBox *edtPage;
    QLabel *lblPageCount;
    QComboBox *cboZoom;
    QLineEdit *edtFind;
    QPushButton *btnFind;
    QPushButton *btnClose;
    QListWidget *lstOutline;
    QScrollArea *scrPage;
    QLabel *lblPage;
};

} // namespace tolvane
