#include "reports/gui/FReportPreview.h"

#include "data/UGlobal.h"
#include "reports/core/ReportPdf.h"
#include "reports/gui/ReportPrinting.h"
#include "common/gui/HelpViewer.h"
#include "common/gui/UDialogUtil.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace tolvane {

namespace {

QString g_nextSaveName;
// A flag of its own is needed because an empty name is also a valid preset: it makes the next save
// act as if the file dialog had been cancelled.
bool g_nextSaveNameSet = false;
bool g_openSavedPdf = true;
QString g_lastFolder;
std::function<bool(QPrinter &)> g_printDialogStandIn;

// The combo box lists these after its two fitting entries, so entry i of the box is step i - 2
// here. Entry 4 is 100%.
const int kZoomSteps[] = {50, 75, 100, 125, 150, 200};

QIcon applicationIcon()
{
    // Without a window icon on the application, the report logo serves as one.
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        return icon;
    return QIcon(QPixmap::fromImage(ReportLogo()));
}

} // namespace

// The name holds for one save only; saveAs clears the flag as it takes the name.
void TfrmReportPreview::setNextSaveFileName(const QString &fileName)
{
    g_nextSaveName = fileName;
    g_nextSaveNameSet = true;
}

void TfrmReportPreview::setOpenSavedPdf(bool open) { g_openSavedPdf = open; }

void TfrmReportPreview::setPrintDialogStandIn(std::function<bool(QPrinter &)> standIn)
{
    g_printDialogStandIn = std::move(standIn);
}

