// "About Application Quorin.exe": the program's name, version and maker.
#pragma once
#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent);
};
