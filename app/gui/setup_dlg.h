// "Choose parameters for device setup": port choice, reference voltage and
// whether to set it. Collects and validates; the setup itself is the core's.
#pragma once
#include <QDialog>

#include "frontend.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;

class CSetupDlg : public QDialog {
    Q_OBJECT
public:
    CSetupDlg(const quorin::SetupDialogData& proposed, QWidget* parent);
    // Valid after "OK".
    quorin::SetupDialogData data() const { return m_data; }

    QLineEdit* voltageField() const { return m_pVoltage; }
    QCheckBox* setRefBox() const { return m_pSetRef; }
    QButtonGroup* portGroup() const { return m_pPorts; }

    void accept() override;

private:
    quorin::SetupDialogData m_data;
    QButtonGroup* m_pPorts;
    QCheckBox* m_pSetRef;
    QLineEdit* m_pVoltage;
};