TfrmReportPreview::TfrmReportPreview(const ReportDocument &doc, const QString &previewTitle, QWidget *parent)
    : QDialog(parent), m_doc(doc), m_title(previewTitle)
{
    setObjectName(QStringLiteral("frmReportPreview"));
    SetHelpTopic(this, 2910);
    setWindowTitle(QStringLiteral("Print Preview"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    setSizeGripEnabled(true);

    auto *bar = new QHBoxLayout;
    auto button = [&](const QString &text, const char *name, const QString &tip = QString()) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        // In a dialog, Enter would otherwise click an auto-default button while the user is typing
        // in the search or page box.
        b->setAutoDefault(false);
        b->setToolTip(tip.isEmpty() ? text : tip);
        bar->addWidget(b);
        return b;
    };
    btnPrint = button(QStringLiteral("&Print..."), "btnPrint");
    btnSave = button(QStringLiteral("Save as P&DF..."), "btnSave");
    bar->addSpacing(12);
    btnFirst = button(QStringLiteral("|<"), "btnFirst", QStringLiteral("First Page"));
    btnPrior = button(QStringLiteral("<"), "btnPrior", QStringLiteral("Prior Page"));
    edtPage = new QSpinBox(this);
    edtPage->setObjectName(QStringLiteral("edtPage"));
    // The box counts from 1, m_page from 0. An empty report still gets the range 1 to 1.
    edtPage->setRange(1, qMax(1, m_doc.pageCount()));
    bar->addWidget(edtPage);
    lblPageCount = new QLabel(QStringLiteral("of %1").arg(m_doc.pageCount()), this);
    bar->addWidget(lblPageCount);
    btnNext = button(QStringLiteral(">"), "btnNext", QStringLiteral("Next Page"));
    btnLast = button(QStringLiteral(">|"), "btnLast", QStringLiteral("Last Page"));
    for (auto *b : {btnFirst, btnPrior, btnNext, btnLast})
        b->setMaximumWidth(36);
    bar->addSpacing(12);
    cboZoom = new QComboBox(this);
    cboZoom->setObjectName(QStringLiteral("cboZoom"));
    // The two fitting entries must stay at index 0 and 1, since zoomChosen and resizeEvent test
    // for those numbers.
    cboZoom->addItem(QStringLiteral("Whole Page"));
    cboZoom->addItem(QStringLiteral("Page Width"));
    for (int z : kZoomSteps)
        cboZoom->addItem(QStringLiteral("%1%").arg(z));
    bar->addWidget(cboZoom);
    bar->addSpacing(12);
    edtFind = new QLineEdit(QString::fromLatin1(kFindPrompt), this);
    edtFind->setObjectName(QStringLiteral("edtFind"));
    edtFind->setMaximumWidth(200);
    bar->addWidget(edtFind);
    btnFind = button(QStringLiteral("&Find Next"), "btnFind");
    bar->addStretch(1);
    btnClose = button(QStringLiteral("&Close"), "btnClose");

    lstOutline = new QListWidget(this);
    lstOutline->setObjectName(QStringLiteral("lstOutline"));
    for (int i = 0; i < m_doc.pageCount(); ++i)
        lstOutline->addItem(QStringLiteral("Page %1").arg(i + 1));
    lstOutline->setMaximumWidth(140);
    // Pages picked here (Ctrl or Shift and click) are what the print
    // dialog's "Selection" prints.
    lstOutline->setSelectionMode(QAbstractItemView::ExtendedSelection);

    lblPage = new QLabel(this);
    lblPage->setAlignment(Qt::AlignCenter);
    scrPage = new QScrollArea(this);
    scrPage->setObjectName(QStringLiteral("scrPage"));
    scrPage->setWidget(lblPage);
    scrPage->setWidgetResizable(true);
    scrPage->setAlignment(Qt::AlignCenter);
    scrPage->setBackgroundRole(QPalette::Dark);

    auto *split = new QSplitter(this);
    split->addWidget(lstOutline);
    split->addWidget(scrPage);
    split->setStretchFactor(1, 1);
    // The outline at its width and the page beside it: left to the
    // splitter, the narrow outline left an empty strip between the two.
    split->setSizes({lstOutline->maximumWidth(), 100000});

    auto *main = new QVBoxLayout(this);
    main->addLayout(bar);
    main->addWidget(split, 1);

    connect(btnPrint, &QPushButton::clicked, this, &TfrmReportPreview::print);
    connect(btnSave, &QPushButton::clicked, this, &TfrmReportPreview::saveAs);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnFirst, &QPushButton::clicked, this, [this] { setCurrentPage(0); });
    connect(btnPrior, &QPushButton::clicked, this, [this] { setCurrentPage(m_page - 1); });
    connect(btnNext, &QPushButton::clicked, this, [this] { setCurrentPage(m_page + 1); });
    connect(btnLast, &QPushButton::clicked, this, [this] { setCurrentPage(m_doc.pageCount() - 1); });
    connect(edtPage, &QSpinBox::valueChanged, this, [this](int v) { setCurrentPage(v - 1); });
    connect(lstOutline, &QListWidget::currentRowChanged, this, [this](int row) {
        // The row is -1 when the list has no current item.
        if (row < 0)
            return;
        // The click in the list has set its selection already.
        m_pageFromOutline = true;
        // render runs inside this call and sees the flag, so it leaves a Ctrl or Shift selection
        // alone instead of reducing it to one page.
        setCurrentPage(row);
        m_pageFromOutline = false;
    });
    // activated fires only when the user picks an entry, so setting the index in code does not
    // change the zoom.
    connect(cboZoom, &QComboBox::activated, this, &TfrmReportPreview::zoomChosen);
    auto find = [this] {
        if (!findNext(edtFind->text()))
            ShowInformation(QStringLiteral("The text \"%1\" was not found.").arg(edtFind->text()));
    };
    connect(btnFind, &QPushButton::clicked, this, find);
    connect(edtFind, &QLineEdit::returnPressed, this, find);

    resize(980, 760);
    // Within the screen, page buttons included, on a 768-pixel screen too.
    FitToScreen(this);
    cboZoom->setCurrentIndex(0);
    // A first picture at 100%; the fit to the whole page has to wait until the window is shown and
    // the viewport has its real size.
    m_zoom = 100;
    render();
}

