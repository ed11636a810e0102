/*
 * Builds the setup dialog from proposed data and hands back the user's choice through data(). The
 * constructor lays out four radio buttons whose group ids 0-3 match port_choice, a check box that
 * enables the reference-voltage field, and a vertical OK/Cancel box. The overridden accept()
 * copies the controls into a fresh SetupDialogData. It checks the voltage only when the box is
 * checked, and on bad input it shows a message and keeps the dialog open. m_data is therefore
 * replaced only by an accepted choice; after Cancel it still holds the proposal.
 */
#include "setup_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "cp1252.h"
#include "message_boxes.h"
#include "setup_commands.h"

CSetupDlg::CSetupDlg(const quorin::SetupDialogData& proposed, QWidget* parent)
    : QDialog(parent), m_data(proposed)
{
    setWindowTitle(QStringLiteral("Choose parameters for device setup"));

    auto* portBox = new QGroupBox(QStringLiteral("device iolpt address"));
    auto* portLayout = new QVBoxLayout(portBox);
    m_pPorts = new QButtonGroup(this);
    const char* names[4] = {"0x378", "0x3BC", "0x278      oder", "AutoSetup (search device)"};
    for (int i = 0; i < 4; ++i) {
        auto* rb = new QRadioButton(QString::fromLatin1(names[i]));
        m_pPorts->addButton(rb, i);
        portLayout->addWidget(rb);
    }
    // A port_choice outside 0-3 has no button, so none starts checked; accept() then falls back to
    // the proposed choice.
    if (QAbstractButton* b = m_pPorts->button(proposed.port_choice))
        b->setChecked(true);

    // The check box heads the second group, in place of its title.
    m_pSetRef = new QCheckBox(QStringLiteral(" Set reference voltage to "));
    m_pSetRef->setChecked(false);
    // The field starts with the core's formatting of the proposed voltage, converted from CP1252.
    // It stays disabled while the box is unchecked.
    m_pVoltage = new QLineEdit(fromCp1252(quorin::format_ref_voltage(proposed.ref_voltage)));
    m_pVoltage->setAlignment(Qt::AlignCenter);
    // The field is about ten zero digits wide in the current font.
    m_pVoltage->setMaximumWidth(m_pVoltage->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")));
    m_pVoltage->setEnabled(false);
    auto* refBox = new QGroupBox;
    auto* refLayout = new QVBoxLayout(refBox);
    refLayout->addWidget(m_pSetRef);
    auto* fieldRow = new QHBoxLayout;
    fieldRow->addWidget(m_pVoltage);
    fieldRow->addWidget(new QLabel(QStringLiteral("V  ( Range: 4.4 V - 4.8 V ) ")));
    fieldRow->addStretch();
    refLayout->addLayout(fieldRow);
    // Toggling the box enables or disables the field. Because the box starts unchecked, the
    // field's initial disabled state matches it.
    connect(m_pSetRef, &QCheckBox::toggled, m_pVoltage, &QWidget::setEnabled);

    auto* buttons = new QDialogButtonBox(Qt::Vertical);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    // OK goes through the overridden accept() so validation runs; Cancel goes straight to
    // QDialog::reject and leaves m_data as proposed.
    connect(buttons, &QDialogButtonBox::accepted, this, &CSetupDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* left = new QVBoxLayout;
    left->addWidget(portBox);
    left->addWidget(refBox);
    auto* top = new QHBoxLayout(this);
    top->addLayout(left);
    top->addWidget(buttons, 0, Qt::AlignTop);
}

void CSetupDlg::accept()
{
    quorin::SetupDialogData d;
    // checkedId() is -1 when no button is checked, for example after an out-of-range proposal; the
    // proposed choice is kept then.
    d.port_choice = m_pPorts->checkedId() < 0 ? m_data.port_choice : m_pPorts->checkedId();
    d.set_ref = m_pSetRef->isChecked();
    // The voltage stays 0 whenever the reference is not to be set.
    d.ref_voltage = 0.0f;
    // The field counts only when the box is checked; unchecked, whatever it
    // holds is not used, so it is not checked either.
    if (d.set_ref) {
        float v = 0.0f;
        // The text goes back to CP1252 before the core parses it, matching how it was shown.
        switch (quorin::validate_ref_voltage(toCp1252(m_pVoltage->text()), &v)) {
        case quorin::RefCheck::NotANumber:
            showMessage(this, quorin::kPleaseEnterNumber);
            m_pVoltage->setFocus();
            m_pVoltage->selectAll();
            // Returning without QDialog::accept keeps the dialog open, with the text selected for
            // retyping and m_data untouched.
            return;
        case quorin::RefCheck::OutOfRange:
            showMessage(this, quorin::kRefRangeMessage);
            m_pVoltage->setFocus();
            m_pVoltage->selectAll();
            return;
        case quorin::RefCheck::Valid:
            d.ref_voltage = v;
            break;
        }
    }
    // m_data is written only once every check has passed.
    m_data = d;
    QDialog::accept();
}
