/*
 * Shows one medication incident in a seven-tab dialog, lets the user edit it, and saves, prints or
 * undoes it through an IncidentEditor that owns the row and its rules. Plain fields go through the
 * FieldBinder; fields with side effects call an editor rule inside edited(), which reports errors
 * and then redraws. refresh() copies the row back into the boxes by running the closures in
 * m_refreshers and then the binder, with m_refreshing set so that the signals it causes are not
 * taken for user edits. Prepare() opens the editor before anything reads the row, and
 * confirmClose() closes it again when the dialog goes.
 */
#include "incident/gui/FMederr.h"

#include "analyzer/gui/FRCA.h"

#include "common/gui/ColumnList.h"
#include "common/gui/DateBox.h"
#include "common/gui/FieldBinder.h"
#include "common/gui/HelpViewer.h"
#include "common/gui/UDialogUtil.h"
#include "common/gui/WaitCursor.h"
#include "data/DVELM.h"
#include "data/UGlobal.h"
#include "data/sharedConst.h"
#include "data/sharedTables.h"
#include "incident/core/IncidentEditor.h"
#include "incident/core/IncidentRules.h"
#include "reports/gui/ReportCommands.h"
#include "revisions/gui/FRevHist.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tolvane {

namespace {
// Indexed by tab position, so the order must follow the addTab calls in the constructor: index 2,
// the products tab, gives topic 1800. The Help button indexes it with the current tab.
const int kTabHelp[7] = {1500, 1600, 1800, 2000, 2100, 2200, 2300};
// The first string is the column of the incident row, used both to read the tick and to report a
// click, so it must match the column name exactly. The second is only the caption. The order here
// is the order on the screen, which puts IssueA between Issue11 and Issue12.
const char *kIssueCaptions[13][2] = {
    {"Issue1", "Non-formulary drug involved?"}, {"Issue2", "Drug sample involved?"},
    {"Issue3", "Chemotherapy drug involved?"}, {"Issue4", "Paediatric drug involved?"},
    {"Issue5", "Drug used in O.R.?"}, {"Issue6", "Drug used in Emerg?"},
    {"Issue7", "Infusion Device involved?"}, {"Issue8", "Drug in multidose container?"},
    {"Issue9", "Drug from Floor stock?"}, {"Issue10", "IV solution involved?"},
    {"Issue11", "Complementary therapy?"}, {"IssueA", "Confusing drug name/label/packaging?"},
    {"Issue12", "None of the above"}};
// Position counts: caption i belongs to stage i + 1 of the editor, so Prescribing is stage 1 and
// N/A is stage 6. Reordering the captions would tie a tick to another stage.
const char *kStageCaptions[6] = {"Prescribing", "Order entry and transcription", "Dispensing and delivery",
                                 "Administration", "Monitoring", "N/A"};

// Delete or Backspace on a pick-only list that may be emptied.
class ClearKey : public QObject {
public:
    // The parent owns the filter, so the callback may use what lives at least as long as that
    // parent.
    ClearKey(QObject *parent, std::function<void()> clear) : QObject(parent), m_clear(std::move(clear)) {}

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(e)->key();
            if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
                m_clear();
                // Swallowing the key keeps the list from handling it a second time after the
                // clearing.
                return true;
            }
        }
        return false;
    }

private:
    std::function<void()> m_clear;
};

// Leaving a box (Tab, a click elsewhere) or Enter in it runs a check; Enter
// goes no further when the check refuses. The focus that a pop-up list or
// another window (the refusal's own message) takes for a while is no leave.
class LeaveFilter : public QObject {
public:
    // The check returns true when the box's content was accepted. Only Enter uses the answer,
    // because at FocusOut the focus has already gone and the check itself must bring it back.
    LeaveFilter(QObject *parent, std::function<bool()> check) : QObject(parent), m_check(std::move(check)) {}

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::FocusOut) {
            const Qt::FocusReason why = static_cast<QFocusEvent *>(e)->reason();
            if (why != Qt::PopupFocusReason && why != Qt::ActiveWindowFocusReason)
                m_check();
        } else if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(e)->key();
            // The check runs only for the two Enter keys, as && stops at any other key. An
            // accepted Enter falls through to the box and is handled there as usual.
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !m_check())
                return true;
        }
        return false;
    }

private:
    std::function<bool()> m_check;
};

// Common set-up for the incident date and the birth date, which differ only in the date at which
// the calendar starts.
DateBox *dateBox(QWidget *parent, const QDate &calendarStart)
{
    auto *d = new DateBox(parent);
    d->setDisplayFormat(QStringLiteral("d/M/yyyy"));
    d->setCalendarStart(calendarStart);
    // Neither an incident nor a birth lies in the future: "3.4.48" is 1948.
    d->setTwoDigitYears(TwoDigitYears::NotAfterToday);
    return d;
}

QPlainTextEdit *memo(QWidget *parent, int minHeight = 70)
{
    auto *m = new QPlainTextEdit(parent);
    m->setMinimumHeight(minHeight);
    // Tab moves to the next box instead of putting a tab character into the text, so keyboard
    // users can leave the memo.
    m->setTabChangesFocus(true);
    return m;
}

// Selects an entry by its stored data, not by its caption. A value that is not in the list appears
// as plain text in an editable box; a pick-only list falls back to its entry without data, or to
// no selection when it has none.
void setCurrentData(QComboBox *c, const QVariant &v)
{
    // A null goes straight to the fallback branches, so an editable box is emptied instead of
    // keeping the text of the incident shown before.
    const int i = v.isNull() ? -1 : c->findData(v);
    if (i >= 0)
        c->setCurrentIndex(i);
    else if (c->isEditable())
        c->setEditText(v.toString());
    else
        c->setCurrentIndex(c->findData(QVariant()) >= 0 ? c->findData(QVariant()) : -1);
}
} // namespace

