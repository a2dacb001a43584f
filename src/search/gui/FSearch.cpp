/*
 * Lets the user put together an incident search on five tabs and hands the resulting condition to
 * the data module. RunSearch drives it: loadControls fills the widgets from m_criteria, okClicked
 * checks the entries before the dialog closes, controlsAsCriteria reads them back, and
 * BuildSearchCondition makes the condition from them. m_criteria holds the last accepted entries,
 * while the widgets are a working copy that Cancel leaves behind. The page builders create the
 * controls and their connections; loadControls supplies the values and so may run only after all
 * five pages exist.
 */
#include "search/gui/FSearch.h"

#include "common/gui/HelpViewer.h"
#include "data/DVELM.h"
#include "data/Dataset.h"
#include "data/UGlobal.h"
#include "common/core/TypedDate.h"
#include "search/gui/SearchDateBox.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tolvane {

namespace {

// Disabled edits and lists show the button-face colour, enabled ones the
// window colour.
void paintByState(QWidget *w)
{
    QPalette p = w->palette();
    // The colours come from the style's standard palette, not from the widget's own, because an
    // earlier call has already overwritten the widget's Base colour and the normal one could not
    // be recovered from there.
    p.setColor(QPalette::Base, w->isEnabled() ? w->style()->standardPalette().color(QPalette::Base)
                                              : w->style()->standardPalette().color(QPalette::Button));
    w->setPalette(p);
}

// Puts "All" at index 0 ahead of the values, so the value at position n of the list sits at index
// n + 1. pickedValue, selectValue and the type code lookup all depend on that offset.
QComboBox *choiceBox(QWidget *parent, const QStringList &values)
{
    auto *c = new QComboBox(parent);
    c->addItem(QStringLiteral("All"));
    c->addItems(values);
    c->setCurrentIndex(0);
    c->setMaxVisibleItems(20);
    return c;
}

// A drop-down's stored value: empty for "All" or no selection.
QString pickedValue(const QComboBox *c)
{
    return c->currentIndex() <= 0 ? QString() : c->currentText();
}

void selectValue(QComboBox *c, const QString &value)
{
    if (value.isEmpty()) {
        c->setCurrentIndex(0);
        return;
    }
    // A value the drop-down does not offer gives -1 and falls back to "All", so a stored criterion
    // can never leave the box without a selection.
    const int i = c->findText(value, Qt::MatchExactly);
    c->setCurrentIndex(i > 0 ? i : 0);
}

QStringList listItems(const QListWidget *l)
{
    QStringList s;
    for (int i = 0; i < l->count(); ++i)
        s << l->item(i)->text();
    return s;
}

} // namespace

TfrmSearch::TfrmSearch(Database &db, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Search Medication Incident"));
    setObjectName(QStringLiteral("frmSearch"));
    SetHelpTopic(this, 1000);
    // The choices have to be read before the pages are built, since buildIncidentPage and
    // buildOtherPage fill their drop-downs from them.
    m_choices = LoadSearchChoices(db);

    pages = new QTabWidget(this);
    pages->addTab(buildNumberPage(), QStringLiteral("Incident Number"));
    pages->addTab(buildIncidentPage(), QStringLiteral("Incident"));
    // The doubled ampersand shows as a single one; alone it would mark a shortcut key.
    pages->addTab(buildDatesPage(), QStringLiteral("Dates && Time"));
    pages->addTab(buildProductPage(), QStringLiteral("Product"));
    pages->addTab(buildOtherPage(), QStringLiteral("Other"));
    for (int i = 0; i < pages->count(); ++i)
        SetHelpTopic(pages->widget(i), 2500);

    btnReset = new QPushButton(QStringLiteral("&Reset"), this);
    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnOK->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnReset);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto *v = new QVBoxLayout(this);
    v->addWidget(pages);
    v->addLayout(buttons);

    connect(btnReset, &QPushButton::clicked, this, &TfrmSearch::resetControls);
    connect(btnOK, &QPushButton::clicked, this, &TfrmSearch::okClicked);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Needs the controls of every page, so it comes after all the builders. It also brings the
    // enabled states in line with the default criteria.
    loadControls(m_criteria);
}