void TfrmReportPreview::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog can be shown more than once, but the caption, icon and first fit are set only the
    // first time.
    if (!m_retitled) {
        m_retitled = true;
        // Queued, so the caption and icon are set once the window is shown
        // and active.
        QTimer::singleShot(0, this, [this] {
            setWindowTitle(m_title);
            setWindowIcon(applicationIcon());
            // Now the viewport has its size, so the page can be fitted. Skipped if another zoom
            // was picked in the meantime.
            if (cboZoom->currentIndex() == 0)
                zoomChosen(0);
        });
    }
}

void TfrmReportPreview::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Only the two fitting modes depend on the window size; a fixed percentage stays as it is.
    // Resizes before the window is visible are left to showEvent.
    if (cboZoom && cboZoom->currentIndex() <= 1 && isVisible())
        zoomChosen(cboZoom->currentIndex());
}

// Takes 24 pixels off the viewport each way for the page's frame and some air, then compares it
// with the page at 96 dpi. Letter is 816 by 1056 pixels there, so a viewport of 800 by 700 gives
// 95 for the page width and 64 for the whole page. Fractions are cut off, so rounding never makes
// the page too large.
int TfrmReportPreview::fitZoom(bool wholePage) const
{
    const QSizeF mm = m_doc.setup.pageSizeMm();
    const QSize view = scrPage->viewport()->size() - QSize(24, 24);
    const qreal pxPerMmAt100 = 96.0 / 25.4;
    const qreal zw = view.width() / (mm.width() * pxPerMmAt100);
    const qreal zh = view.height() / (mm.height() * pxPerMmAt100);
    const qreal z = wholePage ? qMin(zw, zh) : zw;
    return qBound(10, int(z * 100), 400);
}

void TfrmReportPreview::zoomChosen(int index)
{
    if (index == 0 || index == 1)
        setZoomPercent(fitZoom(index == 0));
    else if (index - 2 < int(std::size(kZoomSteps)))
        setZoomPercent(kZoomSteps[index - 2]);
}

void TfrmReportPreview::setZoomPercent(int percent)
{
    // The same limits as in fitZoom. They also bound the size of the image that render has to
    // create.
    m_zoom = qBound(10, percent, 400);
    render();
}

// Takes a page index from 0 and pulls it into range, so the buttons can pass m_page - 1 or m_page
// + 1 without checking. Asking for the page already shown does nothing.
void TfrmReportPreview::setCurrentPage(int page)
{
    if (m_doc.pageCount() == 0)
        return;
    page = qBound(0, page, m_doc.pageCount() - 1);
    if (page == m_page && !lblPage->pixmap().isNull())
        return;
    m_page = page;
    render();
}

void TfrmReportPreview::render()
{
    // Setting the page box and the outline row would otherwise send their change signals and call
    // setCurrentPage again from within render.
    const QSignalBlocker b1(edtPage), b2(lstOutline);
    edtPage->setValue(m_page + 1);
    // Moving through the pages otherwise selects the page shown alone.
    if (!m_pageFromOutline)
        lstOutline->setCurrentRow(m_page, QItemSelectionModel::ClearAndSelect);
    btnFirst->setEnabled(m_page > 0);
    btnPrior->setEnabled(m_page > 0);
    btnNext->setEnabled(m_page < m_doc.pageCount() - 1);
    btnLast->setEnabled(m_page < m_doc.pageCount() - 1);

    const qreal dpr = devicePixelRatioF();
    // The image is made in physical pixels: 150% on a screen with a pixel ratio of 2 gives 288
    // dpi. The pixmap is later marked with that ratio, so it appears at its intended size but
    // sharp.
    const qreal dpi = 96.0 * m_zoom / 100.0 * dpr;
    QImage img = RenderReportPage(m_doc, m_page, dpi);
    // The hit is marked only on its own page. The colour is translucent, so the text under it
    // stays readable.
    if (m_hitPage == m_page && m_hitItem >= 0 && m_hitItem < m_doc.pages.at(m_page).items.size()) {
        const QRectF r = m_doc.pages.at(m_page).items.at(m_hitItem).rect;
        const qreal s = dpi / 25.4;
        QPainter p(&img);
        p.fillRect(QRectF(r.left() * s, r.top() * s, r.width() * s, r.height() * s), QColor(255, 230, 0, 90));
    }
    // A thin frame and shadow so the page stands out from the background.
    QImage framed(img.width() + 6, img.height() + 6, QImage::Format_ARGB32_Premultiplied);
    framed.fill(Qt::transparent);
    {
        QPainter p(&framed);
        p.fillRect(QRect(6, 6, img.width(), img.height()), QColor(0, 0, 0, 90));
        p.drawImage(0, 0, img);
        p.setPen(QColor(0x70, 0x70, 0x70));
        p.drawRect(QRect(0, 0, img.width() - 1, img.height() - 1));
    }
    QPixmap pm = QPixmap::fromImage(framed);
    pm.setDevicePixelRatio(dpr);
    lblPage->setPixmap(pm);
}