// Order matters here: the editor exists before the binder's callbacks refer to it, the binder
// before the tabs that register their boxes with it, and the tabs before the lists, date limits
// and tab order that use those boxes.
TfrmMederr::TfrmMederr(TdmVELM &dm, RecordLockService *locks, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_editor(std::make_unique<IncidentEditor>(dm, locks))
{
    setWindowTitle(QStringLiteral("Medication Incident Details"));
    SetHelpTopic(this, 1040);
    // The binder writes every plain edit through the editor's rules; the row
    // is the editor's, replaced at each opening.
    m_binder = new FieldBinder(this);
    // The row is looked up at each use and not remembered, because opening another incident
    // replaces it. With no incident open the binder gets a null pointer.
    m_binder->setDataset([this]() -> Dataset * { return m_editor->isOpen() ? &m_editor->row() : nullptr; });
    m_binder->writer = [this](const QString &field, const QVariant &value) { m_editor->SetField(field, value); };
    m_binder->setAutoEdit(false);
    m_binder->setMandatoryColour(m_dm.MandatoryColor());
    // One edit can change other fields or enable other boxes, so the whole form is redrawn and not
    // just the edited box. The guard stops an edit signal raised while refresh() loads the binder
    // from starting a second refresh inside the first.
    connect(m_binder, &FieldBinder::edited, this, [this] {
        if (!m_refreshing)
            refresh();
    });
    auto *v = new QVBoxLayout(this);

    auto *top = new QHBoxLayout;
    lblViewOnly = new QLabel(QStringLiteral("View only, record in use by another user"), this);
    lblViewOnly->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    lblViewOnly->hide();
    chkIncomplete = new QCheckBox(QStringLiteral("Record is inco&mplete?"), this);
    SetHelpTopic(chkIncomplete, 2610);
    chkMandatoryOff = new QCheckBox(QStringLiteral("[ Mandatory Off ]"), this);
    chkMandatoryOff->hide();
    top->addWidget(lblViewOnly);
    top->addStretch();
    top->addWidget(chkMandatoryOff);
    top->addWidget(chkIncomplete);
    v->addLayout(top);

    tabs = new QTabWidget(this);
    SetHelpTopic(tabs, 1400);
    tabs->addTab(buildIncidentTab(), QStringLiteral("Incid&ent   "));
    tabs->addTab(buildOutcomeTab(), QStringLiteral("&Outcome"));
    tabs->addTab(buildProductsTab(), QStringLiteral("   Pro&ducts   "));
    tabs->addTab(buildReporterTab(), QStringLiteral("   Repor&ter   "));
    tabs->addTab(buildFollowUpTab(), QStringLiteral("   &Follow Up   "));
    tabs->addTab(buildPatientTab(), QStringLiteral("Pat&ient"));
    tabs->addTab(buildAnalyzerTab(), QStringLiteral("&Analyzer"));
    // The count must match both the number of tabs added above and the length of kTabHelp.
    for (int i = 0; i < 7; ++i)
        SetHelpTopic(tabs->widget(i), kTabHelp[i]);
    // A tab picked by its accelerator takes the focus with it, so that the
    // next key goes to the tab's first box and not to the button that had
    // the focus (a Space there would save).
    FollowTabsWithFocus(tabs);
    v->addWidget(tabs, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Report Date:"), this));
    lblReportDate = new QLabel(this);
    bottom->addWidget(lblReportDate);
    bottom->addStretch();
    auto button = [&](const QString &caption, const QString &hint) {
        auto *b = new QPushButton(caption, this);
        b->setToolTip(hint);
        // Push buttons in a QDialog are auto-default unless told otherwise, so Enter in a text box
        // could press one of them.
        b->setAutoDefault(false);
        bottom->addWidget(b);
        return b;
    };
    navMedErrHelp = button(QStringLiteral("&Help"), QStringLiteral("Show Help"));
    navMedErrRevision = button(QStringLiteral("&Revision"), QStringLiteral("Show revision history"));
    navMedErrSave = button(QStringLiteral("&Save"), QStringLiteral("Post changes of current record"));
    navMedErrUndo = button(QStringLiteral("&Undo"), QStringLiteral("Undo changes made to current record"));
    navMedErrPrint = button(QStringLiteral("&Print"), QStringLiteral("Print event details"));
    navMedErrClose = button(QStringLiteral("&Close"), QString());
    v->addLayout(bottom);
    // Tab goes through the tab's boxes, then "Record is incomplete?", then
    // the buttons, and from Close back to the tabs.
    QWidget *lastInTabs = tabs;
    // The focus chain is a ring that leads back to the dialog, which ends the walk. The last
    // widget found inside the tabs is where the chain of the buttons is hooked on; this must run
    // after the tabs and the buttons are built.
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if (tabs->isAncestorOf(w))
            lastInTabs = w;
    QWidget *previous = lastInTabs;
    const QList<QWidget *> after = {chkIncomplete, navMedErrHelp, navMedErrRevision, navMedErrSave,
                                    navMedErrUndo, navMedErrPrint, navMedErrClose};
    for (QWidget *w : after) {
        QWidget::setTabOrder(previous, w);
        previous = w;
    }

    connect(navMedErrHelp, &QPushButton::clicked, this, [this] { ShowHelpTopic(kTabHelp[tabs->currentIndex()]); });
    connect(navMedErrRevision, &QPushButton::clicked, this,
            [this] { ShowRevisionHistory(this, m_dm, m_editor->incidenceNo()); });
    connect(navMedErrSave, &QPushButton::clicked, this, &TfrmMederr::Save);
    connect(navMedErrUndo, &QPushButton::clicked, this, &TfrmMederr::Undo);
    connect(navMedErrPrint, &QPushButton::clicked, this, &TfrmMederr::Print);
    connect(navMedErrClose, &QPushButton::clicked, this, &TfrmMederr::reject);
    // toggled also fires when refresh() sets the box from the row, hence the guard. The editor may
    // answer with a field that needs attention, and that field is shown.
    connect(chkIncomplete, &QCheckBox::toggled, this, [this](bool on) {
        if (m_refreshing)
            return;
        if (const auto f = m_editor->IncompleteToggled(on))
            ShowField(int(f->tab), f->control);
        // The tick is read back from the row's Incomplete field, so the box shows what the editor
        // holds even when it did not accept the click.
        refresh();
    });
    // Prepare() unticks this box at each opening. If it was still ticked from the incident before,
    // that raises this signal and switches the mandatory marks on again; if it was already clear,
    // nothing fires.
    connect(chkMandatoryOff, &QCheckBox::toggled, this, [this](bool on) {
        m_editor->SetMandatoryOff(on);
        m_binder->setMandatoryShown(!on);
    });

    // Needs the boxes of the tabs built above. Prepare() runs it again at each opening, so the
    // lists follow the database.
    fillLists();
    // Both limits are worked out once, from the day on which the dialog is built.
    editEventDate->setMaximumDate(LatestPickerDate(QDate::currentDate()));
    editBirthdate->setMaximumDate(LatestPickerDate(QDate::currentDate()));
    // Lists are as wide as their layout gives them, not as their longest entry.
    for (QComboBox *c : findChildren<QComboBox *>()) {
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(12);
        ShowAsInputBox(c);
        HighlightCurrentWhenOpened(c);
    }
    resize(860, 620);
    CentreOnOwner(this);
}

TfrmMederr::~TfrmMederr()
{
    // The boxes are destroyed after the editor: the one with the focus
    // loses it then, which must not run the time box's check on an editor
    // that is gone. A deleted filter is no longer called.
    delete m_timeLeft;
}

// Ties a label to its box in the binder, which then handles the mandatory marking of the pair, so
// the box must exist before its label is made. The label starts as a child of the dialog; the
// layout that takes it moves it to its page.
QLabel *TfrmMederr::mandatoryLabel(const QString &text, QWidget *box)
{
    auto *l = new QLabel(text, this);
    m_binder->markMandatory(box, l);
    return l;
}

// The way in for edits that need a rule of the editor. It drops calls made during a redraw, turns
// database and application errors into messages, and redraws in the end.
void TfrmMederr::edited(const std::function<void()> &rule)
{
    if (m_refreshing)
        return;
    try {
        rule();
    } catch (const DbError &e) {
        HandleDatabaseError(e);
    } catch (const AppError &e) {
        ShowError(e.message());
    }
    // Runs after a failed rule too, so that a box whose value was not taken goes back to what the
    // row holds.
    refresh();
}

// Builds the first tab. The date, time, stages, number of occurrences and the perpetuated tick go
// through editor rules and are redrawn by the closure below; the other editable fields are left to
// the binder.
QWidget *TfrmMederr::buildIncidentTab()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    auto *upper = new QGroupBox(page);
    auto *g = new QGridLayout(upper);
    DBText1 = new QLabel(upper);
    DBText1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Room for seven digits, so that the label keeps its width while a new incident has no number.
    DBText1->setMinimumWidth(DBText1->fontMetrics().horizontalAdvance(QStringLiteral("0000000")));
    editEventDate = dateBox(upper, QDate(2000, 1, 1));
    cmboEventTime = new QComboBox(upper);
    cmboEventTime->setEditable(true);
    // Without this, Enter would add the typed text to the list of times.
    cmboEventTime->setInsertPolicy(QComboBox::NoInsert);
    chkbAllowSubmit = new QCheckBox(QStringLiteral("Submit to VELM?"), upper);
    SetHelpTopic(chkbAllowSubmit, 2610);
    lblAlreadySubmitted = new QLabel(QStringLiteral("Already submitted to VELM"), upper);
    // The number sits right after its caption.
    auto *number = new QHBoxLayout;
    number->addWidget(new QLabel(QStringLiteral("Incident #:"), upper));
    number->addWidget(DBText1);
    number->addStretch();
    g->addLayout(number, 0, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Date of Incident (d/m/y):"), upper), 0, 2);
    g->addWidget(editEventDate, 0, 3);
    g->addWidget(new QLabel(QStringLiteral("Time of Incident:"), upper), 0, 4);
    g->addWidget(cmboEventTime, 0, 5);
    g->addWidget(chkbAllowSubmit, 1, 3);
    // Shares its grid cell with the tick box above. The closure below shows exactly one of the
    // two, depending on Submitted.
    g->addWidget(lblAlreadySubmitted, 1, 3);
    v->addWidget(upper);

    auto *lower = new QGroupBox(page);
    SetHelpTopic(lower, 1500);
    auto *f = new QGridLayout(lower);
    cmboTypeOfError = new QComboBox(lower);
    cmboTypeOfError->setToolTip(QStringLiteral("Type of error"));
    f->addWidget(mandatoryLabel(QStringLiteral("Type of Incident:"), cmboTypeOfError), 0, 0);
    f->addWidget(cmboTypeOfError, 0, 1, 1, 3);
    auto *stagePanel = new QGroupBox(lower);
    // ShowField() looks widgets up by object name, so renaming this or the tick boxes below
    // changes what it can find.
    stagePanel->setObjectName(QStringLiteral("stagePanel"));
    auto *sg = new QGridLayout(stagePanel);
    for (int i = 0; i < 6; ++i) {
        chkStage[i] = new QCheckBox(QString::fromLatin1(kStageCaptions[i]), stagePanel);
        chkStage[i]->setObjectName(QStringLiteral("chkStage%1").arg(i + 1));
        // Fills three rows and two columns downwards: i = 4, Monitoring, lands in row 1, column 1.
        sg->addWidget(chkStage[i], i % 3, i / 3);
        // clicked is raised by the user only, not by the setChecked of a redraw. The editor counts
        // stages from 1, so tick box 0 reports stage 1.
        connect(chkStage[i], &QCheckBox::clicked, this, [this, i](bool on) { edited([&] { m_editor->StageClicked(i + 1, on); }); });
    }
    auto *stageLabels = new QVBoxLayout;
    stageLabels->addWidget(mandatoryLabel(QStringLiteral("Stage(s) involved:"), stagePanel));
    stageLabels->addWidget(mandatoryLabel(QStringLiteral("(Check all that apply)"), stagePanel));
    stageLabels->addStretch();
    f->addLayout(stageLabels, 1, 0);
    f->addWidget(stagePanel, 1, 1, 1, 3);
    editNumOccurrence = new QSpinBox(lower);
    // The minimum, -1, stands for a null in the row, which keeps "not given" apart from a real 0.
    editNumOccurrence->setRange(-1, 999);
    // The spin box shows this text in place of -1. It is a space because an empty string would
    // switch the feature off and display the number itself.
    editNumOccurrence->setSpecialValueText(QStringLiteral(" "));
    f->addWidget(new QLabel(QStringLiteral("Number Of Occurrences/Doses:"), lower), 2, 0);
    f->addWidget(editNumOccurrence, 2, 1);
    chkbPerpetuated = new QCheckBox(QStringLiteral("Was incident perpetuated?"), lower);
    editErrPerpetuatedBy = new QLineEdit(lower);
    f->addWidget(chkbPerpetuated, 3, 0);
    f->addWidget(new QLabel(QStringLiteral("Details:"), lower), 3, 1, Qt::AlignRight);
    f->addWidget(editErrPerpetuatedBy, 3, 2, 1, 2);
    memoErrDescription = memo(lower, 120);
    memoErrDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    f->addWidget(new QLabel(QStringLiteral("Description/How\nDiscovered:\n(No Names Please!)"), lower), 4, 0, Qt::AlignTop);
    f->addWidget(memoErrDescription, 4, 1, 1, 3);
    f->setColumnStretch(3, 1);
    v->addWidget(lower, 1);

    // An emptied box clears the date as the clearing keys did.
    connect(editEventDate, &DateBox::dateEdited, this, [this](const QDate &d) {
        edited([&] {
            if (d.isValid())
                m_editor->EventDateLeft(d);
            else
                m_editor->EventDateCleared();
        });
    });
    // Only colours the text while it is being typed and writes nothing. The value reaches the row
    // through commitEventTime().
    connect(cmboEventTime, &QComboBox::editTextChanged, this, [this](const QString &t) {
        cmboEventTime->lineEdit()->setStyleSheet(EventTimeTextValid(t) ? QString() : QStringLiteral("color: red;"));
    });
    // The typed time is read when the box is left or Enter is pressed.
    m_timeLeft = new LeaveFilter(this, [this] { return commitEventTime(); });
    // Watches the box and its inner line edit, so that a key or a loss of focus is caught
    // whichever of the two receives it.
    cmboEventTime->installEventFilter(m_timeLeft);
    cmboEventTime->lineEdit()->installEventFilter(m_timeLeft);
    // A time picked from the list is read at once, without waiting for the box to be left.
    // activated comes from user choices only, so a redraw does not trigger it.
    connect(cmboEventTime, qOverload<int>(&QComboBox::activated), this, [this] { commitEventTime(); });
    // Adds this tab's part of the redraw. refresh() runs these closures with m_refreshing set and
    // an incident open, so they may read the row freely and need not block signals.
    m_refreshers << [this] {
        DBText1->setText(m_editor->row().isNull("IncidenceNo") ? QString() : m_editor->row().text("IncidenceNo"));
        editEventDate->setDate(m_editor->eventDate());
        // The box holds the formatted form of the stored time. Save() compares against the same
        // formatting to detect a typed time that was not read yet, so the two must stay alike.
        cmboEventTime->setEditText(EventTimeBoxText(m_editor->row().text("EventTime")));
        const bool submitted = m_editor->row().value("Submitted").toBool();
        chkbAllowSubmit->setVisible(!submitted);
        lblAlreadySubmitted->setVisible(submitted);
        for (int i = 0; i < 6; ++i)
            chkStage[i]->setChecked(m_editor->stageChecked(i + 1));
        const QVariant n = m_editor->row().value("NumberOfOccurrence");
        // Null becomes -1 and shows as blank; a stored 3 shows as 3.
        editNumOccurrence->setValue(n.isNull() ? -1 : n.toInt());
        chkbPerpetuated->setChecked(m_editor->row().value("Perpetuated").toBool());
    };
    m_binder->check(chkbAllowSubmit, QStringLiteral("AllowSubmit"));
    m_binder->combo(cmboTypeOfError, QStringLiteral("TypeOfError")).caption(QStringLiteral("Type of Incident"));
    // valueChanged also fires for the setValue of a redraw, and edited() ignores it then. Going
    // below zero is turned back into a null: -1 clears the field, 0 stores 0.
    connect(editNumOccurrence, qOverload<int>(&QSpinBox::valueChanged), this, [this](int n) {
        edited([&] { m_editor->SetField(QStringLiteral("NumberOfOccurrence"), n < 0 ? QVariant() : QVariant(n)); });
    });
    connect(chkbPerpetuated, &QCheckBox::clicked, this, [this](bool on) { edited([&] { m_editor->PerpetuatedChanged(on); }); });
    m_binder->text(editErrPerpetuatedBy, QStringLiteral("ErrorPerpetuatedBy"))
        .caption(QStringLiteral("Details"))
        .enabledWhen([this] { return m_editor->perpetuatedDetailsEnabled(); });
    m_binder->memo(memoErrDescription, QStringLiteral("ErrorDescription")).caption(QStringLiteral("Description/How Discovered"));
    return page;
}

// Builds the outcome tab. The severity is written by an editor rule and not by the binder, and its
// closure also redraws the text that belongs to it.
QWidget *TfrmMederr::buildOutcomeTab()
{
    auto *page = new QWidget;
    auto *f = new QFormLayout(page);
    cmboErrorDiscoveredBy = new QComboBox(page);
    cmboSeverity = new QComboBox(page);
    SetListColumns(cmboSeverity, {QStringLiteral("Severity"), QStringLiteral("Description")}, 9);
    // The list is pick-only, so the two clearing keys are the way to take a chosen severity back.
    // They run the same rule as a choice, with an empty code. The box owns the filter.
    cmboSeverity->installEventFilter(new ClearKey(cmboSeverity, [this] {
        // A list that Prepare() disabled for a view-only record must not be emptied.
        if (cmboSeverity->isEnabled())
            edited([&] { m_editor->OutcomeChosen(QString()); });
    }));
    memoOutcomDescription = memo(page, 60);
    // Not bound to a field: the text is derived from the outcome code at each redraw, so anything
    // typed here would be lost.
    memoOutcomDescription->setReadOnly(true);
    // Shows the chosen outcome's text: Tab passes it by (a click still
    // selects its text for copying).
    memoOutcomDescription->setFocusPolicy(Qt::ClickFocus);
    cmboIntervention = new QComboBox(page);
    memoRelevantInformation = memo(page, 140);
    f->addRow(QStringLiteral("Incident discovered by:"), cmboErrorDiscoveredBy);
    f->addRow(mandatoryLabel(QStringLiteral("Severity:"), cmboSeverity), cmboSeverity);
    f->addRow(QStringLiteral("Outcome:"), memoOutcomDescription);
    f->addRow(QStringLiteral("Intervention:"), cmboIntervention);
    f->addRow(new QLabel(QStringLiteral("If available, please provide relevant patient information:\n(No Names Please!)"), page));
    f->addRow(memoRelevantInformation);
    m_binder->combo(cmboErrorDiscoveredBy, QStringLiteral("ErrorDiscoveredBy"));
    connect(cmboSeverity, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { edited([&] { m_editor->OutcomeChosen(cmboSeverity->itemData(i).toString()); }); });
    // Both boxes are drawn from the same Outcome field, which keeps the code and its explanation
    // in step.
    m_refreshers << [this] {
        setCurrentData(cmboSeverity, m_editor->row().value("Outcome"));
        memoOutcomDescription->setPlainText(OutcomeDescription(m_editor->row().text("Outcome")));
    };
    m_binder->combo(cmboIntervention, QStringLiteral("Intervention"));
    m_binder->memo(memoRelevantInformation, QStringLiteral("RelevantInformation")).caption(QStringLiteral("Relevant patient information"));
    return page;
}

// Builds three equal product groups. Arrays and closures count products from 0, while captions,
// field names and the editor's rules count from 1.
QWidget *TfrmMederr::buildProductsTab()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    QGridLayout *grids[3] = {};
    for (int n = 0; n < 3; ++n) {
        auto *box = new QGroupBox(QStringLiteral(" Product %1 ").arg(n + 1), page);
        auto *g = new QGridLayout(box);
        editProductName[n] = new QLineEdit(box);
        cboGenericName[n] = new QComboBox(box);
        cboGenericName[n]->setEditable(true);
        cboGenericName[n]->setInsertPolicy(QComboBox::NoInsert);
        cboGenericName[n]->setObjectName(QStringLiteral("cboGenericName%1").arg(n + 1));
        editAHFS[n] = new QLineEdit(box);
        editStrength[n] = new QLineEdit(box);
        cmboAdmRoute[n] = new QComboBox(box);
        cmboAdmRoute[n]->setEditable(true);
        cmboAdmRoute[n]->setInsertPolicy(QComboBox::NoInsert);
        editManufacturer[n] = new QLineEdit(box);
        editLotNumber[n] = new QLineEdit(box);
        g->addWidget(new QLabel(QStringLiteral("Product Name:"), box), 0, 0);
        g->addWidget(editProductName[n], 0, 1);
        // Only the first product has a mandatory generic name; the other two groups get an
        // ordinary label.
        g->addWidget(n == 0 ? mandatoryLabel(QStringLiteral("Generic Name*:"), cboGenericName[n]) : new QLabel(QStringLiteral("Generic Name:"), box), 0, 2);
        g->addWidget(cboGenericName[n], 0, 3);
        g->addWidget(new QLabel(QStringLiteral("AHFS Code:"), box), 0, 4);
        g->addWidget(editAHFS[n], 0, 5);
        g->addWidget(new QLabel(QStringLiteral("Strength:"), box), 1, 0);
        g->addWidget(editStrength[n], 1, 1);
        g->addWidget(new QLabel(QStringLiteral("Adm Route:"), box), 1, 2);
        g->addWidget(cmboAdmRoute[n], 1, 3);
        g->addWidget(new QLabel(QStringLiteral("Manufacturer:"), box), 2, 0);
        g->addWidget(editManufacturer[n], 2, 1);
        g->addWidget(new QLabel(QStringLiteral("Lot Number:"), box), 2, 2);
        g->addWidget(editLotNumber[n], 2, 3);
        if (n == 0) {
            // Below the generic name it explains, so that it widens no column.
            auto *note = new QLabel(QStringLiteral("*Type in N/A if drug is not involved or new drug name if not in list"), box);
            note->setWordWrap(true);
            g->addWidget(note, 3, 3, 1, 3, Qt::AlignTop);
        }
        const QFontMetrics plain(font());
        // Wide enough for ten digits in the dialog's font, plus 12 pixels for the frame and
        // margins.
        editAHFS[n]->setFixedWidth(plain.horizontalAdvance(QStringLiteral("0000000000")) + 12);
        g->setColumnStretch(1, 1);
        g->setColumnStretch(3, 2);
        grids[n] = g;
        v->addWidget(box);
        // The suffix of the column names: n = 0 gives ProductName1, AHFS1 and so on. It is
        // captured by value below, because the closures outlive the loop.
        const QString k = QString::number(n + 1);
        const QString group = QStringLiteral(" (Product %1)").arg(n + 1);
        m_binder->text(editProductName[n], "ProductName" + k).caption("Product Name" + group);
        m_binder->text(editAHFS[n], "AHFS" + k).caption("AHFS Code" + group);
        m_binder->text(editStrength[n], "Strength" + k).caption("Strength" + group);
        m_binder->text(editManufacturer[n], "Manufacturer" + k).caption("Manufacturer" + group);
        m_binder->text(editLotNumber[n], "LotNumber" + k).caption("Lot Number" + group);
        // Caps the typing at the column's width. The box is not bound as a text field, since its
        // value is written by the editor rules connected below.
        m_binder->limitText(cboGenericName[n]->lineEdit(), ColumnWidth(QStringLiteral("Mederr"), "GenericName" + k))
            .caption("Generic Name" + group);
        m_binder->limitText(cmboAdmRoute[n]->lineEdit(), ColumnWidth(QStringLiteral("Mederr"), "AdmRoute" + k))
            .caption("Adm Route" + group);
        // Runs at each change of the text, so the editor has the name before the box is left.
        // Changes made by a redraw are dropped by edited().
        connect(cboGenericName[n], &QComboBox::editTextChanged, this,
                [this, n](const QString &t) { edited([&] { m_editor->GenericNameTyped(n + 1, t); }); });
        connect(cboGenericName[n]->lineEdit(), &QLineEdit::editingFinished, this, [this, n] {
            if (m_refreshing)
                return;
            // The rule for a finished name. A true result means that the list of choices has to be
            // loaded again.
            if (m_editor->GenericNameLeft(n + 1, cboGenericName[n]->currentText())) {
                // A new name is offered by all three boxes.
                for (QComboBox *c : cboGenericName) {
                    // Clearing an editable list also empties its text, and adding items selects
                    // the first one. Unblocked, both would reach GenericNameTyped() as if the user
                    // had typed them and overwrite the products' names.
                    const QSignalBlocker b(c);
                    const QString keep = c->currentText();
                    c->clear();
                    c->addItems(m_editor->genericChoices());
                    // Puts back the text that was saved before the clearing, so only the list
                    // changes and not the name in the box.
                    c->setEditText(keep);
                }
            }
        });
        // Fires for typed text and for list choices alike. An emptied box is stored as null, not
        // as an empty string.
        connect(cmboAdmRoute[n], &QComboBox::currentTextChanged, this,
                [this, k](const QString &t) { edited([&] { m_editor->SetField("AdmRoute" + k, t.isEmpty() ? QVariant() : QVariant(t)); }); });
        m_refreshers << [this, n, k] {
            // Every keystroke ends in a redraw. Setting the same text again would move the cursor
            // to the end, so a user typing in the middle of a name would lose the place.
            if (cboGenericName[n]->currentText() != m_editor->genericText(n + 1)) {
                cboGenericName[n]->setEditText(m_editor->genericText(n + 1));
                // A long name shows its start.
                if (!cboGenericName[n]->hasFocus())
                    cboGenericName[n]->lineEdit()->setCursorPosition(0);
            }
            cmboAdmRoute[n]->setEditText(m_editor->row().text("AdmRoute" + k));
        };
    }
    // The three groups share their label columns' widths (the widest label
    // of each column, the bold mandatory one included), so that their boxes
    // line up.
    for (int column : {0, 2, 4}) {
        // A widget that spans on into the next column is skipped, as it is no label. The note
        // under product 1 covers columns 3 to 5, so for column 4 the same item is found at 4 and
        // at 5 and does not widen the label column.
        int widest = 0;
        for (QGridLayout *g : grids)
            for (int r = 0; r < g->rowCount(); ++r)
                if (QLayoutItem *item = g->itemAtPosition(r, column))
                    if (item->widget() && g->itemAtPosition(r, column + 1) != item)
                        widest = qMax(widest, item->widget()->sizeHint().width());
        // A second pass, because the common width is known only after the labels of all three
        // groups have been measured.
        for (QGridLayout *g : grids)
            g->setColumnMinimumWidth(column, widest);
    }
    v->addStretch();
    return page;
}

// Builds the reporter tab: an editable list where the user picks a known reporter or types a new
// one, and three labels that show the details of the one chosen.
QWidget *TfrmMederr::buildReporterTab()
{
    auto *page = new QWidget;
    auto *f = new QFormLayout(page);
    lookReporter = new QComboBox(page);
    lookReporter->setEditable(true);
    lookReporter->setInsertPolicy(QComboBox::NoInsert);
    SetListColumns(lookReporter, {QStringLiteral("Name"), QStringLiteral("Title"), QStringLiteral("Site")}, 12);
    m_binder->limitText(lookReporter->lineEdit(), ColumnWidth(QStringLiteral("Reporter"), QStringLiteral("Name")))
        .caption(QStringLiteral("Reporter"));
    lblReporterName = new QLabel(page);
    lblReporterTitle = new QLabel(page);
    lblReporterSite = new QLabel(page);
    f->addRow(QStringLiteral("Reporter :"), lookReporter);
    f->addRow(QStringLiteral("Name :"), lblReporterName);
    f->addRow(QStringLiteral("Title :"), lblReporterTitle);
    f->addRow(QStringLiteral("Site :"), lblReporterSite);
    // Picking an entry hands the editor the reporter's ID, which is kept as the data of the entry.
    connect(lookReporter, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { edited([&] { m_editor->ReporterChosen(lookReporter->itemData(i)); }); });
    connect(lookReporter->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (m_refreshing)
            return;
        const QString typed = lookReporter->currentText().trimmed();
        // Only a name that is not in the list is added. findText compares the whole text with its
        // case by default, so a different spelling counts as a new reporter.
        if (!typed.isEmpty() && lookReporter->findText(typed) < 0)
            edited([&] { m_editor->AddReporter(typed); });
    });
    // Rebuilds the list from the table at each redraw, so a reporter added by the handler above
    // can appear as soon as its rule has run. The list must be filled before the current ID is
    // looked up in it.
    m_refreshers << [this] {
        // The hospital's reporters, as the data module's filtered view has them.
        Dataset &r = m_dm.tbReporter;
        QList<QStringList> rows;
        QVariantList ids;
        for (int i = 0; i < r.recordCount(); ++i) {
            rows << QStringList{r.valueAt(i, r.fieldIndex("Name")).toString(), r.valueAt(i, r.fieldIndex("Title")).toString(),
                                r.valueAt(i, r.fieldIndex("Site")).toString()};
            ids << r.valueAt(i, r.fieldIndex("ReporterID"));
        }
        FillListColumns(lookReporter, rows, ids, true);
        const QVariant id = m_editor->row().value("ReporterID");
        setCurrentData(lookReporter, id);
        // Stay empty when no row matches, which blanks the labels instead of leaving the details
        // of another reporter.
        QString name, title, site;
        // A null ID is ruled out first because it would convert to 0 and could match a reporter
        // numbered 0. Comparing as integers makes the test independent of the numeric type that
        // each table delivers.
        for (int i = 0; i < r.recordCount(); ++i)
            if (!id.isNull() && r.valueAt(i, r.fieldIndex("ReporterID")).toLongLong() == id.toLongLong()) {
                name = r.valueAt(i, r.fieldIndex("Name")).toString();
                title = r.valueAt(i, r.fieldIndex("Title")).toString();
                site = r.valueAt(i, r.fieldIndex("Site")).toString();
            }
        lblReporterName->setText(name);
        lblReporterTitle->setText(title);
        lblReporterSite->setText(site);
    };
    return page;
}

