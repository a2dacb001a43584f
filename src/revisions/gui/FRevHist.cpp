/*
 * Shows one incident's revision rows in a sortable, banded table and passes them on to printing.
 * ShowRevisionHistory reads the incident's date and hospital and runs the dialog, whose first show
 * event sets the default order and loads the rows. Each load goes through revHistUpdate, which
 * reads the rows by the stored order clause, fills the model and refreshes the count and the
 * arrow. The model numbers runs of equal sort values, and BandColor turns those numbers into the
 * colours the delegate paints. Sort field and order clause must be set together before a load,
 * since the grouping relies on rows arriving in that order.
 */
#include "revisions/gui/FRevHist.h"

#include "common/core/ErrorGuard.h"
#include "common/gui/ButtonRow.h"
#include "common/gui/HelpViewer.h"
#include "common/gui/TitleHeader.h"
#include "data/DVELM.h"
#include "data/Database.h"
#include "data/UGlobal.h"
#include "reports/gui/ReportCommands.h"
#include "revisions/core/RRevHist.h"
#include "revisions/gui/FAuditTrail.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextLayout>
#include <QVBoxLayout>

namespace tolvane {

namespace {
// The position of a title is the column number everywhere: in the model's data(), in kColumnChars
// and as the index into kRevisionSortFields when a title is clicked. A change of order has to be
// made in all of them.
const char *const kColumnTitles[4] = {"User", "Date Changed", "Field Name", "Field Value"};
// Starting widths in characters. The first three give way to the widths of the contents at each
// load, but all four count towards the opening width of the dialog.
const int kColumnChars[4] = {21, 23, 31, 31};
const QColor kTitleBlue(58, 110, 165);
} // namespace

// The rows of the viewer, and for each row the number of its group of equal
// sort values counted from the first row.
class RevHistModel : public QAbstractTableModel {
public:
    explicit RevHistModel(QObject *parent) : QAbstractTableModel(parent) {}

    // Compares each row only with the one before it, so the rows must already be sorted by
    // sortField. Values A, A, B, A would give groups 0, 0, 1, 2, with the second run of A as a
    // group of its own.
    void setRows(const QVector<RevisionRow> &rows, const QString &sortField)
    {
        beginResetModel();
        m_rows = rows;
        m_group.resize(rows.size());
        int group = -1;
        QString previous;
        for (int i = 0; i < rows.size(); ++i) {
            const QString v = rows.at(i).sortValue(sortField);
            // The test for the first row opens group 0 even when its value is empty and so equals
            // the initial previous; without it the group would stay at -1.
            if (i == 0 || v != previous)
                ++group;
            previous = v;
            m_group[i] = group;
        }
        endResetModel();
    }
    // A row outside the table counts as group 0, so BandColor can ask about row 0 of an empty
    // grid.
    int group(int row) const { return row >= 0 && row < m_group.size() ? m_group.at(row) : 0; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // A table has no child rows, so a valid parent must report none.
        return parent.isValid() ? 0 : m_rows.size();
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : 4; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return QVariant();
        const RevisionRow &r = m_rows.at(index.row());
        if (role == Qt::DisplayRole) {
            switch (index.column()) {
            case 0:
                return r.userId;
            case 1:
                return RevisionGridDateText(r.changeDate);
            case 2:
                return r.fieldName;
            default:
                return RevisionValueLines(r.oldValue);
            }
        }
        if (role == Qt::ToolTipRole && index.column() == 3)
            // The whole value; a row shows its first line.
            return r.oldValue.isEmpty() ? QVariant() : QVariant(RevisionValueLines(r.oldValue));
        if (role == Qt::ToolTipRole)
            return data(index, Qt::DisplayRole);
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignLeft | Qt::AlignTop);
        return QVariant();
    }

    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        // The range check keeps section within the title array; other roles and the vertical
        // header fall to the base class.
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
            return QString::fromLatin1(kColumnTitles[section]);
        return QAbstractTableModel::headerData(section, o, role);
    }

private:
    QVector<RevisionRow> m_rows;
    QVector<int> m_group;
};

