/*
 * Builds the dialog for the hospital's record and its internet connection settings, on top of the
 * general maintenance dialog. The base class makes the record's boxes from the editor's
 * description and runs Edit, Save and Undo; the code here only arranges those boxes and adds the
 * connection group and two test buttons. The connection settings live in a second dataset,
 * proxy(), which the base's field binder does not serve, so proxyEdited writes to it and
 * refreshExtra reads it back. Both tests run synchronously through the HospitalEditor and report
 * an HttpError themselves.
 */
#include "maintenance/gui/FHospital.h"

#include "common/core/ErrorGuard.h"
#include "common/gui/WaitCursor.h"
#include "data/DVELM.h"
#include "data/UGlobal.h"
#include "exchange/core/HttpUtil.h"
#include "exchange/core/Submission.h"
#include "maintenance/core/HospitalRules.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace tolvane {

// Delegates so that the HospitalEditor exists before the base class is constructed, which needs a
// reference to the editor inside it.
TfrmHospital::TfrmHospital(TdmVELM &dm, QWidget *parent) : TfrmHospital(dm, std::make_shared<HospitalEditor>(dm), parent) {}

// The base takes the shared pointer as owner, so m_hospital, a plain pointer, stays valid for the
// dialog's life.
TfrmHospital::TfrmHospital(TdmVELM &dm, std::shared_ptr<HospitalEditor> editor, QWidget *parent)
    : TfrmMaintenance(dm, editor->editor(), editor, parent, Area::Custom), m_hospital(editor.get())
{
    // The connection widgets must exist before refreshControls, because refreshExtra uses them
    // without checking.
    buildArea();
    // Opening shows the settings row as stored.
    if (m_hospital->proxy().recNo() < 0)
        m_hospital->proxy().first();
    // The base constructor has already refreshed once, but a virtual call made there cannot reach
    // this class's refreshExtra. This call is the one that first fills the connection group.
    refreshControls();
    adjustSize();
}

