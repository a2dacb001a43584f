/*
 * Edits the one analysis row of an incident in four tabs. Each answer or text goes from its widget
 * through the binder to the editor, which applies its rules to the row; the binder then reports
 * the edit and the whole window is loaded again from the row. Construction only builds the
 * widgets, so Prepare has to open the row before the window is shown. The window ends by a save
 * that dissociates the analysis, by Close, or by Escape and the close box, and all three close the
 * editor first. ShowAnalyzer runs this sequence and owns the window.
 */
#include "analyzer/gui/FRCA.h"

#include "analyzer/core/AnalyzerEditor.h"
#include "analyzer/core/AnalyzerQuestions.h"
#include "common/gui/FieldBinder.h"
#include "common/gui/HelpViewer.h"
#include "common/gui/UDialogUtil.h"
#include "data/DVELM.h"
#include "data/Dataset.h"
#include "data/UGlobal.h"
#include "data/sharedConst.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tolvane {

namespace {

constexpr int kHelpTopic = 2300;

// The column of group buttons: the first nine each take a tenth of the
// height less a 5-pixel margin, the tenth fills the rest.
class GroupButtonColumn : public QWidget {
public:
    using QWidget::QWidget;
    // The list only tells resizeEvent what to place. No layout manages these buttons, so one
    // missing here would never get its position.
    QList<QPushButton *> buttons;

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QWidget::resizeEvent(e);
        const int h = height();
        const int w = width();
        // Whole-number division leaves a remainder that the tenth button absorbs: at height 607
        // the step is 60, the first nine are 55 high at 0, 60 and so on to 480, and the tenth
        // starts at 540 and is 67 high.
        const int step = h / 10;
        for (int i = 0; i < buttons.size(); ++i) {
            const int top = i * step;
            const int height = i < 9 ? step - 5 : h - top;
            buttons[i]->setGeometry(0, top, w, height);
        }
    }
};

// Each row pairs an incident column, also the key in chkIssue, with its caption. The order is the
// display order, which is why IssueA stands before Issue12.
const char *const kIssueCaptions[13][2] = {
    {"Issue1", "Non-formulary drugs involved?"},
    {"Issue2", "Drug sample involved?"},
    {"Issue3", "Chemotherapy drug(s) involved?"},
    {"Issue4", "Paediatric drug(s) involved?"},
    {"Issue5", "Drug(s) used in O.R."},
    {"Issue6", "Drug(s) used in Emerg?"},
    {"Issue7", "Infusion Device involved?"},
    {"Issue8", "Drugs in multidose container?"},
    {"Issue9", "Drug(s) from Floor stock?"},
    {"Issue10", "IV solution involved?"},
    {"Issue11", "Complementary therapy?"},
    {"IssueA", "Confusing drug name/label/packaging?"},
    {"Issue12", "None of the above"},
};

// Works on its own copy and removes every ampersand, so "Dr&ug" becomes "Drug" for labels, which
// would otherwise show the mark.
QString plainTitle(QString title) { return title.remove(QLatin1Char('&')); }

// Without focus the boxes are skipped by Tab, which goes straight to the controls that can be
// changed.
QLineEdit *readOnlyEdit(QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    return e;
}

} // namespace

