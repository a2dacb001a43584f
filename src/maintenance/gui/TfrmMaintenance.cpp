/*
 * Builds and runs a dialog for maintaining the rows of one dataset, entirely from a
 * MaintenanceDescription: an optional list, a set of edit boxes and a button bar. The
 * MaintenanceEditor decides what is allowed and does the work; the dialog passes user actions to
 * it inside guarded. The editor answers through stateChanged, which runs refreshControls to bring
 * list, boxes and buttons back in line with the dataset. The m_loading flag is set during that
 * refresh so that the list and unbound boxes do not mistake it for user input.
 */
#include "maintenance/gui/TfrmMaintenance.h"

#include "common/core/ErrorGuard.h"
#include "common/gui/FieldBinder.h"
#include "common/gui/HelpViewer.h"
#include "common/gui/UDialogUtil.h"
#include "common/gui/WaitCursor.h"
#include "data/DVELM.h"
#include "data/UGlobal.h"
#include "maintenance/core/DatasetGridModel.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace tolvane {

// The dataset belongs to the caller and must outlive the dialog; only the editor is owned here.
TfrmMaintenance::TfrmMaintenance(TdmVELM &dm, Dataset &dataset, MaintenanceDescription description, QWidget *parent,
                                 Area area)
    : QDialog(parent), m_dm(dm), m_ownEditor(std::make_unique<MaintenanceEditor>(dataset, std::move(description)))
{
    m_editor = m_ownEditor.get();
    build(area);
}

// Takes over the dataset as well. The editor is built on *m_ownDataset, so that member must be
// initialised before m_ownEditor.
TfrmMaintenance::TfrmMaintenance(TdmVELM &dm, std::unique_ptr<Dataset> dataset, MaintenanceDescription description,
                                 QWidget *parent)
    : QDialog(parent), m_dm(dm), m_ownDataset(std::move(dataset)),
      m_ownEditor(std::make_unique<MaintenanceEditor>(*m_ownDataset, std::move(description)))
{
    m_editor = m_ownEditor.get();
    build(Area::Form);
}

// Uses an editor that lives inside another object. Holding owner keeps that object, and so the
// editor, alive as long as the dialog.
TfrmMaintenance::TfrmMaintenance(TdmVELM &dm, MaintenanceEditor &editor, std::shared_ptr<void> owner, QWidget *parent,
                                 Area area)
    : QDialog(parent), m_dm(dm), m_owner(std::move(owner)), m_editor(&editor)
{
    build(area);
}

TfrmMaintenance::~TfrmMaintenance()
{
    // The callback captures this dialog, and a shared owner can keep the editor alive longer, so
    // it is detached before the members go.
    m_editor->stateChanged = nullptr;
}

