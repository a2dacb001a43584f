#pragma once
// The splash window shown while the program starts: the program's picture,
// "Version … Stand-alone" and the copyright text from the build's version
// information.

#include <QWidget>

class QLabel;

namespace tolvane {

class TfrmSplash : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSplash(QWidget *parent = nullptr);
    QLabel *stVersion;
    QLabel *stCopyright;

protected:
    void paintEvent(QPaintEvent *) override;
};

// "Version " + product version + " Stand-alone".
QString SplashVersionText(const QString &productVersion);

} // namespace tolvane
