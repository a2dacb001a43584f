#pragma once
// The window every reference-data dialog shares: a read-only grid of the
// table, the edit area built from the dialog's description, and the button
// bar Help, Insert, Delete, Edit, Save, Undo, Close, all enabled by the
// row's state through MaintenanceEditor. A dialog is a subclass that hands
// over its description (and, for the hospital, lays out its own area).

#include "maintenance/core/MaintenanceEditor.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <memory>

class QLabel;
class QPushButton;
class QTableView;
class QVBoxLayout;

namespace tolvane {

class DatasetGridModel;
class FieldBinder;
class TdmVELM;

class TfrmMaintenance : public QDialog {
    Q_OBJECT
public:
    enum class Area { Form, Custom };

    // A dialog over its own editor, built from the description.
    TfrmMaintenance(TdmVELM &dm, Dataset &dataset, MaintenanceDescription description, QWidget *parent,
                    Area area = Area::Form);
    // A dialog over a dataset of its own, kept until the editor is gone.
    TfrmMaintenance(TdmVELM &dm, std::unique_ptr<Dataset> dataset, MaintenanceDescription description, QWidget *parent);
    // A dialog over an editor that a rules object of the dialog owns (the
    // hospital's); the owner is kept until the window is gone.
    TfrmMaintenance(TdmVELM &dm, MaintenanceEditor &editor, std::shared_ptr<void> owner, QWidget *parent, Area area);
    ~TfrmMaintenance() override;

    MaintenanceEditor &editor() { return *m_editor; }
    QTableView *grid() const { return m_grid; }
    DatasetGridModel *gridModel() const { return m_model; }
    // The box and its label by the box's name (nullptr when unknown).
    QWidget *box(const QString &name) const { return m_boxes.value(name); }
    QLabel *label(const QString &name) const { return m_labels.value(name); }

    QPushButton *btnHelp = nullptr;
    QPushButton *btnInsert = nullptr;
    QPushButton *btnDelete = nullptr;
    QPushButton *btnEdit = nullptr;
    QPushButton *btnSave = nullptr;
    QPushButton *btnUndo = nullptr;
    QPushButton *btnClose = nullptr;

    // Shows the current row and sets every control's enabling.
    void refreshControls();

public slots:
    void Insert();
    void Edit();
    void Save();
    void Undo();
    void Delete();
    void CloseButton();
    // Escape, the close box and the inactivity close end here.
    void reject() override;

protected:
    // The container of the edit area; with Area::Custom the subclass lays
    // out the boxes (box(), label()) and its own controls in it.
    QWidget *editArea() const { return m_editArea; }
    // Called from refreshControls for the subclass's own controls.
    virtual void refreshExtra() {}
    // After Insert or Edit started a row.
    virtual void focusFirstBox();
    // Marks a change made in the edit area and updates the buttons.
    void changedByUser();
    TdmVELM &dm() { return m_dm; }

    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void build(Area area);
    void buildBoxes();
    void loadBoxes();
    void storeUnboundBox(const EditBox &b);
    void paintBox(QWidget *w, const EditBox &b, bool enabled);
    void selectCurrentRow();
    void fitColumns();

    TdmVELM &m_dm;
    std::shared_ptr<void> m_owner;
    std::unique_ptr<Dataset> m_ownDataset;
    std::unique_ptr<MaintenanceEditor> m_ownEditor;
    MaintenanceEditor *m_editor = nullptr;
    QTableView *m_grid = nullptr;
    DatasetGridModel *m_model = nullptr;
    QWidget *m_editArea = nullptr;
    QHash<QString, QWidget *> m_boxes;
    QHash<QString, QLabel *> m_labels;
    // Shows the row's columns in the boxes and writes what is typed or
    // picked back into the row being edited (widths and pastes included).
    FieldBinder *m_binder = nullptr;
    bool m_loading = false;
    bool m_faded = false;
    bool m_centred = false;
};

} // namespace tolvane