void TfrmMaintenance::build(Area area)
{
    const MaintenanceDescription &d = m_editor->description();
    setWindowTitle(d.caption);
    // The caption without its spaces forms the object name: "Nursing Units" gives frmNursingUnits.
    setObjectName(QStringLiteral("frm") + QString(d.caption).remove(' '));
    SetHelpTopic(this, d.helpTopic);
    if (d.staysOnTop)
        setWindowFlag(Qt::WindowStaysOnTopHint, true);

    auto *v = new QVBoxLayout(this);
    // Without columns there is no list, so later code tests m_grid or m_model before using them.
    if (!d.columns.isEmpty()) {
        m_grid = new QTableView(this);
        m_grid->setObjectName(QStringLiteral("grdList"));
        m_model = new DatasetGridModel(m_editor->dataset(), d.columns, this);
        m_grid->setModel(m_model);
        m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
        m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Tab leaves the list for the next control; the arrow keys move in it.
        m_grid->setTabKeyNavigation(false);
        m_grid->verticalHeader()->setVisible(false);
        // One line per row: a text longer than its column ends in an
        // ellipsis, and its tip shows it whole.
        m_grid->setWordWrap(false);
        m_grid->setTextElideMode(Qt::ElideRight);
        m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
        m_grid->horizontalHeader()->setStretchLastSection(true);
        m_grid->setMinimumHeight(180);
        RemoveHospitalColumns(m_grid);
        m_grid->installEventFilter(this);
        // Key presses reach the view itself, but resizes of the visible area reach its viewport,
        // so eventFilter has to watch both.
        m_grid->viewport()->installEventFilter(this);
        connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex &current) {
                    // selectCurrentRow also changes the current row. Without the m_loading test
                    // that would send a MoveTo back to the editor in the middle of a refresh.
                    if (m_loading || !current.isValid())
                        return;
                    guarded([&] { m_editor->MoveTo(current.row()); });
                });
        v->addWidget(m_grid, 1);
    }

    m_editArea = new QWidget(this);
    m_editArea->setObjectName(QStringLiteral("pnlEdit"));
    buildBoxes();
    // With any other area the subclass must place the labels and boxes itself, once this
    // constructor is done.
    if (area == Area::Form) {
        auto *form = new QFormLayout(m_editArea);
        form->setContentsMargins(0, 0, 0, 0);
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        for (const EditBox &b : d.boxes)
            form->addRow(m_labels.value(b.name), m_boxes.value(b.name));
    }
    v->addWidget(m_editArea);

    auto *bar = new QHBoxLayout;
    bar->addStretch();
    auto button = [&](const QString &caption, const QString &hint) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QStringLiteral("btn") + QString(caption).remove(QLatin1Char('&')));
        b->setToolTip(hint);
        b->setAutoDefault(false);
        bar->addWidget(b);
        return b;
    };
    // Each with its accelerator, as on the incident form's button bar.
    btnHelp = button(QStringLiteral("&Help"), QStringLiteral("Show Help"));
    if (d.offersInsert)
        btnInsert = button(QStringLiteral("&Insert"), QStringLiteral("Insert new record"));
    if (d.offersDelete)
        btnDelete = button(QStringLiteral("&Delete"), QStringLiteral("Delete current record"));
    btnEdit = button(QStringLiteral("&Edit"), QStringLiteral("Edit current record"));
    btnSave = button(QStringLiteral("&Save"), d.saveHint);
    btnUndo = button(QStringLiteral("&Undo"), d.undoHint);
    btnClose = button(QStringLiteral("&Close"), QString());
    v->addLayout(bar);

    // A helpButtonTopic of 0 means the button shows the dialog's own topic. The number is captured
    // by value.
    const int helpTopic = d.helpButtonTopic ? d.helpButtonTopic : d.helpTopic;
    connect(btnHelp, &QPushButton::clicked, this, [helpTopic] { ShowHelpTopic(helpTopic); });
    if (btnInsert)
        connect(btnInsert, &QPushButton::clicked, this, &TfrmMaintenance::Insert);
    if (btnDelete)
        connect(btnDelete, &QPushButton::clicked, this, &TfrmMaintenance::Delete);
    connect(btnEdit, &QPushButton::clicked, this, &TfrmMaintenance::Edit);
    connect(btnSave, &QPushButton::clicked, this, &TfrmMaintenance::Save);
    connect(btnUndo, &QPushButton::clicked, this, &TfrmMaintenance::Undo);
    connect(btnClose, &QPushButton::clicked, this, &TfrmMaintenance::CloseButton);

    // Connected only now, because refreshControls needs the boxes and buttons made above.
    m_editor->stateChanged = [this] { refreshControls(); };
    m_editor->dataset().first();
    refreshControls();
}

void TfrmMaintenance::showEvent(QShowEvent *e)
{
    // Centred once its final size is known.
    if (!m_centred) {
        // Centres on the first showing only, so a dialog that is hidden and shown again stays
        // where the user moved it.
        m_centred = true;
        CentreOnOwner(this);
    }
    QDialog::showEvent(e);
}