namespace {

// Paints a cell on its band colour with a button-face line along its top
// edge; the selected cell is drawn in the system's highlight colours. The
// text wraps at word boundaries to as many whole lines as the row holds (one
// in the viewer); the last line is elided when there is more.
class BandDelegate : public QStyledItemDelegate {
public:
    BandDelegate(const TfrmRevHist *form, QObject *parent) : QStyledItemDelegate(parent), m_form(form) {}

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette &pal = option.palette;
        // The view uses one painter for many cells, so the pen and font set here must be undone by
        // the restore below.
        p->save();
        // The background goes first, as it would otherwise cover the edge line and the text. A
        // selected cell shows the highlight colour instead of its band.
        p->fillRect(option.rect, selected ? pal.color(QPalette::Highlight) : m_form->BandColor(index.row()));
        p->setPen(pal.color(QPalette::Button));
        p->drawLine(option.rect.topLeft(), option.rect.topRight());
        p->setPen(selected ? pal.color(QPalette::HighlightedText) : QColor(Qt::black));
        p->setFont(option.font);
        drawWrapped(p, option.rect.adjusted(kTextMargin, kTextTop, -kTextMargin, 0), index.data().toString(),
                    option.font);
        p->restore();
    }

    static constexpr int kTextMargin = 3;
    // Also part of the row height set in the form's constructor. With a line spacing of 16, rows
    // are 16 + 2 + 4 = 22 high, which leaves at most 20 for the text and so one line.
    static constexpr int kTextTop = 2;

private:
    // Breaks the whole text into lines first and draws afterwards, because the last line drawn
    // must know whether more follows.
    static void drawWrapped(QPainter *p, const QRect &r, const QString &text, const QFont &font)
    {
        const QFontMetrics fm(font);
        // At least one line is drawn, even in a row lower than the font's line spacing.
        const int maxLines = qMax(1, r.height() / fm.lineSpacing());
        struct Line {
            QString text;
            QString rest; // the text from this line on, for eliding
        };
        QList<Line> lines;
        const QStringList paragraphs = text.split(QLatin1Char('\n'));
        for (int pi = 0; pi < paragraphs.size(); ++pi) {
            const QString &para = paragraphs.at(pi);
            // The later paragraphs, joined by spaces, let an elided line run on past its own
            // paragraph. In a one-line row "Old" over "New" is drawn as "Old New", and an ellipsis
            // appears only when that is too wide.
            const QString after = paragraphs.mid(pi + 1).join(QLatin1Char(' '));
            QTextLayout layout(para, font);
            QTextOption opt;
            // A single word wider than the cell is broken inside the word instead of running out
            // of it.
            opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(opt);
            layout.beginLayout();
            bool any = false;
            for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
                // The width decides how much text the line takes, so textLength() below is right
                // only after this call.
                l.setLineWidth(r.width());
                any = true;
                QString rest = para.mid(l.textStart());
                if (!after.isEmpty())
                    rest += QLatin1Char(' ') + after;
                lines << Line{para.mid(l.textStart(), l.textLength()), rest};
            }
            layout.endLayout();
            // A paragraph that produced no line still takes one, so blank lines in a value keep
            // their place.
            if (!any)
                lines << Line{QString(), after};
        }
        const int shown = qMin(maxLines, int(lines.size()));
        for (int i = 0; i < shown; ++i) {
            QString t = lines.at(i).text;
            // When lines are left over, the last one drawn is made again from all the text from
            // there on, cut to the width.
            if (i == shown - 1 && lines.size() > shown)
                t = fm.elidedText(lines.at(i).rest, Qt::ElideRight, r.width());
            // drawText with a point places the baseline, hence the ascent added to the top of the
            // line.
            p->drawText(QPointF(r.left(), r.top() + i * fm.lineSpacing() + fm.ascent()), t);
        }
    }

    // Not owned. The delegate belongs to the grid and the grid to the form, which is asked for the
    // band colour at each paint.
    const TfrmRevHist *m_form;
};

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

} // namespace

