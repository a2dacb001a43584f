#pragma once
// The dialog "Automatic Program Closure Time": the inactivity limit in minutes.

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace tolvane {

class TfrmAutoClose : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAutoClose(QWidget *parent = nullptr);
    // The seconds stored on OK.
    int seconds() const { return m_seconds; }

    QLineEdit *edtMinutes;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    QPushButton *btnHelp;

protected:
    void mousePressEvent(QMouseEvent *e) override;

private:
    int m_seconds = 0;
};

} // namespace tolvane