// The window and its editor both keep references to `dm` and `incident`, so these must outlive the
// window. The incident's own fields are copied into the widgets here and are not read again by
// refresh.
TfrmRCA::TfrmRCA(TdmVELM &dm, Dataset &incident, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_incident(incident), m_editor(std::make_unique<AnalyzerEditor>(dm, incident))
{
    // Answers and "other" texts pass the editor's rules; after each the
    // window shows the row again (an unchecked "other" box empties its text).
    m_binder = new FieldBinder(this);
    // A function instead of a fixed pointer, so the binder asks the editor for its row each time
    // it needs it.
    m_binder->setDataset([this] { return &m_editor->row(); });
    // Edits take this way instead of going straight into the row, because SetField may change
    // other columns as well.
    m_binder->writer = [this](const QString &column, const QVariant &value) { m_editor->SetField(column, value); };
    // The flag stops a loop: loading the widgets in refresh could count as another edit and start
    // refresh again.
    connect(m_binder, &FieldBinder::edited, this, [this] {
        if (!m_refreshing)
            refresh();
    });
    setWindowTitle(QStringLiteral("Analyzer"));
    setModal(true);
    SetHelpTopic(this, kHelpTopic);

    auto *v = new QVBoxLayout(this);
    v->addWidget(buildHeader());

    tabs = new QTabWidget(this);
    // At least 100 pixels each; wider where a caption needs it.
    tabs->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { min-width: 100px; }"));
    tabs->addTab(buildAnalyzerTab(), QStringLiteral("&Analyzer"));
    tabs->addTab(buildIssuesTab(), QStringLiteral("&Issues"));
    tabs->addTab(buildCausesTab(), QStringLiteral("&Possible Causes"));
    tabs->addTab(buildOutcomeTab(), QStringLiteral("Patient &Outcome"));
    FollowTabsWithFocus(tabs);
    v->addWidget(tabs, 1);

    auto *bar = new QHBoxLayout;
    bar->addStretch();
    // Accelerators as on the incident form's button bar. Every letter of
    // "Undo" already picks a tab (Patient &Outcome) or a group of causes
    // (Dr&ug, Drug &name, &Drug delivery), so Undo has Ctrl+Z instead; in an
    // "other" text box Ctrl+Z undoes the typing, as in any text box.
    btnHelp = new QPushButton(QStringLiteral("&Help"), this);
    btnSave = new QPushButton(QStringLiteral("&Save"), this);
    btnSave->setToolTip(QStringLiteral("Save record"));
    btnUndo = new QPushButton(QStringLiteral("Undo"), this);
    btnUndo->setToolTip(QStringLiteral("Undo Changes"));
    btnUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    for (QPushButton *b : {btnHelp, btnSave, btnUndo, btnClose}) {
        // Buttons in a dialog are auto-default unless told otherwise, and Enter would then press
        // one of them while the user is answering questions.
        b->setAutoDefault(false);
        bar->addWidget(b);
    }
    v->addLayout(bar);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpTopic(kHelpTopic); });
    connect(btnSave, &QPushButton::clicked, this, &TfrmRCA::Save);
    connect(btnUndo, &QPushButton::clicked, this, &TfrmRCA::Undo);
    connect(btnClose, &QPushButton::clicked, this, &TfrmRCA::CloseClicked);
    btnSave->setEnabled(false);
    btnUndo->setEnabled(false);

    // Runs after all tabs and buttons are built, since findChildren reaches only widgets that
    // exist by then.
    for (QWidget *w : findChildren<QWidget *>())
        SetHelpTopic(w, kHelpTopic);
    setFixedSize(900, 700);
}

// Defined here, where AnalyzerEditor is a complete type, because the unique_ptr member needs that
// to delete it.
TfrmRCA::~TfrmRCA() = default;

QWidget *TfrmRCA::buildHeader()
{
    auto *box = new QGroupBox(QStringLiteral("Incident Identification"), this);
    auto *g = new QGridLayout(box);
    edtPatientNo = readOnlyEdit(box);
    edtAge = readOnlyEdit(box);
    edtEventDate = readOnlyEdit(box);
    edtProducts = readOnlyEdit(box);
    edtDescription = new QPlainTextEdit(box);
    edtDescription->setReadOnly(true);
    edtDescription->setFocusPolicy(Qt::NoFocus);
    edtDescription->setFixedHeight(52);
    g->addWidget(new QLabel(QStringLiteral("Patient No:"), box), 0, 0);
    g->addWidget(edtPatientNo, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Age:"), box), 0, 2);
    g->addWidget(edtAge, 0, 3);
    g->addWidget(new QLabel(QStringLiteral("Incident Date:"), box), 0, 4);
    g->addWidget(edtEventDate, 0, 5);
    g->addWidget(new QLabel(QStringLiteral("Products Involved:"), box), 1, 0);
    g->addWidget(edtProducts, 1, 1, 1, 5);
    g->addWidget(new QLabel(QStringLiteral("Description:"), box), 2, 0, Qt::AlignTop);
    g->addWidget(edtDescription, 2, 1, 1, 5);
    g->setColumnStretch(1, 2);
    g->setColumnStretch(3, 1);
    g->setColumnStretch(5, 2);

    edtPatientNo->setText(m_incident.text("PatientNo"));
    edtAge->setText(m_incident.text("Age"));
    const QVariant date = m_incident.value("EventDate");
    // A missing or unreadable date leaves the box empty.
    edtEventDate->setText(date.isNull() || !date.toDate().isValid() ? QString() : FormatShortDate(date.toDate()));
    edtProducts->setText(m_incident.text("GenericName1"));
    edtDescription->setPlainText(m_incident.text("ErrorDescription"));
    return box;
}

QWidget *TfrmRCA::buildAnalyzerTab()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(24, 24, 24, 24);
    QStringList lines;
    // Blank lines before entries 2 and 6 split the nine lines into paragraphs of two, four and
    // three.
    for (int i = 0; i < 9; ++i) {
        // An empty line between the paragraphs.
        if (i == 2 || i == 6)
            lines << QString();
        lines << QString::fromLatin1(kAnalyzerNoticeLines[i]);
    }
    lblNotice = new QLabel(lines.join(QLatin1Char('\n')), page);
    lblNotice->setStyleSheet(QStringLiteral("color: red;"));
    lblNotice->setTextFormat(Qt::PlainText);
    QFont f = lblNotice->font();
    f.setPointSizeF(f.pointSizeF() * 1.15);
    lblNotice->setFont(f);
    v->addWidget(lblNotice);
    v->addSpacing(16);
    chkDissociate = new QCheckBox(QString::fromLatin1(kDissociateCaption), page);
    chkDissociate->setStyleSheet(QStringLiteral("QCheckBox { color: red; }"));
    // Asked once while building; refresh updates the tick but not whether the box can be used.
    chkDissociate->setEnabled(m_editor->canDissociate());
    v->addWidget(chkDissociate);
    v->addStretch();
    // `clicked` comes only from the user, so the setChecked in refresh does not ask the editor to
    // dissociate.
    connect(chkDissociate, &QCheckBox::clicked, this, [this](bool on) {
        if (m_refreshing)
            return;
        // The editor can refuse, and the tick is then taken back so that the box shows what is
        // really set.
        if (!m_editor->SetDissociate(on)) {
            const QSignalBlocker b(chkDissociate);
            chkDissociate->setChecked(false);
        }
        refreshButtons();
    });
    return page;
}

