/*
 * Lets the user choose what the incident details report prints and remembers the choice. The
 * constructor builds the controls, connects them and then fills them from the stored options;
 * options() reads them back into one value. Closing passes through done(), which settles an empty
 * section choice and saves before the dialog ends. Execute reads the options after that, so the
 * caller gets the same settled state that was saved.
 */
#include "reports/gui/FUserDefined.h"

#include "common/gui/HelpViewer.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tolvane {

void TClickLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // As with a push button, letting go of the mouse outside the caption cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

TfrmUserDefined::TfrmUserDefined(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmUserDefined"));
    setWindowTitle(QStringLiteral("Incident Details Report"));
    SetHelpTopic(this, 2900);

    auto *titleRow = new QHBoxLayout;
    auto *lblTitle = new QLabel(QStringLiteral("Title of the report: "), this);
    edtTitle = new QLineEdit(this);
    edtTitle->setObjectName(QStringLiteral("edtTitle"));
    lblTitle->setBuddy(edtTitle);
    titleRow->addWidget(lblTitle);
    titleRow->addWidget(edtTitle, 1);

    rdAll = new QRadioButton(QStringLiteral("Print All Fields"), this);
    rdAll->setObjectName(QStringLiteral("rdAll"));
    rdSelected = new QRadioButton(QStringLiteral("Print Selected Fields"), this);
    rdSelected->setObjectName(QStringLiteral("rdSelected"));
    auto *kind = new QHBoxLayout;
    kind->addWidget(rdAll);
    kind->addWidget(rdSelected);
    kind->addStretch(1);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    for (int i = 0; i < 15; ++i) {
        chkSection[i] = new QCheckBox(QLatin1String(kEventDetailsSections[i].box), this);
        chkSection[i]->setObjectName(QStringLiteral("chkPrintReg%1").arg(i + 1));
        grid->addWidget(chkSection[i], i, 0);
        // clicked comes from the user's own click and not from setChecked, so ticking the boxes in
        // loadSettings does not call selectFields.
        connect(chkSection[i], &QCheckBox::clicked, this, &TfrmUserDefined::selectFields);
        const QString second = QLatin1String(kEventDetailsSections[i].second);
        // A section without a second caption keeps its null entry in lblSection, which
        // enableSections has to test for.
        if (!second.isEmpty()) {
            auto *l = new TClickLabel(second, this);
            l->setObjectName(QStringLiteral("lblPrintReg%1").arg(i + 1));
            l->setCursor(Qt::PointingHandCursor);
            lblSection[i] = l;
            grid->addWidget(l, i, 1);
            connect(l, &TClickLabel::clicked, this, [this, i] {
                // toggle() changes the tick without sending clicked, so selectFields is called
                // here by hand.
                chkSection[i]->toggle();
                selectFields();
            });
        }
    }
    grid->setColumnStretch(2, 1);

    chkPageBreak = new QCheckBox(QStringLiteral("Start New Page"), this);
    chkPageBreak->setObjectName(QStringLiteral("chkPageBreak"));
    lblForEachRecord = new TClickLabel(QStringLiteral("for Each Record"), this);
    lblForEachRecord->setObjectName(QStringLiteral("lblForEachRecord"));
    lblForEachRecord->setCursor(Qt::PointingHandCursor);
    connect(lblForEachRecord, &TClickLabel::clicked, chkPageBreak, &QCheckBox::toggle);
    auto *pageRow = new QHBoxLayout;
    pageRow->setSpacing(4);
    pageRow->addWidget(chkPageBreak);
    pageRow->addWidget(lblForEachRecord);
    pageRow->addStretch(1);

    rgOrder = new QGroupBox(QStringLiteral(" in this Order"), this);
    rgOrder->setObjectName(QStringLiteral("rgOrder"));
    auto *ol = new QVBoxLayout(rgOrder);
    const char *const orders[4] = {"Incident Number", "Patient Number", "Severity", "Nursing Unit"};
    for (int i = 0; i < 4; ++i) {
        rdOrder[i] = new QRadioButton(QLatin1String(orders[i]), rgOrder);
        ol->addWidget(rdOrder[i]);
    }
    rgAscDesc = new QGroupBox(QStringLiteral(" Print the List "), this);
    rgAscDesc->setObjectName(QStringLiteral("rgAscDesc"));
    auto *dl = new QVBoxLayout(rgAscDesc);
    rdDirection[0] = new QRadioButton(QStringLiteral("Ascending"), rgAscDesc);
    rdDirection[1] = new QRadioButton(QStringLiteral("Descending"), rgAscDesc);
    dl->addWidget(rdDirection[0]);
    dl->addWidget(rdDirection[1]);
    dl->addStretch(1);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *right = new QVBoxLayout;
    right->addWidget(rgOrder);
    right->addWidget(rgAscDesc);
    right->addStretch(1);
    right->addWidget(btnOK);
    right->addWidget(btnCancel);

    auto *sections = new QGroupBox(this);
    auto *sl = new QVBoxLayout(sections);
    sl->addLayout(kind);
    sl->addLayout(grid);
    sl->addLayout(pageRow);

    auto *body = new QHBoxLayout;
    body->addWidget(sections, 1);
    body->addLayout(right);

    auto *main = new QVBoxLayout(this);
    main->addLayout(titleRow);
    main->addLayout(body);

    // toggled is sent when rdAll goes on and also when it goes off, so this one connection covers
    // both radio buttons.
    connect(rdAll, &QRadioButton::toggled, this, &TfrmUserDefined::enableSections);
    // This must stay last: it sets controls throughout the dialog, so they all have to exist by
    // then.
    loadSettings();
}

