// "Copy parameter file": asks whether to copy the parameter and bitstream
// files into the DIAdem directory and where to. The path is a file name of
// the file system, so it is kept in the file system's encoding, not in
// Windows-1252.
#pragma once
#include <QDialog>
#include <QString>

class QLineEdit;

class CCopyParDlg : public QDialog {
    Q_OBJECT
public:
    CCopyParDlg(const QString& path, QWidget* parent);
    // The path after "OK".
    QString path() const { return m_strPath; }
    // Where "Browse..." starts: the path the program last put into the
    // dialog (not what was typed since) up to its last '/'.
    QString browseFolder() const;

    QLineEdit* pathField() const { return m_pPath; }
    void accept() override;

private:
    void onBrowse();

    QString m_strPath;
    QLineEdit* m_pPath;
};