QWidget *TfrmRCA::buildIssuesTab()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(24, 16, 24, 16);
    for (const auto &issue : kIssueCaptions) {
        const QString col = QString::fromLatin1(issue[0]);
        auto *c = new QCheckBox(QString::fromLatin1(issue[1]), page);
        // These boxes only display the incident's answers; they are not bound and nothing here
        // writes them back.
        c->setEnabled(false);
        c->setChecked(m_incident.value(col).toBool());
        chkIssue.insert(col, c);
        v->addWidget(c);
    }
    v->addStretch();
    return page;
}

// Creates the box for one answer and registers it under its number, so each number should be built
// once: a second box would replace the first in chkAnswer. The object name is the answer's column
// name.
QCheckBox *TfrmRCA::answerBox(int number, QWidget *parent)
{
    auto *c = new QCheckBox(AnalyzerAnswerCaption(number), parent);
    c->setObjectName(AnalyzerAnswerColumn(number));
    c->setToolTip(QString::fromLatin1(kAnswerHint));
    chkAnswer.insert(number, c);
    // A checked box toggles on the release of the mouse button or of the
    // space key; both end in "clicked", which the binder passes on.
    m_binder->check(c, AnalyzerAnswerColumn(number));
    return c;
}

// `group` is 1-10, while the list of groups and edtOther count from 0. A group with a left list
// gets two columns of answers, any other group one column in pageOrder. Both end with the "other"
// answer directly above its text box.
QWidget *TfrmRCA::buildGroupPage(int group)
{
    const AnalyzerGroup &g = AnalyzerGroups().at(group - 1);
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(16, 8, 8, 8);
    auto *title = new QLabel(plainTitle(g.title), page);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    title->setWordWrap(true);
    v->addWidget(title);
    v->addSpacing(6);
    if (!g.left.isEmpty()) {
        auto *grid = new QGridLayout;
        grid->setHorizontalSpacing(24);
        for (int i = 0; i < g.left.size(); ++i)
            grid->addWidget(answerBox(g.left[i], page), i, 0);
        for (int i = 0; i < g.right.size(); ++i)
            grid->addWidget(answerBox(g.right[i], page), i, 1);
        // An empty third column takes the spare width, which keeps the two columns of answers
        // together at the left.
        grid->setColumnStretch(2, 1);
        v->addLayout(grid);
    } else {
        // The "other" answer is passed over here because it is added below for both layouts. The
        // two-column branch has no such test, so its lists have to leave that answer out.
        for (int n : g.pageOrder)
            if (n != g.otherAnswer())
                v->addWidget(answerBox(n, page));
    }
    QCheckBox *other = answerBox(g.otherAnswer(), page);
    v->addWidget(other);
    auto *memo = new QPlainTextEdit(page);
    memo->setObjectName(g.otherColumn());
    memo->setFixedHeight(90);
    // Tab moves on to the next control instead of putting a tab character into the text.
    memo->setTabChangesFocus(true);
    memo->setEnabled(false);
    edtOther[group - 1] = memo;
    // Whether the text box can be used is asked of the editor, so that rule is kept in one place
    // with the row's other rules.
    m_binder->memo(memo, g.otherColumn())
        .caption(QStringLiteral("Other (%1)").arg(plainTitle(g.title)))
        .enabledWhen([this, group] { return m_editor->otherEnabled(group); });
    v->addWidget(memo);
    v->addStretch();

    // Must be read before the first call of `colour`, which overwrites this palette entry;
    // afterwards the normal background could not be restored.
    const QColor windowColour = memo->palette().color(QPalette::Active, QPalette::Base);
    auto colour = [memo, windowColour](bool enabled) {
        QPalette p = memo->palette();
        const QColor c = enabled ? windowColour : memo->palette().color(QPalette::Active, QPalette::Button);
        // Set for all three states, so the background depends on the "other" box alone and not on
        // whether the window is active or the text box enabled.
        for (auto grp : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(grp, QPalette::Base, c);
        memo->setPalette(p);
    };
    colour(false);
    // `toggled`, unlike `clicked`, is also emitted when the program changes the box, so a tick
    // loaded from the row can recolour the text box too.
    connect(other, &QCheckBox::toggled, this, [colour](bool on) { colour(on); });
    return page;
}

QWidget *TfrmRCA::buildCausesTab()
{
    auto *page = new QWidget;
    auto *h = new QHBoxLayout(page);
    auto *column = new GroupButtonColumn(page);
    column->setFixedWidth(380);
    pgCauses = new QStackedWidget(page);
    groupButtons = new QButtonGroup(this);
    groupButtons->setExclusive(true);
    // Three numberings meet here: the button id is the group number 1-10, which idClicked hands
    // straight to ShowGroup, while btnGroup and the page index are one less. The pages must
    // therefore be added in group order.
    for (int g = 1; g <= 10; ++g) {
        auto *b = new QPushButton(AnalyzerGroups().at(g - 1).title, column);
        b->setCheckable(true);
        b->setAutoDefault(false);
        b->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 8px; }"));
        btnGroup[g - 1] = b;
        column->buttons << b;
        groupButtons->addButton(b, g);
        pgCauses->addWidget(buildGroupPage(g));
    }
    connect(groupButtons, &QButtonGroup::idClicked, this, &TfrmRCA::ShowGroup);
    h->addWidget(column);
    h->addWidget(pgCauses, 1);
    return page;
}