// Builds the follow-up tab. Its four boxes are plain bound fields, so it needs neither editor
// rules nor a redraw closure of its own.
QWidget *TfrmMederr::buildFollowUpTab()
{
    auto *page = new QWidget;
    auto *f = new QFormLayout(page);
    cmboAction = new QComboBox(page);
    memoComments = memo(page);
    memoPhysicianComments = memo(page);
    DBMemo1 = memo(page);
    f->addRow(QStringLiteral("Action:"), cmboAction);
    f->addRow(new QLabel(QStringLiteral("Recommendations:\n(No Names Please!)"), page), memoComments);
    f->addRow(new QLabel(QStringLiteral("Physician Comments:\n(No Names Please!)"), page), memoPhysicianComments);
    f->addRow(QStringLiteral("Additional Comments:"), DBMemo1);
    m_binder->combo(cmboAction, QStringLiteral("Action"));
    // Mind the names: the Recommendations box writes the field Comments, while the one captioned
    // Additional Comments writes AddComments.
    m_binder->memo(memoComments, QStringLiteral("Comments")).caption(QStringLiteral("Recommendations"));
    m_binder->memo(memoPhysicianComments, QStringLiteral("PhysicianComments")).caption(QStringLiteral("Physician Comments"));
    m_binder->memo(DBMemo1, QStringLiteral("AddComments")).caption(QStringLiteral("Additional Comments"));
    return page;
}