void TfrmMaintenance::buildBoxes()
{
    const MaintenanceDescription &d = m_editor->description();
    m_binder = new FieldBinder(this);
    m_binder->setDataset(&m_editor->dataset());
    // Rows are written only between Insert/Edit and Save/Undo.
    m_binder->setAutoEdit(false);
    // A second guard besides setAutoEdit: a value arriving while the row is not being edited is
    // dropped.
    m_binder->writer = [this](const QString &field, const QVariant &value) {
        Dataset &ds = m_editor->dataset();
        if (ds.isEditing())
            ds.setValue(field, value);
    };
    connect(m_binder, &FieldBinder::edited, this, [this] { changedByUser(); });

    for (const EditBox &b : d.boxes) {
        auto *label = new QLabel(b.caption, m_editArea);
        // Replaces the three-letter prefix, so edtCity gets the label lblCity.
        label->setObjectName(QStringLiteral("lbl") + b.name.mid(3));
        // The binder gets the plain caption: "&City:" becomes "City".
        const QString caption = QString(b.caption).remove('&').remove(':').trimmed();
        // A password box is kept from the binder even though it has a field, because the binder
        // would load the stored value into it.
        const bool bound = !b.field.isEmpty() && b.kind != EditBox::Kind::Password;
        const auto enabled = [this, name = b.name] { return m_editor->boxEnabled(name); };
        QWidget *w = nullptr;
        if (b.kind == EditBox::Kind::PickList) {
            auto *c = new QComboBox(m_editArea);
            // The item data is the value to store. Without choiceValues the visible text serves as
            // its own value.
            for (int i = 0; i < b.choices.size(); ++i)
                c->addItem(b.choices.at(i), b.choiceValues.isEmpty() ? b.choices.at(i) : b.choiceValues.value(i));
            // With no row count given, the list opens to its full length; qMax keeps the limit at
            // 1 for an empty list.
            if (b.visibleRows > 0)
                c->setMaxVisibleItems(b.visibleRows);
            else
                c->setMaxVisibleItems(qMax(1, int(b.choices.size())));
            if (bound)
                m_binder->combo(c, b.field).caption(caption).enabledWhen(enabled);
            else
                connect(c, qOverload<int>(&QComboBox::activated), this, [this, b] {
                    if (!m_loading)
                        guarded([&] { storeUnboundBox(b); });
                });
            w = c;
        } else {
            auto *e = new QLineEdit(m_editArea);
            if (b.kind == EditBox::Kind::Password)
                e->setEchoMode(QLineEdit::Password);
            if (bound)
                m_binder->text(e, b.field).caption(caption).enabledWhen(enabled);
            else
                connect(e, &QLineEdit::textEdited, this, [this, b] {
                    if (!m_loading)
                        guarded([&] { storeUnboundBox(b); });
                });
            w = e;
        }
        w->setObjectName(b.name);
        label->setBuddy(w);
        if (b.helpTopic)
            SetHelpTopic(w, b.helpTopic);
        m_boxes.insert(b.name, w);
        m_labels.insert(b.name, label);
    }
}

// Boxes the binder does not show: the password (typed into the row, never
// shown from it) and boxes without a column of their own.
void TfrmMaintenance::storeUnboundBox(const EditBox &b)
{
    Dataset &ds = m_editor->dataset();
    if (!ds.isEditing())
        return;
    // Emptied text is stored as a null value, not as an empty string. A box without a field stores
    // nothing and only counts as a change.
    if (!b.field.isEmpty())
        if (auto *e = qobject_cast<QLineEdit *>(m_boxes.value(b.name)))
            ds.setValue(b.field, e->text().isEmpty() ? QVariant() : QVariant(e->text()));
    changedByUser();
}

