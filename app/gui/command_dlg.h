// "test routines": the one-line command field. Each "Execute" hands the text
// as typed to the callback (the core echoes and runs it), then empties the
// field. Up and Down step through the commands executed before, in this run
// and earlier ones (kept in the settings, section "CommandDlg").
#pragma once
#include <QDialog>
#include <functional>
#include <QStringList>
#include <string>

class QLineEdit;
class QPushButton;

class CCommandDlg : public QDialog {
    Q_OBJECT
public:
    using Execute = std::function<void(const std::string& typedCp1252)>;
    CCommandDlg(Execute execute, QWidget* parent);

    QLineEdit* commandField() const { return m_pCommand; }
    QPushButton* executeButton() const { return m_pExecute; }
    const QStringList& history() const { return m_history; }

    // Commands kept across runs, the oldest dropped first.
    static constexpr int kHistoryMax = 100;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void onExecute();
    void recall(int step);   // -1 older, +1 newer

    Execute m_execute;
    QLineEdit* m_pCommand;
    QPushButton* m_pExecute;
    QStringList m_history;     // oldest first
    int m_historyAt = 0;       // == size(): the line being typed
    QString m_typing;          // kept while stepping through the history
};

// Where a dialog opened over `owner` leaves the bottom of the owner's
// client area (where the console's newest lines are) visible: beside the
// owner when the screen has room, else over the owner's top right corner.
QPoint placeBesideOwner(const QRect& ownerFrame, const QSize& dialog, const QRect& screen);