// Builds the patient tab. Birth date, age and unit go through editor rules because they bear on
// each other and on the age category, and the editor also decides which of the boxes are enabled.
QWidget *TfrmMederr::buildPatientTab()
{
    auto *page = new QWidget;
    auto *g = new QGridLayout(page);
    chkbNonPatient = new QCheckBox(QStringLiteral("Non-patient specific:"), page);
    chkbNonPatient->setLayoutDirection(Qt::RightToLeft);
    editPatientNo = new QLineEdit(page);
    editLastName = new QLineEdit(page);
    editFirstName = new QLineEdit(page);
    editBirthdate = dateBox(page, QDate(1900, 1, 1));
    editAge = new QLineEdit(page);
    editAge->setMaxLength(3);
    // Accepts nothing, one or two digits, or three digits that start with 1: 7, 99 and 199 pass,
    // 200 is refused while it is typed.
    editAge->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^(1?[0-9]{0,2})$")), editAge));
    editAge->setMaximumWidth(60);
    cmboUnitOfAge = new QComboBox(page);
    cmboUnitOfAge->addItems({QString(), QStringLiteral("Day"), QStringLiteral("Month"), QStringLiteral("Year")});
    cmboAgeCat = new QComboBox(page);
    auto *genderBox = new QWidget(page);
    genderBox->setObjectName(QStringLiteral("rdioGenderGroup"));
    rdioGenderGroup = new QButtonGroup(genderBox);
    auto *gh = new QHBoxLayout(genderBox);
    gh->setContentsMargins(4, 2, 4, 2);
    // The position is the button's ID in the group and must match the order of the codes M, F, U
    // given to the binder below.
    const char *genders[3][2] = {{"Male", "M"}, {"Female", "F"}, {"Unknown", "U"}};
    for (int i = 0; i < 3; ++i) {
        rdGender[i] = new QRadioButton(QString::fromLatin1(genders[i][0]), genderBox);
        gh->addWidget(rdGender[i]);
        rdioGenderGroup->addButton(rdGender[i], i);
    }
    cmboProgramService = new QComboBox(page);
    cmboNursingUnit = new QComboBox(page);
    DBEdit1 = new QLineEdit(page);
    DBEdit1->setReadOnly(true);
    // Shows the type stored with the nursing unit and takes no input, so Tab and clicks pass it
    // by.
    DBEdit1->setFocusPolicy(Qt::NoFocus);
    cmboDiagnosis = new QComboBox(page);
    cmboDiagnosis->setEditable(true);
    cmboDiagnosis->setInsertPolicy(QComboBox::NoInsert);
    m_binder->limitText(cmboDiagnosis->lineEdit(), ColumnWidth(QStringLiteral("LookupTable"), QStringLiteral("TheValue")))
        .caption(QStringLiteral("Diagnosis"));

    // Next free grid row, advanced by the helper below. After the last of the twelve labelled rows
    // it is 13, and that empty row takes the stretch, which keeps the boxes together at the top.
    int r = 0;
    g->addWidget(chkbNonPatient, r++, 0, 1, 2, Qt::AlignLeft);
    auto row = [&](QWidget *label, QWidget *w) {
        g->addWidget(label, r, 0);
        g->addWidget(w, r++, 1);
    };
    row(new QLabel(QStringLiteral("Patient No:"), page), editPatientNo);
    row(new QLabel(QStringLiteral("Last Name:"), page), editLastName);
    row(new QLabel(QStringLiteral("First Name:"), page), editFirstName);
    row(new QLabel(QStringLiteral("Birth Date:"), page), editBirthdate);
    row(new QLabel(QStringLiteral("Age (at time of event):"), page), editAge);
    row(new QLabel(QStringLiteral("Unit of Age:"), page), cmboUnitOfAge);
    row(mandatoryLabel(QStringLiteral("Age Category:"), cmboAgeCat), cmboAgeCat);
    auto *genderLabel = new QLabel(QStringLiteral("Gender:"), page);
    row(genderLabel, genderBox);
    row(new QLabel(QStringLiteral("Program/Service:"), page), cmboProgramService);
    row(mandatoryLabel(QStringLiteral("Nursing Unit:"), cmboNursingUnit), cmboNursingUnit);
    row(new QLabel(QStringLiteral("Nursing Unit Type:"), page), DBEdit1);
    row(new QLabel(QStringLiteral("Diagnosis:"), page), cmboDiagnosis);
    g->setColumnStretch(1, 1);
    g->setRowStretch(r, 1);

    connect(chkbNonPatient, &QCheckBox::clicked, this, [this](bool on) { edited([&] { m_editor->NonPatientChanged(on); }); });
    // One condition shared by the fields that describe the patient, so they are enabled and
    // disabled together.
    auto patient = [this] { return m_editor->patientEnabled(); };
    m_binder->text(editPatientNo, QStringLiteral("PatientNo")).caption(QStringLiteral("Patient No")).enabledWhen(patient);
    m_binder->text(editLastName, QStringLiteral("LastName")).caption(QStringLiteral("Last Name")).enabledWhen(patient);
    m_binder->text(editFirstName, QStringLiteral("FirstName")).caption(QStringLiteral("First Name")).enabledWhen(patient);
    m_binder->radios(rdioGenderGroup, QStringLiteral("Gender"), {QStringLiteral("M"), QStringLiteral("F"), QStringLiteral("U")})
        .enabledWhen(patient)
        .mandatory(genderLabel);
    connect(editBirthdate, &DateBox::dateEdited, this, [this](const QDate &d) {
        edited([&] {
            if (d.isValid())
                m_editor->BirthDateLeft(d);
            else
                m_editor->BirthDateCleared();
        });
    });
    // Passes number and unit together whichever of them changed, as the age makes sense only with
    // both. textEdited and activated report user input only, so a redraw does not run the rule.
    auto ageRule = [this] { edited([&] { m_editor->AgeEntered(editAge->text(), cmboUnitOfAge->currentText()); }); };
    connect(editAge, &QLineEdit::textEdited, this, ageRule);
    connect(cmboUnitOfAge, qOverload<int>(&QComboBox::activated), this, ageRule);
    // The editor decides whether the user may choose the category, and the next call lets the
    // binder ask whether the value was worked out by the program instead.
    m_binder->combo(cmboAgeCat, QStringLiteral("AgeCategory")).enabledWhen([this] { return m_editor->ageCategoryEnabled(); });
    m_binder->setFilledByProgram(cmboAgeCat, [this] { return m_editor->ageCategoryWorkedOut(); });
    m_binder->combo(cmboProgramService, QStringLiteral("MedicalService"));
    connect(cmboNursingUnit, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { edited([&] { m_editor->NursingUnitChosen(cmboNursingUnit->itemData(i).toString()); }); });
    connect(cmboDiagnosis, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { edited([&] { m_editor->SetField("Diagnosis", cmboDiagnosis->itemData(i)); }); });
    connect(cmboDiagnosis->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (m_refreshing)
            return;
        const QString typed = cmboDiagnosis->currentText().trimmed();
        // Three cases: a text that differs from the stored one and is not in the list is added as
        // a new lookup value, a text in the list is stored as it is, and an unlisted text equal to
        // the stored one is left alone.
        if (typed != m_editor->row().text("Diagnosis") && cmboDiagnosis->findData(typed) < 0) {
            edited([&] { m_editor->AddLookupValue(QStringLiteral("Diagnosis"), typed); });
            // The lists are loaded again to offer the new value. That empties the boxes after
            // edited() has already redrawn them, so a further refresh() is needed to bring the
            // selections back.
            fillLists();
            refresh();
        } else if (cmboDiagnosis->findData(typed) >= 0) {
            edited([&] { m_editor->SetField("Diagnosis", typed); });
        }
    });
    // Redraws the boxes that the binder does not handle here, together with their enabled state,
    // which can change with any edit that touches the patient or the age.
    m_refreshers << [this] {
        const Dataset &row = m_editor->row();
        chkbNonPatient->setChecked(row.value("Non_Patient").toBool());
        editBirthdate->setEnabled(m_editor->patientEnabled());
        editBirthdate->setDate(m_editor->birthDate());
        editAge->setText(row.isNull("Age") ? QString() : row.text("Age"));
        editAge->setEnabled(m_editor->ageEnabled());
        cmboUnitOfAge->setCurrentText(UnitOfAgeText(row.text("Unit_Of_Age")));
        cmboUnitOfAge->setEnabled(m_editor->unitEnabled());
        setCurrentData(cmboNursingUnit, row.value("NursingUnit"));
        DBEdit1->setText(row.text("NursingUnitType"));
        setCurrentData(cmboDiagnosis, row.value("Diagnosis"));
    };
    return page;
}