QWidget *TfrmSearch::buildNumberPage()
{
    auto *page = new QWidget;
    rdAll = new QRadioButton(QStringLiteral("All"), page);
    rdRange = new QRadioButton(QStringLiteral("Range"), page);
    rdList = new QRadioButton(QStringLiteral("List"), page);
    auto *modes = new QButtonGroup(page);
    // The button ids equal the NumberMode values, and the group makes the three buttons exclusive.
    // The handler ignores the id, because updateNumberMode reads the buttons themselves.
    modes->addButton(rdAll, 0);
    modes->addButton(rdRange, 1);
    modes->addButton(rdList, 2);
    edtFrom = new QLineEdit(page);
    edtTo = new QLineEdit(page);
    for (QLineEdit *e : {edtFrom, edtTo}) {
        // At most nine digits keep the number within an int: 999999999 is below 2147483647. An
        // empty edit is allowed and means that the bound is not given.
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,9}")), e));
        e->setMaximumWidth(120);
    }
    lstNumbers = new QListWidget(page);
    btnAddNumber = new QPushButton(QStringLiteral("Add Incident Number..."), page);
    btnRemoveNumber = new QPushButton(QStringLiteral("Remove Incident Number"), page);

    auto *g = new QGridLayout(page);
    g->addWidget(rdAll, 0, 0);
    g->addWidget(rdRange, 1, 0);
    auto *range = new QHBoxLayout;
    range->addWidget(new QLabel(QStringLiteral("From :"), page));
    range->addWidget(edtFrom);
    range->addSpacing(12);
    range->addWidget(new QLabel(QStringLiteral("To :"), page));
    range->addWidget(edtTo);
    range->addStretch(1);
    g->addLayout(range, 1, 1);
    g->addWidget(rdList, 2, 0, Qt::AlignTop);
    auto *listButtons = new QVBoxLayout;
    listButtons->addWidget(btnAddNumber);
    listButtons->addWidget(btnRemoveNumber);
    listButtons->addStretch(1);
    auto *listRow = new QHBoxLayout;
    listRow->addWidget(lstNumbers, 1);
    listRow->addLayout(listButtons);
    g->addLayout(listRow, 2, 1);
    g->setColumnStretch(1, 1);

    // idClicked comes from the user's clicks only, not from setChecked(), so loadControls has to
    // call updateNumberMode itself.
    connect(modes, &QButtonGroup::idClicked, this, [this](int) { updateNumberMode(); });
    connect(btnAddNumber, &QPushButton::clicked, this, &TfrmSearch::addNumbers);
    connect(btnRemoveNumber, &QPushButton::clicked, this, [this] { removeSelected(lstNumbers, btnRemoveNumber); });
    connect(lstNumbers, &QListWidget::itemSelectionChanged, this,
            [this] { btnRemoveNumber->setEnabled(lstNumbers->isEnabled() && !lstNumbers->selectedItems().isEmpty()); });
    return page;
}

QWidget *TfrmSearch::buildIncidentPage()
{
    auto *page = new QWidget;
    auto *stages = new QGroupBox(QStringLiteral("Stages"), page);
    rdIgnoreStages = new QRadioButton(QStringLiteral("Ignore stages"), stages);
    rdAnyStage = new QRadioButton(QStringLiteral("At least one of the selected stages"), stages);
    rdAllStages = new QRadioButton(QStringLiteral("All selected stages"), stages);
    auto *modes = new QButtonGroup(stages);
    modes->addButton(rdIgnoreStages, 0);
    modes->addButton(rdAnyStage, 1);
    modes->addButton(rdAllStages, 2);
    // The order is that of SearchCriteria::stages: the box at index i is read from and written to
    // stages[i], so moving a name here changes which stage is searched.
    static const char *const kStageNames[6] = {"Prescribing", "Order entry and transcription", "Dispensing and delivery",
                                               "Administration", "Monitoring", "N/A"};
    auto *sg = new QGridLayout(stages);
    sg->addWidget(rdIgnoreStages, 0, 0);
    sg->addWidget(rdAnyStage, 1, 0);
    sg->addWidget(rdAllStages, 2, 0);
    for (int i = 0; i < 6; ++i) {
        chkStage[i] = new QCheckBox(QString::fromLatin1(kStageNames[i]), stages);
        sg->addWidget(chkStage[i], i, 1);
    }
    sg->setColumnStretch(1, 1);
    // Shows the descriptions, while the criterion holds the code at the same position of
    // m_choices.typeCodes. Both lists must stay in the same order.
    cboType = choiceBox(page, m_choices.typeDescriptions);
    chkOnlyAction = new QCheckBox(QStringLiteral("Only medication incidents with follow up action:"), page);
    chkOnlyAction->setLayoutDirection(Qt::RightToLeft);
    cboAction = choiceBox(page, m_choices.actions);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Type of Incident :"), cboType);
    form->addRow(chkOnlyAction);
    form->addRow(QStringLiteral("Incident Follow-up Action:"), cboAction);
    auto *v = new QVBoxLayout(page);
    v->addWidget(stages);
    v->addLayout(form);
    v->addStretch(1);
    connect(modes, &QButtonGroup::idClicked, this, [this](int) { updateStageMode(); });
    return page;
}