void TfrmMaintenance::loadBoxes()
{
    m_binder->load();
    const Dataset &ds = m_editor->dataset();
    for (const EditBox &b : m_editor->description().boxes) {
        // A stored password is never shown; a row being edited keeps what
        // has been typed so far.
        if (b.kind == EditBox::Kind::Password && !ds.isEditing())
            static_cast<QLineEdit *>(m_boxes.value(b.name))->clear();
    }
}

void TfrmMaintenance::paintBox(QWidget *w, const EditBox &b, bool enabled)
{
    QString css;
    // The mandatory colour applies even to a disabled box, until an Undo sets m_faded; Insert and
    // Edit clear it again.
    if (b.mandatory && !m_faded)
        css = QStringLiteral("background-color: %1;").arg(m_dm.MandatoryColor().name());
    else
        css = QStringLiteral("background-color: palette(%1);").arg(enabled ? QStringLiteral("base") : QStringLiteral("button"));
    if (b.kind == EditBox::Kind::Password)
        css += QStringLiteral(" lineedit-password-character: 42;"); // '*'
    // Setting a style sheet makes Qt restyle the widget, so it is skipped when nothing changed.
    if (w->styleSheet() != css)
        w->setStyleSheet(css);
}

// Brings the whole dialog in line with the editor. The model is reloaded before the row is
// selected, since the selection is checked against its row count. It runs after each state change,
// and again after Save, Undo and Delete even when they failed.
void TfrmMaintenance::refreshControls()
{
    m_loading = true;
    MaintenanceEditor &ed = *m_editor;
    if (m_model) {
        m_model->reload();
        RemoveHospitalColumns(m_grid);
        fitColumns();
        selectCurrentRow();
        m_grid->setEnabled(ed.canMove());
    }
    loadBoxes();
    for (const EditBox &b : ed.description().boxes) {
        const bool on = ed.boxEnabled(b.name);
        QWidget *w = m_boxes.value(b.name);
        w->setEnabled(on);
        // A label is greyed only while editing, to mark a box that cannot be changed. Outside
        // editing the labels stay readable although their boxes are disabled.
        m_labels.value(b.name)->setEnabled(on || !ed.editing());
        paintBox(w, b, on);
    }
    if (btnInsert)
        btnInsert->setEnabled(ed.canInsert());
    if (btnDelete)
        btnDelete->setEnabled(ed.canDelete());
    btnEdit->setEnabled(ed.canEdit());
    btnSave->setEnabled(ed.canSave());
    btnUndo->setEnabled(ed.canUndo());
    refreshExtra();
    m_loading = false;
}

void TfrmMaintenance::fitColumns()
{
    // Columns as wide as their texts, the last taking what is left. When the
    // others' texts need more than two thirds of the width, they share those
    // two thirds in proportion, so the last column stays in view too.
    QList<int> shown;
    for (int c = 0; c < m_model->columnCount(); ++c)
        if (!m_grid->isColumnHidden(c))
            shown << c;
    // A single visible column already fills the list through the stretched last section.
    if (shown.size() < 2)
        return;
    int needed = 0;
    QList<int> widths;
    for (int i = 0; i + 1 < shown.size(); ++i) {
        m_grid->resizeColumnToContents(shown.at(i));
        widths << m_grid->columnWidth(shown.at(i));
        needed += widths.last();
    }
    // With a viewport 600 wide, room is 400. Columns needing 300 and 500 together need 800, so
    // they shrink to 150 and 250, leaving 200 for the last column.
    const int room = m_grid->viewport()->width() * 2 / 3;
    // Also covers a list that has no width yet, and ensures needed is above zero for the division
    // below.
    if (room <= 0 || needed <= room)
        return;
    // The product is formed in 64 bits so that it cannot overflow. The minimum of 40 keeps narrow
    // columns usable, even if the sum then exceeds room.
    for (int i = 0; i < widths.size(); ++i)
        m_grid->setColumnWidth(shown.at(i), qMax(40, int(qint64(widths.at(i)) * room / needed)));
}