// Builds the analyzer tab: one tick box for each entry of kIssueCaptions and the button that opens
// the analyzer.
QWidget *TfrmMederr::buildAnalyzerTab()
{
    auto *page = new QWidget;
    SetHelpTopic(page, 2300);
    auto *v = new QVBoxLayout(page);
    for (const auto &issue : kIssueCaptions) {
        const QString col = QString::fromLatin1(issue[0]);
        auto *c = new QCheckBox(QString::fromLatin1(issue[1]), page);
        chkIssue.insert(col, c);
        v->addWidget(c);
        // The column name is captured by value because the loop variable is gone by the time the
        // box is clicked. Each box also gets its own redraw closure.
        connect(c, &QCheckBox::clicked, this, [this, col](bool on) { edited([&] { m_editor->IssueClicked(col, on); }); });
        m_refreshers << [this, c, col] { c->setChecked(m_editor->row().value(col).toBool()); };
    }
    btnPossibleCauses = new QPushButton(QStringLiteral("Possible Ca&uses..."), page);
    v->addWidget(btnPossibleCauses, 0, Qt::AlignLeft);
    connect(btnPossibleCauses, &QPushButton::clicked, this, [this] {
        // The analyzer works on a saved, numbered incident.
        if (m_editor->row().isEditing()) {
            try {
                if (const auto f = m_editor->Save(true))
                    ShowField(int(f->tab), f->control);
            } catch (const DbError &e) {
                HandleDatabaseError(e);
            } catch (const AppError &e) {
                ShowError(e.message());
            }
        }
        ShowAnalyzer(this, m_dm, m_editor->row(), setCurrentAnalyzer, refreshRevisionCommand);
        // tbAqData belongs to the data module that the dialog shares, so its filter is lifted once
        // the analyzer returns.
        ClearTableFilter(m_dm.tbAqData);
        // The owner of the dialog may leave this callback unset, and calling an empty one would
        // throw.
        if (refreshRevisionCommand)
            refreshRevisionCommand();
        // Must come before the redraw, so that the buttons reflect the state that the editor has
        // after the analyzer.
        m_editor->MarkChangedAfterAnalyzer();
        refresh();
    });
    v->addStretch();
    return page;
}