QWidget *TfrmRCA::buildOutcomeTab()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(24, 16, 24, 16);
    auto *question = new QLabel(QString::fromLatin1(kOutcomeQuestion), page);
    question->setWordWrap(true);
    v->addWidget(question);
    v->addSpacing(8);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(40);
    // Every outcome action is an answer like those of the causes, so it is bound and saved in the
    // same way.
    const QList<int> left = OutcomeActionsLeft(), right = OutcomeActionsRight();
    for (int i = 0; i < left.size(); ++i)
        grid->addWidget(answerBox(left[i], page), i, 0);
    for (int i = 0; i < right.size(); ++i)
        grid->addWidget(answerBox(right[i], page), i, 1);
    grid->setColumnStretch(2, 1);
    v->addLayout(grid);
    v->addSpacing(24);
    auto *form = new QFormLayout;
    lblOutcome = new QLabel(OutcomeDescription(m_incident.text("Outcome")), page);
    lblOutcome->setWordWrap(true);
    lblSeverity = new QLabel(m_incident.text("Severity"), page);
    form->addRow(QStringLiteral("Patient Outcome:"), lblOutcome);
    form->addRow(QStringLiteral("Severity:"), lblSeverity);
    v->addLayout(form);
    v->addStretch();
    return page;
}

// Call once after construction and before exec. Open comes first because refresh loads the widgets
// from the editor's row; errors it throws are left to the caller.
void TfrmRCA::Prepare()
{
    m_editor->Open();
    tabs->setCurrentIndex(0);
    ShowGroup(1);
    refresh();
    CentreOnOwner(this);
}

void TfrmRCA::ShowGroup(int group)
{
    if (group < 1 || group > 10)
        return;
    // Needed when the call comes from code, as in Prepare; after a click the button is checked
    // already. setChecked does not emit idClicked, so this does not call itself again.
    btnGroup[group - 1]->setChecked(true);
    pgCauses->setCurrentIndex(group - 1);
}