// Builds the controls but reads no history: the grid, the hospital and the number of changes stay
// empty until the first show event.
TfrmRevHist::TfrmRevHist(TdmVELM &dm, int incidenceNo, const QVariant &createDate, int hospitalNo, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_incidenceNo(incidenceNo), m_hospitalNo(hospitalNo),
      m_sortField(QString::fromLatin1(kRevisionSortFields[0])), m_highlight(dm.MandatoryColor())
{
    setObjectName(QStringLiteral("frmRevHist"));
    setWindowTitle(QStringLiteral("Revision History"));
    setSizeGripEnabled(true);
    setMinimumSize(622, 270);
    SetHelpTopic(this, kHelpTopic);

    lblIncidentNo = new QLabel(QString::number(incidenceNo), this);
    lblIncidentNo->setObjectName(QStringLiteral("lblIncidentNo"));
    // A null date turns into an invalid QDateTime and shows as "Unknown". The C locale keeps
    // English month names on any system, as in 05-Mar-2024.
    const QDateTime created = createDate.toDateTime();
    lblReportDate = new QLabel(created.isValid() ? QLocale::c().toString(created.date(), QStringLiteral("dd-MMM-yyyy"))
                                                 : QStringLiteral("Unknown"),
                               this);
    lblReportDate->setObjectName(QStringLiteral("lblReportDate"));
    lblHospital = new QLabel(this);
    lblHospital->setObjectName(QStringLiteral("lblHospital"));
    lblChanges = new QLabel(this);
    lblChanges->setObjectName(QStringLiteral("lblChanges"));

    auto *header = new QGridLayout;
    header->addWidget(caption(QStringLiteral("Incident #:"), this), 0, 0);
    header->addWidget(lblIncidentNo, 0, 1);
    header->addWidget(caption(QStringLiteral("Report Date:"), this), 1, 0);
    header->addWidget(lblReportDate, 1, 1);
    header->addWidget(caption(QStringLiteral("Hospital:"), this), 0, 3);
    header->addWidget(lblHospital, 0, 4);
    header->addWidget(caption(QStringLiteral("Number of Changes:"), this), 1, 3);
    header->addWidget(lblChanges, 1, 4);
    // Column 2 is only a gap between the two pairs of captions and values.
    header->setColumnMinimumWidth(2, 24);
    header->setColumnStretch(1, 1);
    header->setColumnStretch(4, 2);

    m_model = new RevHistModel(this);
    grdRevHistory = new QTableView(this);
    grdRevHistory->setObjectName(QStringLiteral("grdRevHistory"));
    grdRevHistory->setModel(m_model);
    grdRevHistory->setItemDelegate(new BandDelegate(this, grdRevHistory));
    grdRevHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the list for the next control; the arrow keys move in it.
    grdRevHistory->setTabKeyNavigation(false);
    grdRevHistory->setSelectionMode(QAbstractItemView::SingleSelection);
    grdRevHistory->setSelectionBehavior(QAbstractItemView::SelectItems);
    grdRevHistory->setWordWrap(false);
    grdRevHistory->setToolTip(QStringLiteral("Double click on Field Value to see entire contents"));
    grdRevHistory->verticalHeader()->hide();
    const QFontMetrics fm(grdRevHistory->font());
    grdRevHistory->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // One text line per row (the rest of a longer value ends in an ellipsis;
    // its tip and a double click show it whole), the space above it and the
    // grid line.
    grdRevHistory->verticalHeader()->setDefaultSectionSize(fm.lineSpacing() + BandDelegate::kTextTop + 4);
    // A table view keeps its column widths in its header, so the new header has to be in place
    // before the widths are set below.
    auto *titles = new TitleHeader(grdRevHistory);
    grdRevHistory->setHorizontalHeader(titles);
    titles->setSortIndicatorShown(true);
    titles->setStretchLastSection(true);
    // White bold titles on blue, with a white arrow: up when ascending.
    titles->setTitleColour(kTitleBlue, QColor(36, 78, 122), QStringLiteral("font-weight: bold;"));
    // With a digit 7 pixels wide the user column starts at 21 * 7 + 8 = 155 pixels.
    for (int c = 0; c < 4; ++c)
        grdRevHistory->setColumnWidth(c, kColumnChars[c] * fm.horizontalAdvance(QLatin1Char('0')) + 8);
    connect(titles, &QHeaderView::sectionClicked, this, &TfrmRevHist::SortByColumn);
    connect(grdRevHistory, &QTableView::doubleClicked, this, &TfrmRevHist::grdRevHistoryDblClick);

    btnExport = new QPushButton(QStringLiteral("&Export..."), this);
    btnExport->setObjectName(QStringLiteral("btnExport"));
    // Buttons in a QDialog are auto-default unless told otherwise, so Export could be the one that
    // the Enter key presses.
    btnExport->setAutoDefault(false);
    btnExport->setToolTip(QStringLiteral("Export the changes with their old and new values"));
    const ButtonRow buttons =
        MakeButtonRow(this, RowButton::Help | RowButton::Print | RowButton::Close, {btnExport});
    btnHelp = buttons.help;
    btnPrint = buttons.print;
    btnClose = buttons.close;
    SetHelpTopic(btnHelp, kHelpTopic);
    btnClose->setToolTip(QStringLiteral("Close dialog without saving changes"));
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpTopic(kHelpTopic); });
    connect(btnPrint, &QPushButton::clicked, this, &TfrmRevHist::btnPrintClick);
    // Exports by incident number, so the trail is read anew and does not depend on the rows or the
    // order in the grid. It runs inside guarded because an exception must not pass through Qt's
    // signal delivery.
    connect(btnExport, &QPushButton::clicked, this,
            [this] { guarded([this] { ExportIncidentAuditTrail(this, m_dm.db(), m_incidenceNo); }); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    auto *main = new QVBoxLayout(this);
    main->addLayout(header);
    main->addWidget(grdRevHistory, 1);
    main->addLayout(buttons.layout);

    // Opens wide enough for the columns and 48 pixels more, but never narrower than the minimum
    // width of 622.
    int gridWidth = 0;
    for (int c = 0; c < 4; ++c)
        gridWidth += grdRevHistory->columnWidth(c);
    resize(qMax(622, gridWidth + 48), 480);
}

TfrmRevHist::~TfrmRevHist() = default;

QString TfrmRevHist::incidentText() const { return lblIncidentNo->text(); }
QString TfrmRevHist::reportDateText() const { return lblReportDate->text(); }
QString TfrmRevHist::hospitalText() const { return lblHospital->text(); }
QString TfrmRevHist::changeCountText() const { return lblChanges->text(); }

void TfrmRevHist::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A show event also comes when a minimised window is restored; loading again then would throw
    // away the order the user has chosen.
    if (m_shown)
        return;
    // Set before the load, so a load that failed is not tried again by the next show event.
    m_shown = true;
    m_sortField = QString::fromLatin1(kRevisionSortFields[0]);
    m_ascending = true;
    m_orderClause = RevisionOrderClause(m_sortField, m_ascending);
    try {
        revHistUpdate();
        // Read after the rows, so the hospital stays blank when loading them fails.
        lblHospital->setText(m_dm.HospitalName(m_hospitalNo));
    } catch (const DbError &e) {
        HandleDatabaseError(e);
    }
}