// Loads the choices of the lists again, except for the nursing units and the reporters, which are
// filled elsewhere. It leaves the boxes without their proper selection, so a refresh() has to
// follow whenever an incident is open.
void TfrmMederr::fillLists()
{
    // Clearing and filling change the current entry and the text. With signals on, the handlers
    // would take that for user input and write it into the row.
    const QSignalBlocker b1(cmboTypeOfError), b2(cmboErrorDiscoveredBy), b3(cmboSeverity), b4(cmboAgeCat);
    // The first column of the query becomes the data of the entry, which is what gets stored and
    // searched; the callback builds only the caption. With withEmpty the list starts with an entry
    // without data, so that the field can be left unset.
    auto fillQuery = [this](QComboBox *c, const QString &sql, bool withEmpty, const std::function<QString(Query &)> &text) {
        const QSignalBlocker b(c);
        c->clear();
        if (withEmpty)
            c->addItem(QString(), QVariant());
        Query q(m_dm.db(), sql);
        while (q.next())
            c->addItem(text(q), q.value(0));
    };
    fillQuery(cmboTypeOfError, QStringLiteral("SELECT Code, Description FROM TypeError ORDER BY Sequence"), true,
              [](Query &q) { return q.text(1); });
    fillQuery(cmboErrorDiscoveredBy, QStringLiteral("SELECT Code, Description FROM TypePersonnel ORDER BY Sequence"), true,
              [](Query &q) { return q.text(1); });
    {
        // The nine outcomes in two titled columns; the box shows the letter and the harm group.
        QList<QStringList> rows;
        QVariantList codes;
        Query q(m_dm.db(), QStringLiteral("SELECT Code, Severity, Description FROM SeverityOutcome ORDER BY Code"));
        while (q.next()) {
            // Code and severity share the first column with two spaces between them, and the
            // description fills the second. The bare code is kept separately as the data.
            rows << QStringList{q.text(0) + QStringLiteral("  ") + q.text(1), q.text(2)};
            codes << q.value(0);
        }
        FillListColumns(cmboSeverity, rows, codes);
    }
    {
        const QSignalBlocker b(cmboAgeCat);
        cmboAgeCat->clear();
        cmboAgeCat->addItem(QString(), QVariant());
        Query q(m_dm.db(), QStringLiteral("SELECT AgeCategory, Description FROM AgeCategory"));
        // Only the first letter of the category is kept as data, so a category that starts with P
        // is stored as P. The first letters must therefore differ, or the lookup would find the
        // earlier entry for both.
        while (q.next())
            cmboAgeCat->addItem(q.text(0) + QStringLiteral(" (") + q.text(1).trimmed() + ')', q.text(0).left(1));
    }
    // Lookup values have no code: caption and data are the same text, which lets the diagnosis
    // handler search the data for what was typed.
    auto lookup = [this](QComboBox *c, const QString &field) {
        const QSignalBlocker b(c);
        QStringList values;
        m_dm.LoadLookupValues(values, QStringLiteral("Mederr"), field);
        c->clear();
        for (const auto &v : values)
            c->addItem(v, v);
    };
    lookup(cmboAction, QStringLiteral("Action"));
    lookup(cmboIntervention, QStringLiteral("Intervention"));
    lookup(cmboDiagnosis, QStringLiteral("Diagnosis"));
    lookup(cmboProgramService, QStringLiteral("MedicalService"));
    QStringList times;
    FillTimeChoices(times);
    const QSignalBlocker bt(cmboEventTime);
    cmboEventTime->clear();
    cmboEventTime->addItems(times);
    for (int n = 0; n < 3; ++n) {
        const QSignalBlocker bg(cboGenericName[n]), br(cmboAdmRoute[n]);
        // Filled only while empty. Later additions are made by the handler in the products tab,
        // which takes care to keep the typed names.
        if (cboGenericName[n]->count() == 0)
            cboGenericName[n]->addItems(m_editor->genericChoices());
        cmboAdmRoute[n]->clear();
        cmboAdmRoute[n]->addItems(RouteChoices());
    }
}