QWidget *TfrmSearch::buildDatesPage()
{
    auto *page = new QWidget;
    // Lays out a From and a To control in a titled group box. The controls are passed in without a
    // parent, and the group box becomes their owner.
    auto pair = [page](const QString &title, QWidget *from, QWidget *to) {
        auto *box = new QGroupBox(title, page);
        auto *h = new QHBoxLayout(box);
        h->addWidget(new QLabel(QStringLiteral("From:"), box));
        h->addWidget(from, 1);
        h->addSpacing(12);
        h->addWidget(new QLabel(QStringLiteral("To:"), box));
        h->addWidget(to, 1);
        from->setParent(box);
        to->setParent(box);
        return box;
    };
    edtDateFrom = new SearchDateBox;
    edtDateTo = new SearchDateBox;
    auto *dates = pair(QStringLiteral("Incident Date"), edtDateFrom, edtDateTo);
    cboTimeFrom = new QComboBox;
    cboTimeTo = new QComboBox;
    for (QComboBox *c : {cboTimeFrom, cboTimeTo}) {
        // Must come before lineEdit() is used below, because a combo box that is not editable has
        // no line edit and returns null.
        c->setEditable(true);
        c->addItems(SearchTimeChoices());
        // Keeps typed times out of the drop-down list; pressing Enter would otherwise add them as
        // new entries.
        c->setInsertPolicy(QComboBox::NoInsert);
        c->lineEdit()->setMaxLength(8);
        c->setMaxVisibleItems(16);
        // Leaving the box is noticed through eventFilter, which puts the two times in order.
        c->installEventFilter(this);
    }
    auto *times = pair(QStringLiteral("Incident Time"), cboTimeFrom, cboTimeTo);

    chkNonPatient = new QCheckBox(QStringLiteral("Include non-patient specific incidents :"), page);
    chkPatient = new QCheckBox(QStringLiteral("Include patient specific incidents:"), page);
    for (QCheckBox *c : {chkNonPatient, chkPatient})
        c->setLayoutDirection(Qt::RightToLeft);
    auto *ages = new QGroupBox(QStringLiteral("Age of patient on day of the incident"), page);
    edtAgeFrom = new QLineEdit(ages);
    edtAgeTo = new QLineEdit(ages);
    cboAgeFromUnit = new QComboBox(ages);
    cboAgeToUnit = new QComboBox(ages);
    for (QLineEdit *e : {edtAgeFrom, edtAgeTo}) {
        // Allows 0 to 199: a third digit fits only after a leading 1. "150" passes, while "250" is
        // refused, as two digits are the most that can follow when the optional 1 is absent.
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("1?\\d{0,2}")), e));
        e->setMaximumWidth(60);
    }
    for (QComboBox *c : {cboAgeFromUnit, cboAgeToUnit}) {
        c->addItems(AgeUnitChoices());
        // The filter gives a box without a unit its default when the focus leaves it.
        c->installEventFilter(this);
    }
    auto *ah = new QHBoxLayout(ages);
    ah->addWidget(new QLabel(QStringLiteral("From:"), ages));
    ah->addWidget(edtAgeFrom);
    ah->addWidget(cboAgeFromUnit);
    ah->addSpacing(12);
    ah->addWidget(new QLabel(QStringLiteral("To:"), ages));
    ah->addWidget(edtAgeTo);
    ah->addWidget(cboAgeToUnit);
    ah->addStretch(1);

    edtReportFrom = new SearchDateBox;
    edtReportTo = new SearchDateBox;
    auto *reports = pair(QStringLiteral("Report Date"), edtReportFrom, edtReportTo);
    btnHelp = new QPushButton(QStringLiteral("&Help"), page);

    auto *v = new QVBoxLayout(page);
    v->addWidget(dates);
    v->addWidget(times);
    v->addWidget(chkNonPatient, 0, Qt::AlignLeft);
    v->addWidget(chkPatient, 0, Qt::AlignLeft);
    v->addWidget(ages);
    v->addWidget(reports);
    v->addStretch(1);
    v->addWidget(btnHelp, 0, Qt::AlignRight);

    // Either box of a pair may be the one that completes it, so both trigger the same check,
    // always with From as the first argument.
    connect(edtDateFrom, &SearchDateBox::editingFinished, this, [this] { orderDates(edtDateFrom, edtDateTo); });
    connect(edtDateTo, &SearchDateBox::editingFinished, this, [this] { orderDates(edtDateFrom, edtDateTo); });
    connect(edtReportFrom, &SearchDateBox::editingFinished, this, [this] { orderDates(edtReportFrom, edtReportTo); });
    connect(edtReportTo, &SearchDateBox::editingFinished, this, [this] { orderDates(edtReportFrom, edtReportTo); });
    // clicked is used instead of toggled so that the setChecked() calls in scopeToggled and
    // loadControls do not start the handler again.
    connect(chkNonPatient, &QCheckBox::clicked, this, [this] { scopeToggled(chkNonPatient); });
    connect(chkPatient, &QCheckBox::clicked, this, [this] { scopeToggled(chkPatient); });
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpTopic(2500); });
    return page;
}

