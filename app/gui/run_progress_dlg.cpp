#include "run_progress_dlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr int kBarMax = 20;
bool isEnter(const QKeyEvent* k)
{
    return k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
}
}  // namespace

CRunProgressDlg::CRunProgressDlg(QWidget* owner) : QDialog(owner)
{
    const QString caption = QStringLiteral("Press ESCAPE to stop execution");
    setWindowTitle(caption);
    // The caption inside too: window managers cut a title that does not fit,
    // and some show none on a small window.
    m_pCaption = new QLabel(caption);
    m_pCaption->setAlignment(Qt::AlignHCenter);
    m_pBar = new QProgressBar;
    m_pBar->setRange(0, kBarMax);
    m_pBar->setValue(0);
    m_pBar->setTextVisible(false);
    // Wide enough for the title in the window manager's (usually bolder and
    // larger) title font, beside its buttons.
    QFont titleFont = font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    m_pBar->setMinimumWidth(std::max(260, QFontMetrics(titleFont).horizontalAdvance(caption) + 120));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setDefault(true);
    cancel->installEventFilter(this);
    connect(cancel, &QPushButton::clicked, this, [this] { m_bCancel = true; });
    auto* top = new QVBoxLayout(this);
    top->addWidget(m_pCaption);
    top->addWidget(m_pBar);
    top->addWidget(cancel, 0, Qt::AlignHCenter);

    // Disabling the owner would disable this child window with it; a window
    // may be enabled again under a disabled parent, so enable it explicitly.
    if (owner && owner->isEnabled()) {
        owner->setEnabled(false);
        m_pDisabledOwner = owner;
    }
    setEnabled(true);
    show();
    raise();
    activateWindow();
}

CRunProgressDlg::~CRunProgressDlg()
{
    if (m_pDisabledOwner) {
        m_pDisabledOwner->setEnabled(true);
        m_pDisabledOwner->activateWindow();
    }
}

bool CRunProgressDlg::CheckCancel()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    const bool c = m_bCancel;
    m_bCancel = false;
    return c;
}

void CRunProgressDlg::StepProgress()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    const int next = m_pBar->value() + 1;
    m_pBar->setValue(next > kBarMax ? 0 : next);
}

void CRunProgressDlg::keyPressEvent(QKeyEvent* e)
{
    if (isEnter(e))
        return;   // Enter does nothing here; only Escape and Cancel stop
    QDialog::keyPressEvent(e);
}

bool CRunProgressDlg::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress && isEnter(static_cast<QKeyEvent*>(e)))
        return true;
    return QDialog::eventFilter(o, e);
}

void CRunProgressDlg::reject()
{
    m_bCancel = true;
}

void CRunProgressDlg::closeEvent(QCloseEvent* e)
{
    // The close box asks to stop like Escape; the command ends the window.
    m_bCancel = true;
    e->ignore();
}