void TfrmUserDefined::loadSettings()
{
    const EventDetailsOptions o = LoadEventDetailsOptions();
    for (int i = 0; i < 15; ++i)
        chkSection[i]->setChecked(o.sections[i]);
    chkPageBreak->setChecked(o.newPagePerIncident);
    // Both values are used directly as indexes: orderBy must be 0 to 3 and direction 0 or 1.
    rdOrder[o.orderBy]->setChecked(true);
    rdDirection[o.direction]->setChecked(true);
    if (o.printAll)
        rdAll->setChecked(true);
    else
        rdSelected->setChecked(true);
    // Needed when selected sections were stored: rdAll is then unchecked from the start, does not
    // change and sends no toggled signal, so the connected slot would not run.
    enableSections();
}

// Disabling leaves the ticks as they are, so switching to all fields and back within one opening
// brings the user's selection back.
void TfrmUserDefined::enableSections()
{
    const bool on = !rdAll->isChecked();
    for (int i = 0; i < 15; ++i) {
        chkSection[i]->setEnabled(on);
        if (lblSection[i])
            lblSection[i]->setEnabled(on);
    }
}

void TfrmUserDefined::selectFields() { rdSelected->setChecked(true); }

EventDetailsOptions TfrmUserDefined::options() const
{
    EventDetailsOptions o;
    o.printAll = rdAll->isChecked();
    // Under "Print All Fields" every section is reported as true, whatever the boxes show. With
    // two boxes ticked and rdAll checked, all 15 entries are true, and done() passes them on for
    // saving that way.
    for (int i = 0; i < 15; ++i)
        o.sections[i] = o.printAll || chkSection[i]->isChecked();
    o.newPagePerIncident = chkPageBreak->isChecked();
    // The index of the checked button is the stored code, the same one loadSettings uses to check
    // it again: "Nursing Unit" is 3.
    for (int i = 0; i < 4; ++i)
        if (rdOrder[i]->isChecked())
            o.orderBy = i;
    o.direction = rdDirection[1]->isChecked() ? EventDetailsOptions::Descending : EventDetailsOptions::Ascending;
    o.title = edtTitle->text().trimmed();
    return o;
}

void TfrmUserDefined::done(int result)
{
    // However the dialog closes: no section ticked means all sections, and
    // the options are kept for the next opening.
    bool any = false;
    for (auto *c : chkSection)
        any = any || c->isChecked();
    // This has to come before options() is read below, so that the saved options carry printAll
    // and all sections instead of an empty selection.
    if (!any)
        rdAll->setChecked(true);
    // Cancel arrives here too, through reject(), so changes made before cancelling are kept as
    // well.
    SaveEventDetailsOptions(options());
    QDialog::done(result);
}

bool TfrmUserDefined::Execute(QWidget *parent, EventDetailsOptions &options)
{
    TfrmUserDefined dlg(parent);
    const bool ok = dlg.exec() == QDialog::Accepted;
    // The caller's options are filled in on Cancel too, so the return value alone tells whether to
    // print.
    options = dlg.options();
    return ok;
}

} // namespace tolvane
