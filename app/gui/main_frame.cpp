#include "main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QTimer>

#include "about_dlg.h"
#include "buffer_wnd.h"
#include "command_dlg.h"
#include "copy_par_dlg.h"
#include "cp1252.h"
#include "icon.h"
#include "message_boxes.h"
#include "placement.h"
#include "run_progress_dlg.h"
#include "setup_dlg.h"

using quorin::MenuCommand;

namespace {
// Show states of the stored placement.
constexpr int32_t kShowNormal = 0, kShowMinimized = 1, kShowMaximized = 2;
// Restore to maximized when leaving the minimized state.
constexpr int32_t kRestoreToMaximized = 2;

QSettings settingsStore()
{
    return QSettings(QStringLiteral("Orvelcom"), QStringLiteral("Quorin"));
}
QString settingsKey(const std::string& section, const std::string& key)
{
    return QString::fromLatin1(section) + QLatin1Char('/') + QString::fromLatin1(key);
}
}  // namespace

CMainFrame::CMainFrame(const std::string& args, QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Quorin"));
    setWindowIcon(quorinIcon());
    m_menu = buildMainMenu(menuBar());
    for (const auto& [cmd, action] : m_menu.commands)
        connect(action, &QAction::triggered, this, [this, c = cmd] { onMenu(c); });
    connect(m_menu.showSampling, &QAction::triggered, this, &CMainFrame::showSampling);
    connect(m_menu.scope, &QAction::triggered, this, &CMainFrame::showScope);
    connect(m_menu.panel, &QAction::triggered, this, &CMainFrame::showPanel);
    for (QMenu* m : menuBar()->findChildren<QMenu*>())
        connect(m, &QMenu::aboutToShow, this, &CMainFrame::updateMenu);

    m_app = std::make_unique<quorin::App>(*this);
    m_pBuffer = new CBufferWnd(m_app->console(), this);
    setCentralWidget(m_pBuffer);
    setFocusProxy(m_pBuffer);
    resize(760, 520);

    m_app->create(args);
    updateMenu();
    // The system check's close request is carried out after creation.
    if (m_app->close_requested())
        QTimer::singleShot(0, this, &QWidget::close);
}

CMainFrame::~CMainFrame()
{
    // The console shows the core's model: it goes before the core does.
    delete m_pBuffer;
    m_pBuffer = nullptr;
}

void CMainFrame::showAtStart()
{
    if (!RestorePlacement())
        show();
    m_pBuffer->setFocus();
    // Posted during creation: runs like a menu choice once messages flow.
    QTimer::singleShot(0, this, [this] {
        if (!m_bClosed)
            m_app->run_posted();
    });
}

void CMainFrame::updateMenu()
{
    for (const auto& [cmd, action] : m_menu.commands)
        action->setEnabled(m_app->is_enabled(cmd));
}

void CMainFrame::onMenu(MenuCommand c)
{
    // A command runs only while its entry is enabled (App::execute checks).
    switch (c) {
    case MenuCommand::FileExit:
        close();
        return;
    case MenuCommand::About: {
        CAboutDlg dlg(this);
        dlg.exec();
        return;
    }
    case MenuCommand::TestCommand:
        if (m_app->execute(c))
            runCommandDialog();
        return;
    default:
        m_app->execute(c);
        return;
    }
}

void CMainFrame::runCommandDialog()
{
    // The dialog runs its own loop without blocking the other windows: the
    // console scrolls behind it (its help stays readable), the plot and the
    // scope can be raised. The menus stay off, so that nothing else starts
    // while it is open.
    CCommandDlg dlg([this](const std::string& typed) { commandExecuted(typed); }, this);
    dlg.setWindowModality(Qt::NonModal);
    dlg.setProperty("quorin_dialog_loop", true);
    dlg.adjustSize();
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen && isVisible())
        dlg.move(placeBesideOwner(frameGeometry(), dlg.frameGeometry().size(), screen->availableGeometry()));
    m_pCommandDlg = &dlg;
    menuBar()->setEnabled(false);
    QEventLoop loop;
    connect(&dlg, &QDialog::finished, &loop, &QEventLoop::quit);
    dlg.show();
    dlg.raise();
    dlg.activateWindow();
    loop.exec();
    m_pCommandDlg = nullptr;
    menuBar()->setEnabled(true);
}

