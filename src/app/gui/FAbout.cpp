#include "app/gui/FAbout.h"

#include "common/core/ProgramLocations.h"
#include "common/core/UIniFile.h"
#include "common/gui/HelpViewer.h"
#include "common/gui/UDialogUtil.h"
#include "data/UGlobal.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace tolvane {

TfrmAbout::TfrmAbout(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About ") + QString::fromLatin1(kApplicationTitle));
    SetHelpTopic(this, 1000);
    auto *v = new QVBoxLayout(this);
    auto *icon = new QLabel(this);
    icon->setPixmap(QApplication::windowIcon().pixmap(48, 48));
    v->addWidget(icon, 0, Qt::AlignHCenter);
    auto *title = new QLabel(QStringLiteral("<b>%1</b>").arg(QString::fromLatin1(kApplicationTitle)), this);
    v->addWidget(title, 0, Qt::AlignHCenter);
    v->addWidget(new QLabel(QStringLiteral("Version ") + ProgramFileVersion(), this), 0, Qt::AlignHCenter);
    v->addWidget(new QLabel(ProgramLegalCopyright(), this), 0, Qt::AlignHCenter);
    // Publisher and the tools the program is built with; each opens its address.
    const QString publisher = ReadSetting(QStringLiteral("PublisherUrl"), QStringLiteral("https://velm.example.org/"));
    // Text and address are escaped before they go into the markup, so a quote or an ampersand in
    // the PublisherUrl setting stays part of the link. This lambda borrows the constructor's
    // locals and must not be kept beyond it; the slot inside captures nothing and can run later.
    auto link = [&](const QString &text, const QString &url) {
        auto *l = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), text.toHtmlEscaped()), this);
        l->setTextFormat(Qt::RichText);
        // With this off, QLabel emits linkActivated; switched on, it would open the address itself
        // and the slot below would not be called.
        l->setOpenExternalLinks(false);
        connect(l, &QLabel::linkActivated, this, [](const QString &u) { QDesktopServices::openUrl(QUrl(u)); });
        v->addWidget(l, 0, Qt::AlignHCenter);
    };
    link(QStringLiteral("Published by the Tolvane developers"), publisher);
    v->addSpacing(8);
    v->addWidget(new QLabel(QStringLiteral("Built with:"), this), 0, Qt::AlignHCenter);
    link(QStringLiteral("Qt"), QStringLiteral("https://www.qt.io/"));
    link(QStringLiteral("SQLCipher"), QStringLiteral("https://www.zetetic.net/sqlcipher/"));
    link(QStringLiteral("libsodium"), QStringLiteral("https://doc.libsodium.org/"));
    link(QStringLiteral("libxlsxwriter"), QStringLiteral("https://libxlsxwriter.github.io/"));
    // Where this copy keeps its settings, databases and files.
    v->addSpacing(8);
    auto *paths = new QLabel(DescribeLocations(Locations()).join(QLatin1Char('\n')), this);
    paths->setObjectName(QStringLiteral("lblPaths"));
    // As plain text, a folder name that looks like markup is shown as it is.
    paths->setTextFormat(Qt::PlainText);
    paths->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(paths, 0, Qt::AlignLeft);
    auto *ok = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(ok, &QDialogButtonBox::accepted, this, &QDialog::accept);
    v->addWidget(ok);
    CentreOnOwner(this);
}

} // namespace tolvane
