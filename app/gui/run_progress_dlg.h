// The progress window of the looping test commands. Modeless: the command
// keeps running on the program's one thread and dispatches waiting events
// at its cancel checks and progress steps. While it exists, the window that
// was active when it appeared is disabled, so nothing else can be started.
#pragma once
#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;

class CRunProgressDlg : public QDialog {
    Q_OBJECT
public:
    // Shows the window over `owner` (disabled while this exists, if it was
    // enabled) with the bar at 0.
    explicit CRunProgressDlg(QWidget* owner);
    ~CRunProgressDlg() override;

    // Dispatches waiting events, then returns the cancel flag and clears it.
    bool CheckCancel();
    // Dispatches waiting events, then moves the bar one step; past 20 it
    // starts again at 0.
    void StepProgress();

    QProgressBar* bar() const { return m_pBar; }
    QLabel* caption() const { return m_pCaption; }
    bool cancelRequested() const { return m_bCancel; }
    void requestCancel() { m_bCancel = true; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void reject() override;   // Escape: ask to stop, stay open
    void closeEvent(QCloseEvent* e) override;

private:
    QLabel* m_pCaption;
    QProgressBar* m_pBar;
    QPointer<QWidget> m_pDisabledOwner;
    bool m_bCancel = false;
};
