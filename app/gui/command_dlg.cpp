#include "command_dlg.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "cp1252.h"

namespace {
constexpr int kMaxCommand = 254;   // characters the interpreter reads
}

CCommandDlg::CCommandDlg(Execute execute, QWidget* parent) : QDialog(parent), m_execute(std::move(execute))
{
    setWindowTitle(QStringLiteral("test routines"));

    m_pCommand = new QLineEdit;
    m_pCommand->setMaxLength(kMaxCommand);
    m_pCommand->setMinimumWidth(m_pCommand->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 32);
    m_pExecute = new QPushButton(QStringLiteral("Execute"));
    m_pExecute->setDefault(true);
    m_pExecute->setEnabled(false);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Command:")));
    row->addWidget(m_pCommand, 1);
    row->addWidget(m_pExecute);

    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);

    auto* exitButton = new QPushButton(QStringLiteral("Exit"));
    exitButton->setAutoDefault(false);
    auto* exitRow = new QHBoxLayout;
    exitRow->addStretch();
    exitRow->addWidget(exitButton);

    auto* top = new QVBoxLayout(this);
    top->addLayout(row);
    top->addWidget(rule);
    top->addLayout(exitRow);

    // Once there is something to execute, Execute stays available.
    connect(m_pCommand, &QLineEdit::textEdited, m_pExecute, [this] { m_pExecute->setEnabled(true); });
    connect(m_pExecute, &QPushButton::clicked, this, &CCommandDlg::onExecute);
    connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);
    m_pCommand->setFocus();
}

void CCommandDlg::onExecute()
{
    const std::string text = toCp1252(m_pCommand->text().left(kMaxCommand));
    if (m_execute)
        m_execute(text);
    m_pCommand->clear();
    m_pCommand->setFocus();
}