QWidget *TfrmSearch::buildProductPage()
{
    auto *page = new QWidget;
    edtManufacturer = new QLineEdit(page);
    edtManufacturer->setMaxLength(20);
    edtAhfs = new QLineEdit(page);
    edtAhfs->setMaxLength(10);
    lstDrugs = new QListWidget(page);
    btnAddDrug = new QPushButton(QStringLiteral("Add..."), page);
    btnRemoveDrug = new QPushButton(QStringLiteral("Remove"), page);
    btnRemoveDrug->setEnabled(false);

    auto *g = new QGridLayout(page);
    g->addWidget(new QLabel(QStringLiteral("Manufacturer:"), page), 0, 0);
    g->addWidget(edtManufacturer, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("AHFS:"), page), 1, 0);
    auto *ahfs = new QHBoxLayout;
    ahfs->addWidget(edtAhfs);
    ahfs->addWidget(new QLabel(QStringLiteral("(May enter partial AHFS code)"), page));
    ahfs->addStretch(1);
    g->addLayout(ahfs, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Drug Name (Product Name/Generic Name) :"), page), 2, 0, 1, 2);
    auto *drugButtons = new QVBoxLayout;
    drugButtons->addWidget(btnAddDrug);
    drugButtons->addWidget(btnRemoveDrug);
    drugButtons->addStretch(1);
    auto *drugs = new QHBoxLayout;
    drugs->addWidget(lstDrugs, 1);
    drugs->addLayout(drugButtons);
    g->addLayout(drugs, 3, 0, 1, 2);
    g->setColumnStretch(1, 1);

    connect(btnAddDrug, &QPushButton::clicked, this, &TfrmSearch::addDrug);
    connect(btnRemoveDrug, &QPushButton::clicked, this, [this] { removeSelected(lstDrugs, btnRemoveDrug); });
    // This list has no mode that disables it, so the selection alone decides about the button.
    connect(lstDrugs, &QListWidget::itemSelectionChanged, this,
            [this] { btnRemoveDrug->setEnabled(!lstDrugs->selectedItems().isEmpty()); });
    return page;
}

QWidget *TfrmSearch::buildOtherPage()
{
    auto *page = new QWidget;
    auto *sev = new QGroupBox(QStringLiteral(" Severity "), page);
    // Same order as SearchCriteria::severities, which is read and written by this index.
    static const char *const kSeverities[4] = {"No Error", "No Harm", "Harm", "Death"};
    auto *sh = new QHBoxLayout(sev);
    for (int i = 0; i < 4; ++i) {
        chkSeverity[i] = new QCheckBox(QString::fromLatin1(kSeverities[i]), sev);
        sh->addWidget(chkSeverity[i]);
    }
    sh->addStretch(1);
    cboIntervention = choiceBox(page, m_choices.interventions);
    cboNursingUnit = choiceBox(page, m_choices.nursingUnits);
    cboNursingUnitType = choiceBox(page, NursingUnitTypeChoices());
    cboProgram = choiceBox(page, m_choices.medicalPrograms);
    cboDiagnosis = choiceBox(page, m_choices.diagnoses);
    cboSite = choiceBox(page, m_choices.sites);
    // Does not go through choiceBox: the entries already begin with "All", and the criterion is
    // the index itself, so a second "All" would shift each issue by one.
    cboIssue = new QComboBox(page);
    cboIssue->addItems(SearchIssueChoices());
    cboIssue->setMaxVisibleItems(14);
    edtWord = new QLineEdit(page);
    edtWord->setMaxLength(255);
    chkOnlySubmitted = new QCheckBox(QStringLiteral("Only submitted medication errors"), page);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Intervention:"), cboIntervention);
    form->addRow(QStringLiteral("Nursing Unit:"), cboNursingUnit);
    form->addRow(QStringLiteral("Nursing Unit Type:"), cboNursingUnitType);
    form->addRow(QStringLiteral("Medical Program:"), cboProgram);
    form->addRow(QStringLiteral("Diagnosis:"), cboDiagnosis);
    form->addRow(QStringLiteral("Site:"), cboSite);
    form->addRow(QStringLiteral("Issue:"), cboIssue);
    auto *v = new QVBoxLayout(page);
    v->addWidget(sev);
    v->addLayout(form);
    v->addWidget(new QLabel(QStringLiteral("Incident description should contain the word:"), page));
    v->addWidget(edtWord);
    v->addWidget(chkOnlySubmitted);
    v->addStretch(1);
    return page;
}

