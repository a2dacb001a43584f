#pragma once
// The about box.

#include <QDialog>

namespace tolvane {

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget *parent = nullptr);
};

} // namespace tolvane