int TfrmRCA::currentGroup() const { return pgCauses->currentIndex() + 1; }

// Brings every bound widget in line with the row, then the group captions and the buttons. The
// flag covers the part that sets widgets, so that their signals are not taken for edits by the
// user.
void TfrmRCA::refresh()
{
    m_refreshing = true;
    m_binder->load();
    chkDissociate->setChecked(m_editor->dissociate());
    m_refreshing = false;
    recount();
    refreshButtons();
}

void TfrmRCA::recount()
{
    // The captions are asked of the editor again each time, because they may change with the
    // answers in the row.
    for (int g = 1; g <= 10; ++g)
        btnGroup[g - 1]->setText(m_editor->groupCaption(g));
}

void TfrmRCA::refreshButtons()
{
    // Save and Undo share one condition: when there is nothing to save there is nothing to undo.
    btnSave->setEnabled(m_editor->saveEnabled());
    btnUndo->setEnabled(m_editor->saveEnabled());
}

void TfrmRCA::Save()
{
    const auto result = m_editor->Save();
    // After dissociation the window has no row left to edit, so it closes at once. m_dissociated
    // has to be set before accept, because the `finished` signal sent there makes ShowAnalyzer
    // read it.
    if (result == AnalyzerEditor::SaveResult::Dissociated) {
        m_dissociated = true;
        m_closeConfirmed = true;
        finish();
        QDialog::accept();
        return;
    }
    // With any other result the window stays open and shows the row as the editor left it.
    refresh();
}

void TfrmRCA::Undo()
{
    m_editor->Undo();
    refresh();
}

// The order matters: the user may still cancel at the question, an empty row is deleted only after
// that, and the flag then keeps reject from asking a second time.
void TfrmRCA::CloseClicked()
{
    if (!m_editor->ConfirmClose(ApplicationClosing()))
        return;
    m_editor->DeleteIfEmpty();
    m_closeConfirmed = true;
    reject();
}

void TfrmRCA::reject()
{
    // Escape and the close box ask about unsaved changes, but an empty row
    // is only deleted by "Close".
    if (!m_closeConfirmed && !m_editor->ConfirmClose(ApplicationClosing()))
        return;
    m_closeConfirmed = true;
    // The editor is closed before QDialog::reject, so it is already closed when `finished` is
    // emitted.
    finish();
    QDialog::reject();
}

void TfrmRCA::finish() { m_editor->Close(); }

// Runs the window modally and returns true only if the analysis was dissociated; a window that
// could not be opened also gives false. Both callbacks belong to the caller, and
// setCurrentAnalyzer may be empty.
bool ShowAnalyzer(QWidget *parent, TdmVELM &dm, Dataset &incident, const std::function<void(QWidget *)> &setCurrentAnalyzer,
                  const std::function<void()> &refreshRevisionCommand)
{
    // Only a numbered incident whose analysis is still linked to it opens.
    if (!incident.isOpen() || incident.isNull("IncidenceNo") || AnalyzerEditor::Locked(dm, incident))
        return false;
    // The guarded pointer turns null if the window is destroyed elsewhere, and deleting null does
    // nothing, so the deletes below cannot free it twice.
    QPointer<TfrmRCA> window = new TfrmRCA(dm, incident, parent);
    window->editor().afterSave = refreshRevisionCommand;
    try {
        // A failure here happens before the window was shown or announced to the caller, so it is
        // enough to delete it and show the error.
        window->Prepare();
    } catch (const DbError &e) {
        delete window.data();
        HandleDatabaseError(e);
        return false;
    } catch (const AppError &e) {
        delete window.data();
        ShowError(e.message());
        return false;
    }
    // `finished` is emitted by accept and reject alike while exec is still running, so the
    // reference to this local is valid when the answer is stored.
    bool dissociated = false;
    // The inactivity shutdown may release the window before exec returns.
    QObject::connect(window, &QDialog::finished, [&dissociated, w = window.data()] { dissociated = w->dissociated(); });
    if (setCurrentAnalyzer)
        setCurrentAnalyzer(window);
    window->exec();
    // The caller is told to forget the window before it is deleted, so it is not left with a
    // dangling pointer.
    if (setCurrentAnalyzer)
        setCurrentAnalyzer(nullptr);
    delete window.data();
    return dissociated;
}

} // namespace tolvane