void TfrmMaintenance::selectCurrentRow()
{
    const int row = m_editor->dataset().recNo();
    if (row >= 0 && row < m_model->rowCount()) {
        const QModelIndex idx = m_model->index(row, 0);
        m_grid->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_grid->scrollTo(idx);
    } else {
        // With no current record the selection is emptied; the invalid index this reports is
        // ignored by the list's handler.
        m_grid->selectionModel()->clear();
    }
}

// Reacts to a single edit without a full refresh, which would reload the boxes under the user's
// hands. noteChange comes first because canSave is asked right after it.
void TfrmMaintenance::changedByUser()
{
    m_editor->noteChange();
    const bool save = m_editor->canSave();
    btnSave->setEnabled(save);
    btnUndo->setEnabled(save);
    if (m_model && m_editor->dataset().state() == Dataset::State::Edit)
        m_grid->viewport()->update();
}

// Goes by the description's order and relies on the boxes having been enabled by the refresh that
// stateChanged triggers. If none is enabled, the focus stays where it is.
void TfrmMaintenance::focusFirstBox()
{
    for (const EditBox &b : m_editor->description().boxes) {
        QWidget *w = m_boxes.value(b.name);
        if (w->isEnabled()) {
            w->setFocus();
            return;
        }
    }
}

void TfrmMaintenance::Insert()
{
    guarded([&] {
        // Cleared before the editor acts, so that a refresh during Insert already paints the
        // mandatory colour.
        m_faded = false;
        m_editor->Insert();
        focusFirstBox();
    });
}

void TfrmMaintenance::Edit()
{
    guarded([&] {
        m_faded = false;
        m_editor->Edit();
        focusFirstBox();
    });
}

void TfrmMaintenance::Save()
{
    // Protecting a password takes a moment.
    guarded([&] {
        WaitCursor wait;
        m_editor->Save();
    });
    refreshControls();
}

void TfrmMaintenance::Undo()
{
    guarded([&] {
        // Set before the editor's Undo, so that a refresh during it already paints the boxes
        // faded.
        m_faded = m_editor->description().undoFadesBoxes;
        m_editor->Undo();
    });
    refreshControls();
}

void TfrmMaintenance::Delete()
{
    guarded([&] { m_editor->Delete(); });
    refreshControls();
}

// Asks the editor with its own reason, then calls QDialog::reject directly; going through the
// override below would ask a second time. Since close starts as true, an error that guarded
// handles while asking does not keep the dialog open.
void TfrmMaintenance::CloseButton()
{
    bool close = true;
    guarded([&] { close = m_editor->MayClose(MaintenanceEditor::CloseBy::CloseButton); });
    if (close) {
        m_editor->Closed();
        QDialog::reject();
    }
}

// QDialog also calls this when the window's close box is used, so Escape and the close box share
// one question. If the editor refuses, the dialog simply stays open.
void TfrmMaintenance::reject()
{
    bool close = true;
    guarded([&] { close = m_editor->MayClose(MaintenanceEditor::CloseBy::EscapeOrCloseBox); });
    if (close) {
        m_editor->Closed();
        QDialog::reject();
    }
}

void TfrmMaintenance::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        if (m_editor->description().escapeCloses)
            reject();
        // Accepted even when escapeCloses is off, because QDialog would otherwise close the dialog
        // on Escape by itself.
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool TfrmMaintenance::eventFilter(QObject *o, QEvent *e)
{
    // The columns follow the list's width.
    if (m_grid && o == m_grid->viewport() && e->type() == QEvent::Resize)
        fitColumns();
    if (o == m_grid && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Delete && (k->modifiers() & Qt::ControlModifier)) {
            // Ctrl+Delete deletes the grid's row, unless the dialog ignores it.
            if (!m_editor->description().ignoreCtrlDelete)
                Delete();
            // The key is consumed in both cases, so the list never handles Ctrl+Delete itself.
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

} // namespace tolvane
