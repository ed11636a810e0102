// The main window: the menu bar over the output console. It is the Qt front
// end of the program's core (quorin::App): every menu command, the start-up
// and the closing go to the core, which calls back for what the user sees
// (console, message boxes, dialogs, progress window, settings).
#pragma once
#include <QMainWindow>
#include <QDialog>
#include <QPointer>
#include <memory>
#include <string>

#include "app.h"
#include "frontend.h"
#include "menus.h"
#include "run_progress_dlg.h"
#include "panel_wnd.h"
#include "scope_wnd.h"

class CBufferWnd;

class CMainFrame : public QMainWindow, public quorin::Frontend {
    Q_OBJECT
public:
    // Creates the window and runs the creation steps: console, banner, system
    // line, registration of the message sink, command line (`args` as one
    // text). A start-up AutoSetup is posted, not run.
    explicit CMainFrame(const std::string& args, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // RestorePlacement from section "Settings"; false when nothing stored was
    // applied (missing values, or a rectangle entirely off the screen).
    bool RestorePlacement();
    // Program start: the stored placement, else the default; then what was
    // posted during creation runs once the event loop does.
    void showAtStart();

    quorin::App& app() { return *m_app; }
    CBufferWnd* buffer() const { return m_pBuffer; }
    QAction* action(quorin::MenuCommand c) const { return m_menu.commands.at(c); }
    QAction* showSamplingAction() const { return m_menu.showSampling; }
    CScopeWnd* scopeWnd() const { return m_pScope; }
    QDialog* commandDlg() const { return m_pCommandDlg; }
    // Opens (or raises) the scope.
    CScopeWnd* showScope();
    CPanelWnd* panelWnd() const { return m_pPanel; }
    CPanelWnd* showPanel();
    CRunProgressDlg* progressDlg() const { return m_pProgress; }

    // The placement as the window has it now (what SavePlacement writes).
    quorin::Placement currentPlacement() const;

    // quorin::Frontend
    void console_inserted(std::size_t pos, std::string_view text) override;
    void console_cleared() override;
    bool ask_yes_no(const std::string& text) override;
    void message_box(const std::string& text) override;
    void wait_cursor(bool on) override;
    void beep() override;
    std::optional<quorin::SetupDialogData> run_setup_dialog(const quorin::SetupDialogData& proposed) override;
    std::optional<std::string> run_copy_dialog(const std::string& proposed_path) override;
    void progress_show() override;
    void progress_step() override;
    bool check_cancel() override;
    void progress_hide() override;
    std::optional<std::string> setting_text(const std::string& section, const std::string& key) override;
    void set_setting_text(const std::string& section, const std::string& key, const std::string& value) override;
    std::optional<int32_t> setting_int(const std::string& section, const std::string& key) override;
    void set_setting_int(const std::string& section, const std::string& key, int32_t value) override;
    void save_placement() override;
    void sampling_files_written() override;

protected:
    void closeEvent(QCloseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    void onMenu(quorin::MenuCommand c);
    void updateMenu();
    void runCommandDialog();
    void showSampling();
    void commandExecuted(const std::string& typed);
    QWidget* activeParent();
    QWidget* commandDialogOrModal() const;

    std::unique_ptr<quorin::App> m_app;
    CBufferWnd* m_pBuffer = nullptr;
    MainMenu m_menu;
    QPointer<CRunProgressDlg> m_pProgress;
    QPointer<CScopeWnd> m_pScope;
    QPointer<CPanelWnd> m_pPanel;
    QPointer<QDialog> m_pCommandDlg;   // while the command dialog is open
    int m_nWaitCursor = 0;
    bool m_bClosed = false;
};