// Database errors pass to the caller. When the load itself throws, the earlier rows stay in the
// grid.
void TfrmRevHist::revHistUpdate()
{
    Database &db = m_dm.db();
    m_rows = LoadRevisionRows(db, m_incidenceNo, m_orderClause);
    // The model gets the same rows in the same order, so a grid row number is also an index into
    // m_rows; the double click depends on that.
    m_model->setRows(m_rows, m_sortField);
    // User, date and field name as wide as their texts; the value takes the rest.
    for (int c = 0; c < 3; ++c)
        grdRevHistory->resizeColumnToContents(c);
    const int initial = InitialDataRowCount(db, m_incidenceNo);
    // Rows counted as initial data are not changes: 12 rows with 3 initial ones show 9.
    lblChanges->setText(QString::number(m_rows.size() - initial));
    updateSortArrow();
}

void TfrmRevHist::SortByColumn(int column)
{
    if (column < 0 || column >= 4)
        return;
    const QString field = QString::fromLatin1(kRevisionSortFields[column]);
    // Clicking "Field Name" twice sorts it ascending, then descending; a click on "User" after
    // that starts ascending again.
    if (field != m_sortField) {
        m_sortField = field;
        m_ascending = true;
    } else {
        m_ascending = !m_ascending;
    }
    // revHistUpdate reads only the stored clause, so it must be rebuilt before the call.
    m_orderClause = RevisionOrderClause(m_sortField, m_ascending);
    try {
        revHistUpdate();
    } catch (const DbError &e) {
        HandleDatabaseError(e);
    }
}