// Brings the dialog to a fresh state for one incident. The editor opens first because the lists,
// the view-only state, the caption and the redraw all depend on it.
void TfrmMederr::Prepare(bool isNew, int incidenceNo)
{
    const WaitCursor wait;
    m_editor->Open(isNew, incidenceNo);
    tabs->setCurrentIndex(0);
    fillLists();
    {
        // The hospital's nursing units.
        const QSignalBlocker b(cmboNursingUnit);
        cmboNursingUnit->clear();
        // The empty first entry lets the user take a nursing unit back.
        cmboNursingUnit->addItem(QString(), QVariant());
        Dataset &u = m_dm.tbNursingUnitMap;
        for (int i = 0; i < u.recordCount(); ++i) {
            const QString unit = u.valueAt(i, u.fieldIndex("NursingUnit")).toString();
            // The caption adds the type in brackets, but the data is the bare unit name, since
            // that is what the row stores and the redraw searches for.
            cmboNursingUnit->addItem(unit + QStringLiteral("  (") + u.valueAt(i, u.fieldIndex("NursingUnitType")).toString() + ')', unit);
        }
    }
    // Sets every input on the tabs by its class, so new boxes of these kinds are covered without a
    // change here. Labels and group boxes are left out and stay readable in a view-only record.
    const bool editable = !m_editor->viewOnly();
    for (QWidget *w : tabs->findChildren<QWidget *>())
        if (qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractButton *>(w) ||
            qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QAbstractSpinBox *>(w))
            w->setEnabled(editable);
    chkIncomplete->setEnabled(editable);
    // Two causes lead to view only, and the text tells the user which one applies, as waiting for
    // another user does not help with a read-only database.
    lblViewOnly->setText(m_dm.db().isReadOnly() ? QStringLiteral("View only, the database is open read-only")
                                                : QStringLiteral("View only, record in use by another user"));
    lblViewOnly->setVisible(!editable);
    // The relaxed state must not carry over from the incident shown before. When the box was
    // ticked, its handler also resets the editor and the marks.
    chkMandatoryOff->setChecked(false);
    setWindowTitle(m_editor->caption());
    CentreOnOwner(this);
    const bool regular = m_dm.IsRegular();
    navMedErrRevision->setVisible(!regular);
    navMedErrPrint->setVisible(!regular);
    // Has to come after the blanket enabling above, so that the rules for single boxes, such as
    // the age or the birth date, decide last.
    refresh();
    // The form opens with the keyboard in the first box of the tab shown
    // (the incident's date on the first tab), so that typing starts there.
    FocusFirstControl(tabs->currentWidget());
}