// Enables only the controls of the chosen mode. The others keep their contents, so switching from
// Range to List and back loses nothing while the dialog is open; WriteIncidentNumbers gets the
// mode along with all the contents on OK.
void TfrmSearch::updateNumberMode()
{
    const bool range = rdRange->isChecked(), list = rdList->isChecked();
    edtFrom->setEnabled(range);
    edtTo->setEnabled(range);
    lstNumbers->setEnabled(list);
    btnAddNumber->setEnabled(list);
    btnRemoveNumber->setEnabled(list && !lstNumbers->selectedItems().isEmpty());
    // The colours follow the enabled state, so they are set after the setEnabled() calls above.
    for (QWidget *w : {static_cast<QWidget *>(edtFrom), static_cast<QWidget *>(edtTo), static_cast<QWidget *>(lstNumbers)})
        paintByState(w);
}

// Disabling leaves the ticks in place, and they go into the criteria even when stages are ignored,
// so they are there again when the dialog is next opened.
void TfrmSearch::updateStageMode()
{
    const bool on = !rdIgnoreStages->isChecked();
    for (QCheckBox *c : chkStage)
        c->setEnabled(on);
}

void TfrmSearch::addNumbers()
{
    QString answer;
    if (!InputText(QStringLiteral("Add Incident Number(s)"), QStringLiteral("Please enter comma separated incident number(s)"),
                   answer))
        return;
    // AddIncidentNumbers works on a copy of the texts, and the widget is refilled only if a number
    // was added. With "12" and "7" listed, the answer "30, 7" adds just "30"; the list becomes
    // "12", "30", "7" in text order and row 1 is selected.
    QStringList items = listItems(lstNumbers);
    const QString last = AddIncidentNumbers(items, answer);
    if (last.isEmpty())
        return;
    lstNumbers->clear();
    lstNumbers->addItems(items);
    lstNumbers->setCurrentRow(int(items.indexOf(last)));
    btnRemoveNumber->setEnabled(true);
}

void TfrmSearch::removeSelected(QListWidget *list, QPushButton *remove)
{
    const int row = list->currentRow();
    if (row >= 0 && list->item(row)->isSelected()) {
        // takeItem() hands the item over to the caller, so it has to be deleted here.
        delete list->takeItem(row);
        // Qt may select a neighbour once the current item is gone. Clearing that makes the step
        // below choose the last row in each case: removing row 1 of four leaves three, and row 2
        // is selected, ready for another Remove.
        list->clearSelection();
    }
    if (list->selectedItems().isEmpty() && list->count() > 0)
        list->setCurrentRow(list->count() - 1);
    remove->setEnabled(!list->selectedItems().isEmpty());
}

void TfrmSearch::addDrug()
{
    QString answer;
    if (!InputText(QStringLiteral("Drug Name"), QStringLiteral("Please enter drug name"), answer))
        return;
    QStringList items = listItems(lstDrugs);
    // An empty answer ends quietly and a duplicate shows a message. In both cases only the copy in
    // items was involved, and the widget keeps its rows.
    try {
        if (!AddDrugName(items, answer))
            return;
    } catch (const AppError &e) {
        ShowError(e.message());
        return;
    }
    lstDrugs->clear();
    lstDrugs->addItems(items);
    // Finding the row relies on the name being listed in its trimmed form; indexOf() would
    // otherwise give -1 and select nothing.
    lstDrugs->setCurrentRow(int(items.indexOf(answer.trimmed())));
    btnRemoveDrug->setEnabled(true);
}

