// "test routines": the one-line command field. Each "Execute" hands the text
// as typed to the callback (the core echoes and runs it), then empties the
// field.
#pragma once
#include <QDialog>
#include <functional>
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

private:
    void onExecute();

    Execute m_execute;
    QLineEdit* m_pCommand;
    QPushButton* m_pExecute;
};
