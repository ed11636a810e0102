/*
 * Builds the copy question with a path field, Browse, OK and Cancel. onBrowse opens Qt's file
 * dialog in the folder from browseFolder and writes the chosen file into both m_strPath and the
 * field. accept checks the typed path as file-system bytes, against the library's length limit and
 * for zero bytes; on failure it shows a message, refocuses the field and keeps the dialog open.
 * m_strPath therefore holds the constructor's path, the last browse choice or the accepted text.
 */
#include "copy_par_dlg.h"

#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "message_boxes.h"
#include "setup_commands.h"

CCopyParDlg::CCopyParDlg(const QString& path, QWidget* parent) : QDialog(parent), m_strPath(path)
{
    setWindowTitle(QStringLiteral("Copy parameter file"));

    auto* question = new QLabel(QStringLiteral("\nCopy parameter file 'Tarvenix.PAR' and *.LCB files \nto DIAdem directory ?"));
    question->setAlignment(Qt::AlignCenter);
    question->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    question->setMargin(6);

    m_pPath = new QLineEdit(path);
    // Wide enough for about 48 'x' characters.
    m_pPath->setMinimumWidth(m_pPath->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 48);
    auto* browse = new QPushButton(QStringLiteral("Browse..."));
    // Not an auto-default button, so Enter in the path field goes to OK, the default.
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, &CCopyParDlg::onBrowse);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(m_pPath, 1);
    pathRow->addWidget(browse);

    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);

    auto* ok = new QPushButton(QStringLiteral("OK"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    ok->setDefault(true);
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &CCopyParDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(ok);
    buttonRow->addWidget(cancel);

    auto* top = new QVBoxLayout(this);
    top->addWidget(question);
    top->addWidget(new QLabel(QStringLiteral("DIAdem-directory :")));
    top->addLayout(pathRow);
    top->addWidget(rule);
    top->addLayout(buttonRow);
}

QString CCopyParDlg::browseFolder() const
{
    // The helper works on byte strings; encodeName and decodeName keep non-ASCII paths intact both
    // ways.
    return QFile::decodeName(QByteArray::fromStdString(quorin::browse_start_dir(QFile::encodeName(m_strPath).toStdString())));
}

void CCopyParDlg::onBrowse()
{
    QFileDialog fd(this, QStringLiteral("Geräte-Parameterdatei auswählen"));
    // Qt's own dialog: the same under every desktop and under a bare X server.
    fd.setOption(QFileDialog::DontUseNativeDialog);
    // Lets the user create or rename folders inside the file dialog.
    fd.setOption(QFileDialog::ReadOnly, false);
    fd.setAcceptMode(QFileDialog::AcceptOpen);
    fd.setFileMode(QFileDialog::AnyFile);   // the target need not exist yet
    fd.setNameFilter(QStringLiteral("Tarvenix Para-Datei (*.par)"));
    fd.setDefaultSuffix(QStringLiteral("par"));
    const QString folder = browseFolder();
    // With no folder, Qt's file dialog opens in its default directory.
    if (!folder.isEmpty())
        fd.setDirectory(folder);
    fd.selectFile(QStringLiteral("Tarvenix.par"));
    // Cancelling leaves the path and the field unchanged.
    if (fd.exec() != QDialog::Accepted || fd.selectedFiles().isEmpty())
        return;
    m_strPath = fd.selectedFiles().first();
    m_pPath->setText(m_strPath);
}

void CCopyParDlg::accept()
{
    const QString typed = m_pPath->text();
    const QByteArray bytes = QFile::encodeName(typed);
    // The limit counts encoded bytes, not characters: in a UTF-8 locale each umlaut takes two
    // bytes.
    if (static_cast<size_t>(bytes.size()) > quorin::kMaxCopyPath) {
        showMessage(this, kTooLongPath);
        m_pPath->setFocus();
        return;
    }
    if (bytes.contains('\0')) {
        // the library takes a zero-terminated path: a cut one would copy elsewhere
        showMessage(this, quorin::kPathHasZero);
        m_pPath->setFocus();
        return;
    }
    // Stored only after both checks have passed.
    m_strPath = typed;
    QDialog::accept();
}
