#pragma once
// The print options dialog of the incident details report, captioned
// "Incident Details Report": title, all or selected sections, new page for
// each incident, order and direction. The options are written to the
// settings file however the dialog closes.

#include "reports/core/REventDetails.h"

#include <QDialog>
#include <QLabel>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tolvane {

// A caption that acts when clicked.
class TClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

class TfrmUserDefined : public QDialog {
    Q_OBJECT
public:
    explicit TfrmUserDefined(QWidget *parent = nullptr);

    // The options the controls show (all sections under "Print All Fields").
    EventDetailsOptions options() const;

    // Shows the dialog modally; true when OK was pressed, with the options.
    static bool Execute(QWidget *parent, EventDetailsOptions &options);

    QLineEdit *edtTitle;
    QRadioButton *rdAll;
    QRadioButton *rdSelected;
    QCheckBox *chkSection[15];
    // The clickable captions of sections 1, 3, 4, 5 and 7, by section index.
    TClickLabel *lblSection[15] = {};
    QCheckBox *chkPageBreak;
    TClickLabel *lblForEachRecord;
    QGroupBox *rgOrder;
    QRadioButton *rdOrder[4];
    QGroupBox *rgAscDesc;
    QRadioButton *rdDirection[2];
    QPushButton *btnOK;
    QPushButton *btnCancel;

public slots:
    void done(int result) override;

private:
    void loadSettings();
    void enableSections();
    void selectFields();
};

} // namespace tolvane