void TfrmHospital::buildArea()
{
    // These casts are unchecked: the description must keep edtName and edtWebId as text boxes and
    // the other three as pick lists.
    edtName = static_cast<QLineEdit *>(box(QStringLiteral("edtName")));
    cboProvince = static_cast<QComboBox *>(box(QStringLiteral("cboProvince")));
    cboBedSize = static_cast<QComboBox *>(box(QStringLiteral("cboBedSize")));
    cboType = static_cast<QComboBox *>(box(QStringLiteral("cboType")));
    edtWebId = static_cast<QLineEdit *>(box(QStringLiteral("edtWebId")));

    // Area::Custom makes the base leave the edit area without a layout, so one is installed here.
    auto *area = new QVBoxLayout(editArea());
    area->setContentsMargins(0, 0, 0, 0);

    // The hospital's record in two columns.
    auto *grid = new QGridLayout;
    // Each visible column takes two grid columns, label then box. For example, edtPhone at row 0,
    // column 1 has its label in grid column 2 and its box in grid column 3.
    auto place = [&](const char *name, int row, int col) {
        grid->addWidget(label(QString::fromLatin1(name)), row, col * 2);
        grid->addWidget(box(QString::fromLatin1(name)), row, col * 2 + 1);
    };
    place("edtName", 0, 0);
    place("DBEdit1", 1, 0);
    place("edtCity", 2, 0);
    place("cboProvince", 3, 0);
    place("edtPostalCode", 4, 0);
    place("edtCountry", 5, 0);
    place("cboBedSize", 6, 0);
    place("cboType", 7, 0);
    place("edtPhone", 0, 1);
    place("edtFax", 1, 1);
    place("edtEmail", 2, 1);
    place("edtWeb", 3, 1);
    lblWebIdNote = new QLabel(QStringLiteral("Before entering a Web ID, it must be registered with VELM first.\n"
                                             "For more information please visit"),
                              editArea());
    lblWebIdNote->setObjectName(QStringLiteral("lblWebIdNote"));
    lblWebIdNote->setWordWrap(true);
    const QString address = WebIdRegistrationAddress();
    // The address goes into both the href attribute and the visible text, so it is escaped before
    // being put into the markup.
    lblWebIdLink = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(address.toHtmlEscaped()), editArea());
    lblWebIdLink->setObjectName(QStringLiteral("lblWebIdLink"));
    lblWebIdLink->setTextFormat(Qt::RichText);
    lblWebIdLink->setOpenExternalLinks(true);
    lblWebIdLink->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // The note and the link each span the label and box columns, filling rows 4 and 5 between
    // edtWeb and edtWebId.
    grid->addWidget(lblWebIdNote, 4, 2, 1, 2);
    grid->addWidget(lblWebIdLink, 5, 2, 1, 2);
    place("edtWebId", 6, 1);
    // Only the box columns stretch; the labels keep their natural width.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    for (QComboBox *c : {cboProvince, cboBedSize, cboType}) {
        // Sizes the pick lists for 16 characters instead of their longest choice, so a long text
        // cannot widen the whole dialog.
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(16);
    }
    area->addLayout(grid);

    // The connection settings.
    grpInternet = new QGroupBox(QStringLiteral("Internet connection for Data Submission to VELM"), editArea());
    grpInternet->setObjectName(QStringLiteral("grpInternet"));
    auto *g = new QGridLayout(grpInternet);
    rdProxy = new QGroupBox(QStringLiteral("Connection Type"), grpInternet);
    rdProxy->setObjectName(QStringLiteral("rdProxy"));
    auto *radios = new QGridLayout(rdProxy);
    proxyChoices = new QButtonGroup(this);
    rdDirect = new QRadioButton(QStringLiteral("Direct to Internet"), rdProxy);
    rdAutomatic = new QRadioButton(QStringLiteral("Automatic Proxy Settings"), rdProxy);
    rdManual = new QRadioButton(QStringLiteral("Manual Proxy Settings"), rdProxy);
    // The button ids are the kProxy constants themselves, so a clicked id can be stored as
    // ProxyType and proxyType() can be used to find the button again.
    proxyChoices->addButton(rdDirect, kProxyDirect);
    proxyChoices->addButton(rdAutomatic, kProxyAutomatic);
    proxyChoices->addButton(rdManual, kProxyManual);
    radios->addWidget(rdDirect, 0, 0);
    radios->addWidget(rdAutomatic, 1, 0);
    radios->addWidget(rdManual, 0, 1);
    g->addWidget(rdProxy, 0, 0, 1, 3);

    lblProxyName = new QLabel(QStringLiteral("Proxy Server Name:"), grpInternet);
    edtProxyName = new QLineEdit(grpInternet);
    edtProxyName->setObjectName(QStringLiteral("edtProxyName"));
    edtProxyName->setMaxLength(60);
    lblProxyName->setBuddy(edtProxyName);
    lblProxyNameExample = new QLabel(QStringLiteral("e.g.  192.168.1.104  or  ProxyServName"), grpInternet);
    lblProxyPort = new QLabel(QStringLiteral("Proxy Server Port:"), grpInternet);
    edtProxyPort = new QLineEdit(grpInternet);
    edtProxyPort->setObjectName(QStringLiteral("edtProxyPort"));
    edtProxyPort->setMaxLength(5);
    // Accepts zero to five digits, so the box can also be emptied; a letter is refused as it is
    // typed.
    edtProxyPort->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}")), edtProxyPort));
    lblProxyPort->setBuddy(edtProxyPort);
    lblProxyPortExample = new QLabel(QStringLiteral("e.g.  8080"), grpInternet);
    g->addWidget(lblProxyName, 1, 0);
    g->addWidget(edtProxyName, 1, 1);
    g->addWidget(lblProxyNameExample, 1, 2);
    g->addWidget(lblProxyPort, 2, 0);
    g->addWidget(edtProxyPort, 2, 1);
    g->addWidget(lblProxyPortExample, 2, 2);
    Button1 = new QPushButton(QStringLiteral("Test Web Connection"), grpInternet);
    Button1->setObjectName(QStringLiteral("Button1"));
    // A button in a QDialog is auto-default unless told otherwise, and Enter in a text box could
    // then start the test.
    Button1->setAutoDefault(false);
    richTest = new QPlainTextEdit(grpInternet);
    richTest->setObjectName(QStringLiteral("richTest"));
    richTest->setReadOnly(true);
    richTest->setTabChangesFocus(true);
    richTest->setMaximumHeight(70);
    g->addWidget(Button1, 3, 0);
    g->addWidget(richTest, 3, 1, 1, 2);
    g->setColumnStretch(1, 1);
    area->addWidget(grpInternet);

    Button2 = new QPushButton(QStringLiteral("Send Test Harm Email"), editArea());
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setAutoDefault(false);
    auto *row = new QHBoxLayout;
    row->addWidget(Button2);
    row->addStretch();
    area->addLayout(row);

    // The tab order follows the two columns, then the connection group.
    QWidget *order[] = {edtName, box("DBEdit1"), box("edtCity"), cboProvince, box("edtPostalCode"), box("edtCountry"),
                        cboBedSize, cboType, box("edtPhone"), box("edtFax"), box("edtEmail"), box("edtWeb"),
                        lblWebIdLink, edtWebId, rdDirect, rdAutomatic, rdManual, edtProxyName, edtProxyPort,
                        Button1, richTest, Button2, btnHelp, btnEdit, btnSave, btnUndo, btnClose};
    // Links each widget to the one before it. The bar buttons at the end already exist, since the
    // base constructor made them.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // idClicked and textEdited fire for user input only, so the setChecked and setText calls in
    // refreshExtra do not write back into the dataset.
    connect(proxyChoices, &QButtonGroup::idClicked, this, [this](int id) { proxyEdited("ProxyType", id); });
    connect(edtProxyName, &QLineEdit::textEdited, this, [this](const QString &t) { proxyEdited("ProxyServer", t); });
    connect(edtProxyPort, &QLineEdit::textEdited, this, [this](const QString &t) { proxyEdited("ProxyPort", t); });
    connect(Button1, &QPushButton::clicked, this, &TfrmHospital::TestWebConnection);
    connect(Button2, &QPushButton::clicked, this, &TfrmHospital::SendTestHarmEmail);
}