void TfrmRevHist::updateSortArrow()
{
    // The main window's arrows: the ascending one on an ascending sort.
    for (int c = 0; c < 4; ++c)
        if (m_sortField == QLatin1String(kRevisionSortFields[c])) {
            // The header can move its arrow by itself on a click; setting it from the sort state
            // keeps the two in step.
            grdRevHistory->horizontalHeader()->setSortIndicator(c, m_ascending ? Qt::AscendingOrder
                                                                               : Qt::DescendingOrder);
            return;
        }
}

QColor TfrmRevHist::BandColor(int row) const
{
    // Banding restarts at the first visible row, which is always white.
    int top = grdRevHistory->rowAt(0);
    // rowAt gives -1 when no row lies there, as in an empty grid.
    if (top < 0)
        top = 0;
    // With the top row in group 3, group 4 is one step away and highlighted, group 5 is two steps
    // away and white. An odd negative difference gives -1 and not 0, so rows above the top
    // alternate as well.
    const int steps = m_model->group(row) - m_model->group(top);
    return (steps % 2 == 0) ? QColor(Qt::white) : m_highlight;
}

void TfrmRevHist::grdRevHistoryDblClick()
{
    const int row = grdRevHistory->currentIndex().row();
    // A model reset clears the current cell, so there may be no current row.
    if (row < 0 || row >= m_rows.size())
        return;
    ShowFieldValue(this, m_rows.at(row).oldValue);
}

void TfrmRevHist::btnPrintClick()
{
    // Passes the number of all rows loaded, initial data included, and not the count of changes in
    // the header.
    PrintRevisionHistory(this, m_rows, m_sortField, lblReportDate->text(), QString::number(m_rows.size()));
}

void ShowFieldValue(QWidget *parent, const QString &value)
{
    QDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("frmFieldValue"));
    dlg.setWindowTitle(QStringLiteral("Field Value"));
    dlg.setSizeGripEnabled(true);
    auto *memo = new QPlainTextEdit(&dlg);
    memo->setObjectName(QStringLiteral("memFieldValue"));
    memo->setReadOnly(true);
    memo->setTabChangesFocus(true);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setPlainText(RevisionValueLines(value));
    auto *layout = new QVBoxLayout(&dlg);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(memo);
    dlg.resize(561, 396);
    // Blocks until the dialog is closed; the memo and the layout go with the dialog at the end of
    // the scope.
    dlg.exec();
}

bool PrintRevisionHistory(QWidget *parent, const QVector<RevisionRow> &rows, const QString &sortField,
                          const QString &reportDate, const QString &rowCount)
{
    // The builder refers to this function's arguments, so it has to run before RunReport returns.
    return RunReport([&] { return TrptRevHist(sortField, reportDate, rowCount).Build(rows); },
                     QString::fromLatin1(TrptRevHist::kPreviewTitle), parent);
}

// Override cursors stack up, so each way out must restore the one set here exactly once.
void ShowRevisionHistory(QWidget *parent, TdmVELM &dm, int incidenceNo)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QVariant createDate;
    // The current hospital stands in when the incident is not found or has no hospital number.
    int hospitalNo = dm.CurrentHospitalNumber();
    try {
        Query q(dm.db(), QStringLiteral("SELECT CreateDate, HospitalNo FROM Mederr WHERE IncidenceNo = :no"));
        q.bind(QStringLiteral(":no"), incidenceNo);
        if (q.next()) {
            createDate = q.value(0);
            if (!q.isNull(1))
                hospitalNo = int(q.integer(1));
        }
    } catch (const DbError &e) {
        // Restored before the error is handled, so that a message does not appear under the wait
        // cursor.
        QApplication::restoreOverrideCursor();
        HandleDatabaseError(e);
        return;
    }
    TfrmRevHist form(dm, incidenceNo, createDate, hospitalNo, parent);
    // exec() returns only when the viewer is closed, so the wait cursor has to go before it.
    QApplication::restoreOverrideCursor();
    form.exec();
}

} // namespace tolvane
