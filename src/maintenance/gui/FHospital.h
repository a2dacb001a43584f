#pragma once
// "Hospital Information": the hospital's record, and the internet
// connection settings used for every exchange with the VELM web server,
// with a connection test and a test harm e-mail.

#include "maintenance/gui/TfrmMaintenance.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

namespace tolvane {

class HospitalEditor;

class TfrmHospital : public TfrmMaintenance {
    Q_OBJECT
public:
    explicit TfrmHospital(TdmVELM &dm, QWidget *parent = nullptr);

    HospitalEditor &hospital() { return *m_hospital; }

    QLineEdit *edtName;
    QComboBox *cboProvince;
    QComboBox *cboBedSize;
    QComboBox *cboType;
    QLineEdit *edtWebId;
    QLabel *lblWebIdNote;
    QLabel *lblWebIdLink;
    QGroupBox *grpInternet;
    QGroupBox *rdProxy;
    QButtonGroup *proxyChoices;
    QRadioButton *rdDirect;
    QRadioButton *rdAutomatic;
    QRadioButton *rdManual;
    QLabel *lblProxyName;
    QLineEdit *edtProxyName;
    QLabel *lblProxyNameExample;
    QLabel *lblProxyPort;
    QLineEdit *edtProxyPort;
    QLabel *lblProxyPortExample;
    QPushButton *Button1; // "Test Web Connection"
    QPlainTextEdit *richTest;
    QPushButton *Button2; // "Send Test Harm Email"

public slots:
    void TestWebConnection();
    void SendTestHarmEmail();

protected:
    void refreshExtra() override;

private:
    TfrmHospital(TdmVELM &dm, std::shared_ptr<HospitalEditor> editor, QWidget *parent);
    void buildArea();
    void proxyEdited(const char *field, const QVariant &value);

    HospitalEditor *m_hospital;
};

void ShowHospitalInformation(QWidget *parent, TdmVELM &dm);

} // namespace tolvane
