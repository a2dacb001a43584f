#pragma once
// The Analyzer window "Analyzer": the contributing factors of one incident in
// ten groups of possible causes, and the actions the patient needed. The
// answers live in the incident's AQData row; the window passes every answer
// through the analyzer editor's rules and shows the row again.

#include <QDialog>
#include <QHash>
#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;

namespace tolvane {

class AnalyzerEditor;
class FieldBinder;
class Dataset;
class TdmVELM;

class TfrmRCA : public QDialog {
    Q_OBJECT
public:
    TfrmRCA(TdmVELM &dm, Dataset &incident, QWidget *parent = nullptr);
    ~TfrmRCA() override;

    // Opens the incident's analysis (or a new one) and shows it.
    void Prepare();
    AnalyzerEditor &editor() { return *m_editor; }
    // True once a save dissociated the analysis from the incident.
    bool dissociated() const { return m_dissociated; }

    // Shows the group's page and puts its button down.
    void ShowGroup(int group);
    int currentGroup() const;

    void Save();
    void Undo();
    // The "Close" button.
    void CloseClicked();
    void reject() override;

    QLineEdit *edtPatientNo, *edtAge, *edtEventDate, *edtProducts;
    QPlainTextEdit *edtDescription;
    QTabWidget *tabs;
    QLabel *lblNotice;
    QCheckBox *chkDissociate;
    QHash<QString, QCheckBox *> chkIssue;
    QPushButton *btnGroup[10];
    QButtonGroup *groupButtons;
    QStackedWidget *pgCauses;
    QHash<int, QCheckBox *> chkAnswer; // by AQ number
    QPlainTextEdit *edtOther[10];
    QLabel *lblOutcome, *lblSeverity;
    QPushButton *btnHelp, *btnSave, *btnUndo, *btnClose;

private:
    QWidget *buildHeader();
    QWidget *buildAnalyzerTab();
    QWidget *buildIssuesTab();
    QWidget *buildCausesTab();
    QWidget *buildOutcomeTab();
    QWidget *buildGroupPage(int group);
    QCheckBox *answerBox(int number, QWidget *parent);
    void refresh();
    void recount();
    void refreshButtons();
    void finish();

    TdmVELM &m_dm;
    Dataset &m_incident;
    std::unique_ptr<AnalyzerEditor> m_editor;
    FieldBinder *m_binder;
    bool m_refreshing = false;
    bool m_closeConfirmed = false;
    bool m_dissociated = false;
};

// Opens the Analyzer for the incident row the incident form has open, shows
// it modally and releases it. The main window is told of the open window
// through setCurrentAnalyzer (and told it is gone), so that the inactivity
// shutdown can close it; refreshRevisionCommand runs after each save.
// Returns whether a save dissociated the analysis from the incident. Leaves
// the filter of the data module's AQData view in place for the caller to
// remove.
bool ShowAnalyzer(QWidget *parent, TdmVELM &dm, Dataset &incident,
                  const std::function<void(QWidget *)> &setCurrentAnalyzer = {},
                  const std::function<void()> &refreshRevisionCommand = {});

} // namespace tolvane