void CMainFrame::commandExecuted(const std::string& typed)
{
    m_app->command_execute(typed);
}

void CMainFrame::showSampling()
{
    // The record of the sampling command's files, in the scope.
    if (!m_pScope)
        m_pScope = new CScopeWnd(*m_app, this);
    const std::string& dir = m_app->sampling_dir;
    m_pScope->showSamplingFiles(dir.empty() ? QDir::currentPath() : QString::fromLocal8Bit(dir.c_str()));
    m_pScope->show();
    m_pScope->raise();
    // Opened from the command dialog: the plot shows, and the dialog stays on
    // top with the focus (the scope can be raised by a click).
    if (QWidget* dlg = commandDialogOrModal()) {
        dlg->raise();
        dlg->activateWindow();
    }
}

CScopeWnd* CMainFrame::showScope()
{
    if (!m_pScope)
        m_pScope = new CScopeWnd(*m_app, this);
    m_pScope->show();
    m_pScope->raise();
    m_pScope->activateWindow();
    return m_pScope;
}

CPanelWnd* CMainFrame::showPanel()
{
    if (!m_pPanel)
        m_pPanel = new CPanelWnd(*m_app, this);
    m_pPanel->show();
    m_pPanel->raise();
    m_pPanel->activateWindow();
    return m_pPanel;
}

void CMainFrame::sampling_files_written()
{
    showSampling();
}

QWidget* CMainFrame::commandDialogOrModal() const
{
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
    return m_pCommandDlg;
}

QWidget* CMainFrame::activeParent()
{
    if (QWidget* w = commandDialogOrModal())
        return w;
    return this;
}

// --- placement -----------------------------------------------------------

quorin::Placement CMainFrame::currentPlacement() const
{
    quorin::Placement p;
    const Qt::WindowStates st = windowState();
    p.show_cmd = (st & Qt::WindowMinimized) ? kShowMinimized : (st & Qt::WindowMaximized) ? kShowMaximized : kShowNormal;
    p.flags = ((st & Qt::WindowMinimized) && (st & Qt::WindowMaximized)) ? kRestoreToMaximized : 0;
    // Qt does not report where a window manager puts minimized or maximized
    // windows; -1 is the usual "not set".
    p.min_x = p.min_y = p.max_x = p.max_y = -1;
    const QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
    p.left = r.left();
    p.top = r.top();
    p.right = r.left() + r.width();
    p.bottom = r.top() + r.height();
    return p;
}

void CMainFrame::save_placement()
{
    quorin::store_placement(*this, currentPlacement());
}

bool CMainFrame::RestorePlacement()
{
    const auto p = quorin::load_placement(*this);
    if (!p)
        return false;
    // The desktop of all screens; with one screen this is (0, 0, width, height).
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect desk = screen ? screen->virtualGeometry() : QRect(0, 0, 0, 0);
    if (!quorin::placement_on_screen(*p, desk.right() + 1, desk.bottom() + 1))
        return false;
    setGeometry(QRect(p->left, p->top, p->right - p->left, p->bottom - p->top));
    switch (p->show_cmd) {
    case kShowMinimized:
        setWindowState((p->flags & kRestoreToMaximized) ? (Qt::WindowMinimized | Qt::WindowMaximized) : Qt::WindowMinimized);
        break;
    case kShowMaximized:
        setWindowState(Qt::WindowMaximized);
        break;
    default:
        setWindowState(Qt::WindowNoState);
        break;
    }
    show();
    return true;
}

// --- closing ---------------------------------------------------------------