// Runs the dialog modally for one incident and returns the editor's changed flag. The flag is read
// after the dialog has gone, when confirmClose() has already closed the editor, so it must survive
// that Close().
bool TfrmMederr::ShowIncident(bool isNew, int incidenceNo)
{
    Prepare(isNew, incidenceNo);
    exec();
    return m_editor->changedFlag();
}

// Hands the typed time to the editor and returns true when it raised no objection. It is reached
// by leaving the box, by Enter, by a choice from the list and by Save().
bool TfrmMederr::commitEventTime()
{
    // The refusal's own message takes the focus from the box, which would run this check again and
    // stack up messages. A redraw must not commit anything either.
    if (m_timeRefusing || m_refreshing)
        return false;
    // Copied first, because edited() ends in a redraw that puts the stored time back into the box.
    const QString typed = cmboEventTime->currentText();
    QString problem;
    edited([&] { problem = m_editor->TimeLeft(typed); });
    if (problem.isEmpty())
        return true;
    // The refused text stays in the box, selected, with the focus, so that
    // the user corrects it; the stored time is unchanged.
    m_timeRefusing = true;
    // The redraw has replaced the refused text by now, so it is put back for correction.
    cmboEventTime->setEditText(typed);
    ShowError(problem);
    m_timeRefusing = false;
    // Save() can get here while another tab is in front, and the box has to be visible before it
    // can take the focus.
    tabs->setCurrentIndex(int(IncidentTab::Incident));
    cmboEventTime->setFocus(Qt::OtherFocusReason);
    cmboEventTime->lineEdit()->selectAll();
    // Repeated from the event loop, since the check may run in the middle of a focus change that
    // would still move the focus away afterwards. With the box as context, the call is dropped if
    // the box is destroyed first.
    QTimer::singleShot(0, cmboEventTime, [box = cmboEventTime] {
        box->setFocus(Qt::OtherFocusReason);
        box->lineEdit()->selectAll();
    });
    return false;
}

// Copies the whole state of the editor into the widgets. Without an open incident there is no row
// to read, so it does nothing.
void TfrmMederr::refresh()
{
    if (!m_editor->isOpen())
        return;
    // Stays set while the closures and the binder fill the boxes; handlers that see it return
    // without writing. The form's own boxes below need it too, as setting the tick raises toggled.
    m_refreshing = true;
    for (const auto &r : m_refreshers)
        r();
    m_binder->load();
    chkIncomplete->setChecked(m_editor->row().value("Incomplete").toBool());
    const QDateTime created = m_editor->row().value("CreateDate").toDateTime();
    // The C locale gives English month names such as Mar whatever the user's settings. An incident
    // without a creation date shows an empty label.
    lblReportDate->setText(created.isValid() ? QLocale::c().toString(created.date(), QStringLiteral("dd-MMM-yyyy")) : QString());
    m_refreshing = false;
    refreshButtons();
}

// Derives the buttons from the editor's state. Save and Undo need changes in a record that may be
// edited; Print needs the opposite, no pending changes, because the report reads the database and
// would miss them.
void TfrmMederr::refreshButtons()
{
    const bool modified = m_editor->modified();
    const bool viewOnly = m_editor->viewOnly();
    navMedErrSave->setEnabled(modified && !viewOnly);
    navMedErrUndo->setEnabled(modified && !viewOnly);
    navMedErrPrint->setEnabled(!modified);
    // Revisions exist only for a stored incident. The callback is tested before it is called, and
    // without one the button stays off.
    navMedErrRevision->setEnabled(m_editor->incidenceNo() > 0 && !m_editor->isNew() && revisionEnabled && revisionEnabled());
    btnPossibleCauses->setEnabled(m_editor->possibleCausesEnabled());
}

// Brings a field that the editor names to the user's attention. The tab is switched first so that
// the box is visible when it gets the focus.
void TfrmMederr::ShowField(int tab, const QString &control)
{
    tabs->setCurrentIndex(tab);
    // The lookup goes by object name. The named cases below serve the four boxes that it does not
    // find, and a control that matches nothing leaves only the tab switched.
    if (QWidget *w = findChild<QWidget *>(control); w && w->isEnabled())
        w->setFocus();
    else if (control == QLatin1String("cmboTypeOfError"))
        cmboTypeOfError->setFocus();
    else if (control == QLatin1String("cmboSeverity"))
        cmboSeverity->setFocus();
    else if (control == QLatin1String("cmboAgeCat"))
        cmboAgeCat->setFocus();
    else if (control == QLatin1String("cmboNursingUnit"))
        cmboNursingUnit->setFocus();
}

// Stores the incident. An untouched time box equals the formatted stored time, so the time check
// runs only when something was typed.
void TfrmMederr::Save()
{
    // A time typed but not yet read is read first; one that is no time
    // stops the save, so that what is saved is what the box shows.
    if (cmboEventTime->currentText() != EventTimeBoxText(m_editor->row().text("EventTime")) && !commitEventTime())
        return;
    try {
        // A returned field is one the user has to attend to, and the dialog goes there; an empty
        // result asks for nothing.
        if (const auto f = m_editor->Save())
            ShowField(int(f->tab), f->control);
    } catch (const DbError &e) {
        HandleDatabaseError(e);
    } catch (const AppError &e) {
        ShowError(e.message());
    }
    if (refreshRevisionCommand)
        refreshRevisionCommand();
    // Runs after success and after errors alike, so the boxes, the incident number and the buttons
    // show where the editor stands now.
    refresh();
}

void TfrmMederr::Print()
{
    // The report reads the incident from the database: a new incident that
    // was never saved is saved first, when the user agrees.
    if (m_editor->incidenceNo() <= 0) {
        if (m_editor->viewOnly() ||
            !Confirm(QStringLiteral("This new incident has not been saved yet.\rSave it now and print it?")))
            return;
        // Save() reports its own problems and returns nothing, so success is judged by the state
        // it leaves: a real number and no pending changes.
        Save();
        if (m_editor->incidenceNo() <= 0 || m_editor->modified())
            return; // not saved: the save said why
    }
    PrintOneIncident(m_dm, m_editor->incidenceNo(), this);
}

// The redraw also replaces a time that was typed but not yet read, as the box is filled from the
// row again.
void TfrmMederr::Undo()
{
    m_editor->Undo();
    refresh();
}

// Asks the editor whether the incident may be closed and, if so, closes it. False means that the
// dialog has to stay open with the incident untouched.
bool TfrmMederr::confirmClose()
{
    // Closing can be asked for again while Close() below is still running; that second request is
    // let through without another question.
    if (m_closing)
        return true;
    if (!m_editor->ConfirmClose(ApplicationClosing()))
        return false;
    m_closing = true;
    // Taken before Close(), after which the editor no longer has the incident open.
    m_closedIncidenceNo = m_editor->incidenceNo();
    m_editor->Close();
    // Reset so that the next incident shown in the same dialog is asked about again.
    m_closing = false;
    return true;
}

// The Close button and the Esc key both end here, so neither can leave the dialog without the
// editor's consent.
void TfrmMederr::reject()
{
    if (confirmClose())
        QDialog::reject();
}

// Handles the window's own close button. With no incident open there is nothing to ask; otherwise
// a refusal ignores the event, which keeps the window on the screen.
void TfrmMederr::closeEvent(QCloseEvent *e)
{
    if (!m_editor->isOpen() || confirmClose())
        QDialog::closeEvent(e);
    else
        e->ignore();
}

} // namespace tolvane