// Stores one connection setting in the proxy row and marks the record as changed, which updates
// Save and Undo. Input is dropped while the row is not being edited. The closing refreshExtra lets
// the proxy boxes follow a newly chosen connection type at once.
void TfrmHospital::proxyEdited(const char *field, const QVariant &value)
{
    guarded([&] {
        Dataset &p = m_hospital->proxy();
        if (!p.isEditing())
            return;
        p.setValue(QString::fromLatin1(field), value);
        changedByUser();
        refreshExtra();
    });
}

void TfrmHospital::refreshExtra()
{
    if (!m_hospital)
        return;
    const Dataset &p = m_hospital->proxy();
    const bool editing = editor().editing();
    const int type = m_hospital->proxyType();
    // A type that matches no button must leave none checked. An exclusive group refuses to uncheck
    // its current button, so exclusivity is lifted for that moment.
    if (QAbstractButton *b = proxyChoices->button(type))
        b->setChecked(true);
    else if (QAbstractButton *checked = proxyChoices->checkedButton()) {
        proxyChoices->setExclusive(false);
        checked->setChecked(false);
        proxyChoices->setExclusive(true);
    }
    // This runs after each keystroke through proxyEdited. Setting the text only when it differs
    // keeps the cursor where the user is typing.
    if (edtProxyName->text() != p.text("ProxyServer"))
        edtProxyName->setText(p.text("ProxyServer"));
    if (edtProxyPort->text() != p.text("ProxyPort"))
        edtProxyPort->setText(p.text("ProxyPort"));
    rdProxy->setEnabled(editing);
    const bool manual = m_hospital->proxyBoxesEnabled();
    for (QWidget *w : {static_cast<QWidget *>(lblProxyName), static_cast<QWidget *>(edtProxyName),
                       static_cast<QWidget *>(lblProxyNameExample), static_cast<QWidget *>(lblProxyPort),
                       static_cast<QWidget *>(edtProxyPort), static_cast<QWidget *>(lblProxyPortExample)})
        w->setEnabled(manual);
    // The background follows the editing state, not the connection type, so during editing the
    // boxes keep the base colour even when they are disabled.
    const QString css = QStringLiteral("background-color: palette(%1);").arg(editing ? "base" : "button");
    edtProxyName->setStyleSheet(css);
    edtProxyPort->setStyleSheet(css);
}

void TfrmHospital::TestWebConnection()
{
    richTest->setFocus();
    richTest->setPlainText(QStringLiteral("Waiting for connection message... "));
    // The request below blocks the event loop, so the waiting text must be painted now to be seen
    // before the reply arrives.
    richTest->repaint();
    guarded([&] {
        QStringList reply;
        // The wait cursor's scope ends before the handler or the code after it runs, so it does
        // not cover an error message. The return in the handler leaves only the lambda;
        // refreshControls below still follows.
        try {
            WaitCursor wait;
            reply = m_hospital->TestWebConnection();
        } catch (const HttpError &e) {
            ShowError(e.message());
            return;
        }
        // The pieces are the server's text as it arrived.
        richTest->setPlainText(reply.join(QString()));
    });
    refreshControls();
}

// Works like TestWebConnection, but shows the report in a message, after the wait cursor's scope
// has ended.
void TfrmHospital::SendTestHarmEmail()
{
    guarded([&] {
        QString report;
        try {
            WaitCursor wait;
            report = m_hospital->SendTestHarmEmail();
        } catch (const HttpError &e) {
            ShowError(e.message());
            return;
        }
        ShowInformation(report);
    });
}

void ShowHospitalInformation(QWidget *parent, TdmVELM &dm)
{
    TfrmHospital dialog(dm, parent);
    dialog.exec();
}

} // namespace tolvane