void CMainFrame::closeEvent(QCloseEvent* e)
{
    // The window is no longer blocked while the command dialog is open: a
    // close while a setup or a test command runs would release the box under
    // it. The running command is asked to stop instead; close again then.
    if (!m_bClosed && m_app->library_busy()) {
        if (m_pProgress)
            m_pProgress->requestCancel();
        if (m_pScope)
            m_pScope->stop();   // a wait for the trigger ends within a slice
        e->ignore();
        return;
    }
    if (!m_bClosed) {
        // The command dialog ends first: its loop returns after the closing.
        if (m_pCommandDlg)
            m_pCommandDlg->reject();
        m_bClosed = true;
        if (m_pScope)
            m_pScope->close();
        if (m_pPanel)
            m_pPanel->close();
        m_app->close();   // placement, release, log, copy offer
    }
    e->accept();
}

void CMainFrame::focusInEvent(QFocusEvent* e)
{
    QMainWindow::focusInEvent(e);
    if (m_pBuffer)
        m_pBuffer->setFocus();
}

// --- Frontend: console -----------------------------------------------------

void CMainFrame::console_inserted(std::size_t pos, std::string_view text)
{
    if (m_pBuffer)
        m_pBuffer->inserted(pos, text);
}

void CMainFrame::console_cleared()
{
    if (m_pBuffer)
        m_pBuffer->cleared();
}

// --- Frontend: boxes and dialogs -------------------------------------------

bool CMainFrame::ask_yes_no(const std::string& text)
{
    return askYesNo(activeParent(), text.c_str());
}

void CMainFrame::message_box(const std::string& text)
{
    showMessage(activeParent(), text.c_str());
}

void CMainFrame::wait_cursor(bool on)
{
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++m_nWaitCursor;
    } else if (m_nWaitCursor > 0) {
        QApplication::restoreOverrideCursor();
        --m_nWaitCursor;
    }
}

void CMainFrame::beep()
{
    QApplication::beep();
}

std::optional<quorin::SetupDialogData> CMainFrame::run_setup_dialog(const quorin::SetupDialogData& proposed)
{
    CSetupDlg dlg(proposed, this);
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.data();
}

std::optional<std::string> CMainFrame::run_copy_dialog(const std::string& proposed_path)
{
    CCopyParDlg dlg(QFile::decodeName(QByteArray::fromStdString(proposed_path)), this);
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return QFile::encodeName(dlg.path()).toStdString();
}

// --- Frontend: progress window ---------------------------------------------

void CMainFrame::progress_show()
{
    delete m_pProgress;
    // Its owner is the window active now: the command dialog while it is open.
    QWidget* owner = commandDialogOrModal();
    if (!owner)
        owner = QApplication::activeWindow();
    if (!owner)
        owner = this;
    m_pProgress = new CRunProgressDlg(owner);
}

void CMainFrame::progress_step()
{
    if (m_pProgress)
        m_pProgress->StepProgress();
}

bool CMainFrame::check_cancel()
{
    return m_pProgress ? m_pProgress->CheckCancel() : false;
}

void CMainFrame::progress_hide()
{
    delete m_pProgress;
}

// --- Frontend: settings ----------------------------------------------------
// Text values are file paths ("DestPath"): kept in the file system's encoding.

std::optional<std::string> CMainFrame::setting_text(const std::string& section, const std::string& key)
{
    const QVariant v = settingsStore().value(settingsKey(section, key));
    if (!v.isValid())
        return std::nullopt;
    return QFile::encodeName(v.toString()).toStdString();
}

void CMainFrame::set_setting_text(const std::string& section, const std::string& key, const std::string& value)
{
    settingsStore().setValue(settingsKey(section, key), QFile::decodeName(QByteArray::fromStdString(value)));
}

std::optional<int32_t> CMainFrame::setting_int(const std::string& section, const std::string& key)
{
    const QVariant v = settingsStore().value(settingsKey(section, key));
    bool ok = false;
    const int n = v.toInt(&ok);
    if (!v.isValid() || !ok)
        return std::nullopt;
    return n;
}

void CMainFrame::set_setting_int(const std::string& section, const std::string& key, int32_t value)
{
    settingsStore().setValue(settingsKey(section, key), value);
}