// Moves to the next hit for the text and returns false, with any earlier mark removed, if there is
// none. The current hit is kept as page and item, with -1 meaning none, so repeated calls step
// through the report.
bool TfrmReportPreview::findNext(const QString &text)
{
    // The search runs anew each time, so the current hit has to be looked up again in the new
    // list.
    const auto hits = m_doc.find(text);
    if (hits.isEmpty()) {
        m_hitPage = m_hitItem = -1;
        render();
        return false;
    }
    // The first hit after the current one in page order, wrapping around.
    int pick = 0;
    if (m_hitPage >= 0) {
        int current = -1;
        for (int i = 0; i < hits.size(); ++i)
            if (hits[i].page == m_hitPage && hits[i].item == m_hitItem)
                current = i;
        // With three hits and the last one current, (2 + 1) % 3 returns to the first. If the
        // current hit is not in the list, as after a change of the text, the search starts at the
        // page shown; with no hit from there on, pick stays 0.
        if (current >= 0)
            pick = (current + 1) % hits.size();
        else
            for (int i = 0; i < hits.size(); ++i)
                if (hits[i].page >= m_page) {
                    pick = i;
                    break;
                }
    } else {
        for (int i = 0; i < hits.size(); ++i)
            if (hits[i].page >= m_page) {
                pick = i;
                break;
            }
    }
    m_hitPage = hits[pick].page;
    m_hitItem = hits[pick].item;
    // Set directly, as setCurrentPage would return early for a hit on the page already shown and
    // the mark would not move.
    m_page = m_hitPage;
    render();
    // Scroll the hit into view.
    const QRectF r = m_doc.pages.at(m_page).items.at(m_hitItem).rect;
    // Scrolling counts in logical pixels, so the screen's pixel ratio is left out here, unlike in
    // render.
    const qreal s = 96.0 * m_zoom / 100.0 / 25.4;
    scrPage->ensureVisible(int(r.center().x() * s), int(r.center().y() * s), 50, 80);
    return true;
}

bool TfrmReportPreview::savePdf(const QString &fileName)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString error = WriteReportPdf(m_doc, fileName);
    // The normal cursor is back before a message can appear.
    QApplication::restoreOverrideCursor();
    if (!error.isEmpty()) {
        ShowError(error);
        return false;
    }
    // Remembered only after a successful write, and offered as the starting folder by the next
    // save dialog.
    g_lastFolder = QFileInfo(fileName).absolutePath();
    const QString path = QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
    // Failing to open the file is only worth a notice: the PDF has been written, so the result is
    // still true. With opening switched off, neither the call nor the notice happens.
    if (g_openSavedPdf && !QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath())))
        ShowInformation(QStringLiteral("The report has been saved to \"%1\".\r"
                                       "No program is set up on this computer to open PDF files, so it was not opened.")
                            .arg(path));
    return true;
}