// Handles a click on either scope box; box is the one just clicked. If that click removed the last
// tick, it is set again before the patient state is read, so the age controls follow the final
// state and not the one in between.
void TfrmSearch::scopeToggled(QCheckBox *box)
{
    // One of the two stays ticked.
    if (!chkNonPatient->isChecked() && !chkPatient->isChecked())
        box->setChecked(true);
    const bool patient = chkPatient->isChecked();
    // The ages are cleared only on the change from enabled to disabled. The units go to no
    // selection too, and after the patient box is ticked again they stay blank until eventFilter
    // fills in "Year(s)" or the user picks one.
    if (!patient && edtAgeFrom->isEnabled()) {
        edtAgeFrom->clear();
        edtAgeTo->clear();
        cboAgeFromUnit->setCurrentIndex(-1);
        cboAgeToUnit->setCurrentIndex(-1);
    }
    for (QWidget *w : {static_cast<QWidget *>(edtAgeFrom), static_cast<QWidget *>(edtAgeTo),
                       static_cast<QWidget *>(cboAgeFromUnit), static_cast<QWidget *>(cboAgeToUnit)})
        w->setEnabled(patient);
    paintByState(edtAgeFrom);
    paintByState(edtAgeTo);
}

void TfrmSearch::orderDates(SearchDateBox *from, SearchDateBox *to)
{
    const QDate f = from->date(), t = to->date();
    // Acts only when both dates are set and valid, so a half-filled pair stays as typed. Equal
    // dates are in order.
    if (f.isValid() && t.isValid() && f > t) {
        from->setDate(t);
        to->setDate(f);
    }
}

void TfrmSearch::orderTimes()
{
    const QString f = cboTimeFrom->currentText(), t = cboTimeTo->currentText();
    // Compares times of day, not texts: "17:00" and "8:00" are swapped although "17:00" sorts
    // first as text. An empty box or "Unknown" is no time of day and prevents the swap.
    if (TimesOutOfOrder(f, t)) {
        cboTimeFrom->setEditText(t);
        cboTimeTo->setEditText(f);
    }
}

bool TfrmSearch::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::FocusOut) {
        if (o == cboAgeFromUnit || o == cboAgeToUnit) {
            auto *c = static_cast<QComboBox *>(o);
            if (c->currentIndex() < 0)
                c->setCurrentIndex(c->findText(QStringLiteral("Year(s)")));
        } else if (o == cboTimeFrom || o == cboTimeTo) {
            orderTimes();
        }
    }
    // The event is passed on in every case; the filter only adds to what the combo box does on
    // losing the focus.
    return QDialog::eventFilter(o, e);
}

// Reads all the controls into a new SearchCriteria and leaves the widgets unchanged. It does not
// check dates or times for validity; okClicked has done that by the time RunSearch calls it.
SearchCriteria TfrmSearch::controlsAsCriteria() const
{
    SearchCriteria c;
    const int mode = rdRange->isChecked() ? 1 : rdList->isChecked() ? 2 : 0;
    // The mode is a request only: a Range without a usable bound or an empty List is stored as
    // All, and a reversed range is stored in order.
    WriteIncidentNumbers(c, mode, edtFrom->text(), edtTo->text(), listItems(lstNumbers));
    c.stageMode = rdAnyStage->isChecked() ? 1 : rdAllStages->isChecked() ? 2 : 0;
    for (int i = 0; i < 6; ++i)
        c.stages[i] = chkStage[i]->isChecked();
    const int type = cboType->currentIndex();
    // Index 0 is "All", so the code belonging to index 3 is typeCodes[2]. value() returns an empty
    // text for a position outside the list.
    c.typeOfIncident = type > 0 ? m_choices.typeCodes.value(type - 1) : QString();
    // "All" is stored as a null QVariant, which loadControls turns back into the first entry.
    c.actionValue = cboAction->currentIndex() > 0 ? QVariant(cboAction->currentText()) : QVariant();
    c.includeNonPatient = chkNonPatient->isChecked();
    c.includePatient = chkPatient->isChecked();
    c.ageFrom = edtAgeFrom->text();
    c.ageTo = edtAgeTo->text();
    c.ageFromUnit = cboAgeFromUnit->currentText();
    c.ageToUnit = cboAgeToUnit->currentText();
    c.eventDateFrom = edtDateFrom->date();
    c.eventDateTo = edtDateTo->date();
    c.eventTimeFrom = cboTimeFrom->currentText();
    c.eventTimeTo = cboTimeTo->currentText();
    c.reportDateFrom = edtReportFrom->date();
    c.reportDateTo = edtReportTo->date();
    // Pairs are kept in order also when OK is pressed without leaving a box.
    if (c.eventDateFrom.isValid() && c.eventDateTo.isValid() && c.eventDateFrom > c.eventDateTo)
        std::swap(c.eventDateFrom, c.eventDateTo);
    if (c.reportDateFrom.isValid() && c.reportDateTo.isValid() && c.reportDateFrom > c.reportDateTo)
        std::swap(c.reportDateFrom, c.reportDateTo);
    if (TimesOutOfOrder(c.eventTimeFrom, c.eventTimeTo))
        std::swap(c.eventTimeFrom, c.eventTimeTo);
    for (int i = 0; i < 4; ++i)
        c.severities[i] = chkSeverity[i]->isChecked();
    c.intervention = pickedValue(cboIntervention);
    c.nursingUnit = pickedValue(cboNursingUnit);
    c.nursingUnitType = pickedValue(cboNursingUnitType);
    c.medicalProgram = pickedValue(cboProgram);
    c.diagnosis = pickedValue(cboDiagnosis);
    c.site = pickedValue(cboSite);
    // A box without a selection reports -1, which counts as "All".
    c.issue = qMax(0, cboIssue->currentIndex());
    c.descriptionWord = edtWord->text();
    c.onlySubmitted = chkOnlySubmitted->isChecked();
    c.onlyWithAction = chkOnlyAction->isChecked();
    c.manufacturer = edtManufacturer->text().trimmed();
    c.ahfs = edtAhfs->text();
    c.drugNames = listItems(lstDrugs);
    return c;
}

