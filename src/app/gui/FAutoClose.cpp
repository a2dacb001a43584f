/*
 * Lets the user edit the AutoClose setting, which is stored in seconds, as a number of minutes.
 * The constructor reads the stored value and shows it converted; OK converts the text back, writes
 * the setting and accepts, while Cancel leaves the setting alone and seconds() at 0.
 */
#include "app/gui/FAutoClose.h"

#include "common/core/AutoClose.h"
#include "common/core/UIniFile.h"
#include "common/gui/HelpViewer.h"
#include "common/gui/UDialogUtil.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvane {

TfrmAutoClose::TfrmAutoClose(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Automatic Program Closure Time"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetHelpTopic(this, 2720);
    auto *text = new QLabel(QStringLiteral("Number of inactive minutes that\r\nresult in automatic program closure \r\n(0 or blank turns feature off )")
                                .replace(QLatin1String("\r\n"), QLatin1String("\n")),
                            this);
    edtMinutes = new QLineEdit(this);
    edtMinutes->setMaxLength(3);
    // An empty field counts as unfinished input for QIntValidator, not as wrong, and the OK slot
    // does not ask the validator, so a blank reaches AutoCloseSecondsOnOk as an empty text.
    edtMinutes->setValidator(new QIntValidator(0, 999, edtMinutes));
    edtMinutes->setMaximumWidth(60);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnHelp = new QPushButton(QStringLiteral("Help"), this);
    btnOK->setDefault(true);
    auto *top = new QHBoxLayout;
    top->addWidget(text);
    top->addWidget(edtMinutes, 0, Qt::AlignVCenter);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    auto *v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addLayout(buttons);

    const int stored = ReadIntSetting(QStringLiteral("AutoClose"), kAutoCloseDefault);
    edtMinutes->setText(QString::number(AutoCloseMinutesShown(stored)));
    // The stored value is captured by copy because the constructor has returned by the time OK is
    // clicked.
    connect(btnOK, &QPushButton::clicked, this, [this, stored] {
        m_seconds = AutoCloseSecondsOnOk(stored, edtMinutes->text());
        WriteSetting(QStringLiteral("AutoClose"), QString::number(m_seconds));
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpTopic(2720); });
    // A focused push button acts as the dialog's default, so Enter presses Cancel until the focus
    // moves to the field, when OK is the default again.
    btnCancel->setFocus();
    // Wide enough for the whole caption beside the title bar's buttons.
    setMinimumWidth(QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(windowTitle()) * 5 / 4 + 140);
    CentreOnOwner(this);
}

// Presses that the child widgets don't handle arrive here, such as one on the caption or on the
// bare dialog.
void TfrmAutoClose::mousePressEvent(QMouseEvent *e)
{
    ShowHelpTopic(2720);
    QDialog::mousePressEvent(e);
}

} // namespace tolvane