void TfrmReportPreview::saveAs()
{
    QString name;
    if (g_nextSaveNameSet) {
        name = g_nextSaveName;
        g_nextSaveNameSet = false;
    } else {
        QString folder = g_lastFolder;
        if (folder.isEmpty())
            folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        name = QFileDialog::getSaveFileName(this, QStringLiteral("Save as PDF"),
                                            QDir(folder).filePath(QStringLiteral("Report.pdf")),
                                            QStringLiteral("PDF files (*.pdf)"));
    }
    // Empty means the dialog was cancelled, or an empty name was preset.
    if (name.isEmpty())
        return;
    // A name without a suffix gets one: "May" becomes "May.pdf". A name that has a suffix is kept
    // as typed.
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".pdf");
    savePdf(name);
}

QVector<int> TfrmReportPreview::selectedPages() const
{
    QVector<int> pages;
    for (const QListWidgetItem *item : lstOutline->selectedItems())
        pages << lstOutline->row(item);
    // The list does not promise its selected items in row order, so the page indexes, counted from
    // 0, are sorted.
    std::sort(pages.begin(), pages.end());
    return pages;
}

// Replaces the selection. Indexes outside the report have no list item and are skipped.
void TfrmReportPreview::selectPages(const QVector<int> &pages)
{
    lstOutline->clearSelection();
    for (int p : pages)
        if (QListWidgetItem *item = lstOutline->item(p))
            item->setSelected(true);
}

bool TfrmReportPreview::printTo(QPrinter &printer)
{
    // The choice made in the print dialog, the page shown and the outline's selection together
    // decide the pages. An empty list is reported to the user, and nothing is sent to the printer.
    const QVector<int> pages = PagesToPrint(printer, m_doc.pageCount(), m_page, selectedPages());
    if (pages.isEmpty()) {
        ShowError(QStringLiteral("Nothing was printed: none of the pages chosen is in the report, which has %1 %2.")
                      .arg(m_doc.pageCount())
                      .arg(m_doc.pageCount() == 1 ? QStringLiteral("page") : QStringLiteral("pages")));
        return false;
    }
    // This must come after the page list has been worked out from the printer's settings; from
    // here on, pages says what to print.
    TakePageRangeFromPrintSystem(printer);
    const QString error = PrintReportPages(m_doc, printer, pages);
    if (!error.isEmpty()) {
        ShowError(error);
        return false;
    }
    return true;
}

void TfrmReportPreview::print()
{
    if (!g_printDialogStandIn && QPrinterInfo::availablePrinters().isEmpty()) {
        ShowError(QStringLiteral("No printer is installed.\rInstall a printer, or save the report as a PDF file."));
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    // A setup kept from an earlier print takes the place of the report's own paper and
    // orientation.
    if (m_printerSetup && m_printerSetup->isKept()) {
        m_printerSetup->applyTo(printer);
    } else {
        // The paper is the printer's own (a page laid out for another paper
        // is fitted to it); a file printed to gets the report's paper.
        if (printer.outputFormat() == QPrinter::PdfFormat)
            printer.setPageSize(QPageSize(m_doc.setup.paperMm, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch));
        printer.setPageOrientation(m_doc.setup.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    }
    printer.setDocName(m_doc.documentName);
    // Name and range belong to this report, so they are set after a kept setup has been applied.
    // An empty report still gets the range 1 to 1.
    printer.setFromTo(1, qMax(1, m_doc.pageCount()));
    bool accepted = false;
    if (g_printDialogStandIn) {
        accepted = g_printDialogStandIn(printer);
    } else {
        QPrintDialog dialog(&printer, this);
        dialog.setMinMax(1, qMax(1, m_doc.pageCount()));
        dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, true);
        dialog.setOption(QAbstractPrintDialog::PrintSelection, true);
        accepted = dialog.exec() == QDialog::Accepted;
    }
    if (!accepted)
        return;
    // The setup is kept only when printing succeeded, so a cancelled or failed attempt does not
    // replace the one kept before.
    if (printTo(printer) && m_printerSetup)
        m_printerSetup->keep(printer);
}

} // namespace tolvane