// The counterpart of controlsAsCriteria: a criterion added to one has to be added to the other, or
// it is lost when the dialog is next opened. It also sets the enabled states, because setting
// values from code does not send the click signals that normally update them.
void TfrmSearch::loadControls(const SearchCriteria &c)
{
    // In an exclusive group Qt ignores unchecking the checked button, so it is the one call with
    // true that moves the mark and clears the others.
    rdAll->setChecked(c.numberMode == 0);
    rdRange->setChecked(c.numberMode == 1);
    rdList->setChecked(c.numberMode == 2);
    edtFrom->setText(c.rangeFrom);
    edtTo->setText(c.rangeTo);
    lstNumbers->clear();
    lstNumbers->addItems(c.numberList);
    updateNumberMode();
    rdIgnoreStages->setChecked(c.stageMode == 0);
    rdAnyStage->setChecked(c.stageMode == 1);
    rdAllStages->setChecked(c.stageMode == 2);
    for (int i = 0; i < 6; ++i)
        chkStage[i]->setChecked(c.stages[i]);
    updateStageMode();
    const int type = m_choices.typeCodes.indexOf(c.typeOfIncident);
    // An empty or unknown code shows "All"; a known one is moved up by one to make room for that
    // entry.
    cboType->setCurrentIndex(c.typeOfIncident.isEmpty() || type < 0 ? 0 : type + 1);
    selectValue(cboAction, c.actionValue.isNull() ? QString() : c.actionValue.toString());
    chkOnlyAction->setChecked(c.onlyWithAction);
    chkNonPatient->setChecked(c.includeNonPatient);
    chkPatient->setChecked(c.includePatient);
    edtAgeFrom->setText(c.ageFrom);
    edtAgeTo->setText(c.ageTo);
    // An empty unit, as stored after patient incidents were excluded, is not found and gives -1,
    // which shows the blank box again.
    cboAgeFromUnit->setCurrentIndex(cboAgeFromUnit->findText(c.ageFromUnit));
    cboAgeToUnit->setCurrentIndex(cboAgeToUnit->findText(c.ageToUnit));
    for (QWidget *w : {static_cast<QWidget *>(edtAgeFrom), static_cast<QWidget *>(edtAgeTo),
                       static_cast<QWidget *>(cboAgeFromUnit), static_cast<QWidget *>(cboAgeToUnit)})
        w->setEnabled(c.includePatient);
    paintByState(edtAgeFrom);
    paintByState(edtAgeTo);
    edtDateFrom->setDate(c.eventDateFrom);
    edtDateTo->setDate(c.eventDateTo);
    // The list entry is dropped before the text is set. In the other order, clearing the index
    // could wipe the text again, and without it an old entry would remain current beside a
    // different text.
    cboTimeFrom->setCurrentIndex(-1);
    cboTimeFrom->setEditText(c.eventTimeFrom);
    cboTimeTo->setCurrentIndex(-1);
    cboTimeTo->setEditText(c.eventTimeTo);
    edtReportFrom->setDate(c.reportDateFrom);
    edtReportTo->setDate(c.reportDateTo);
    for (int i = 0; i < 4; ++i)
        chkSeverity[i]->setChecked(c.severities[i]);
    selectValue(cboIntervention, c.intervention);
    selectValue(cboNursingUnit, c.nursingUnit);
    selectValue(cboNursingUnitType, c.nursingUnitType);
    selectValue(cboProgram, c.medicalProgram);
    selectValue(cboDiagnosis, c.diagnosis);
    selectValue(cboSite, c.site);
    // The upper bound keeps an index beyond the list from leaving the box empty.
    cboIssue->setCurrentIndex(qBound(0, c.issue, cboIssue->count() - 1));
    edtWord->setText(c.descriptionWord);
    chkOnlySubmitted->setChecked(c.onlySubmitted);
    edtManufacturer->setText(c.manufacturer);
    edtAhfs->setText(c.ahfs);
    lstDrugs->clear();
    lstDrugs->addItems(c.drugNames);
    btnRemoveDrug->setEnabled(false);
}

void TfrmSearch::resetControls()
{
    // Only the widgets go back to the defaults. m_criteria stays as it is, so Reset followed by
    // Cancel keeps the previous search entries for the next run.
    loadControls(SearchCriteria{});
}

// Closes the dialog only when each check passes; an early return leaves it open with the entries
// in place. The checks run in the order dates, times, ages, and the first problem found is the
// only one reported.
void TfrmSearch::okClicked()
{
    // Typed dates that are no dates, and times that are no times, keep the
    // dialog open with a message.
    for (SearchDateBox *d : {edtDateFrom, edtDateTo, edtReportFrom, edtReportTo}) {
        if (!d->isValid()) {
            ShowError(QStringLiteral("'%1' is not a valid date. Please enter a date such as 05-Mar-2025.").arg(d->text()));
            d->setFocus();
            return;
        }
    }
    for (QComboBox *t : {cboTimeFrom, cboTimeTo}) {
        const QString text = t->currentText();
        // Blank text and "Unknown" are allowed here, since neither has to be a time of day.
        if (!text.trimmed().isEmpty() && !IsUnknownTime(text) && TimeOfDayDigits(text).isEmpty()) {
            ShowError(QStringLiteral("'%1' is not a valid incident time. Please enter a time such as 08:30.").arg(text));
            t->setFocus();
            return;
        }
    }
    // Both ages given: To fewer days than From swaps them with their units.
    if (chkPatient->isChecked() && !edtAgeFrom->text().trimmed().isEmpty() && !edtAgeTo->text().trimmed().isEmpty()) {
        // OrderAges changes its arguments, so it gets copies, and the widgets are written only if
        // it swapped. From 60 Year(s) and To 18 Year(s) end up as 18 to 60. A missing unit raises
        // AppError, which is shown while the dialog stays open.
        QString from = edtAgeFrom->text(), fromUnit = cboAgeFromUnit->currentText();
        QString to = edtAgeTo->text(), toUnit = cboAgeToUnit->currentText();
        try {
            if (OrderAges(from, fromUnit, to, toUnit)) {
                edtAgeFrom->setText(from);
                edtAgeTo->setText(to);
                cboAgeFromUnit->setCurrentIndex(cboAgeFromUnit->findText(fromUnit));
                cboAgeToUnit->setCurrentIndex(cboAgeToUnit->findText(toUnit));
            }
        } catch (const AppError &e) {
            ShowError(e.message());
            return;
        }
    }
    accept();
}

// Shows the dialog and, once accepted, makes its criteria the active search. The outcome tells the
// caller whether the user cancelled, the condition failed, or the search was set.
TfrmSearch::Outcome TfrmSearch::RunSearch(TdmVELM &dm)
{
    // Discards whatever a cancelled run left in the widgets, as the dialog object is reused
    // between runs.
    loadControls(m_criteria);
    // The first run opens on the first tab; later runs keep the tab that was last in front.
    if (!m_shownOnce)
        pages->setCurrentIndex(0);
    m_shownOnce = true;
    if (exec() != QDialog::Accepted)
        return Outcome::Cancelled;
    // Stored before the condition is built, so that after a failure the next run shows the same
    // entries for correction. If building raises AppError, SetActiveSearch is not reached.
    m_criteria = controlsAsCriteria();
    try {
        dm.SetActiveSearch(BuildSearchCondition(m_criteria));
    } catch (const AppError &e) {
        ShowError(e.message());
        return Outcome::ConditionFailed;
    }
    return Outcome::Searched;
}

} // namespace tolvane
