/*
 * Builds the about dialog in one row: an icon, a column of fixed texts with a selectable line
 * showing the program and library versions, and an OK button that accepts the dialog. The size is
 * then fixed to what the layout asks for.
 */
#include "about_dlg.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "icon.h"
#include "library_version.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Application Quorin.exe"));
    auto* icon = new QLabel;
    icon->setPixmap(quorinIcon().pixmap(32, 32));

    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    auto* text = new QVBoxLayout;
    text->addWidget(new QLabel(QStringLiteral("Quorin for Windows 9x/NT 4.0")));
    text->addWidget(rule);
    text->addWidget(new QLabel(QStringLiteral("test and initialize routines")));
    text->addWidget(new QLabel(QStringLiteral("Version 3.4, 06 july 2000")));
    text->addWidget(new QLabel(QStringLiteral("Orvelcom measurement systems, Linux edition")));
    // what a user reports: this program's and the library's versions, selectable to copy
    auto* versions = new QLabel(QStringLiteral("Program " QUORIN_VERSION ", library ") +
                                QString::fromStdString(tvfmt::library_version()));
    versions->setObjectName(QStringLiteral("versions"));
    versions->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->addWidget(versions);

    auto* ok = new QPushButton(QStringLiteral("OK"));
    // As the default button, OK is pressed by Enter.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* row = new QHBoxLayout;
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(text, 1);
    row->addWidget(ok, 0, Qt::AlignTop);
    // Installing this layout on the dialog reparents the parentless widgets created above, so the
    // dialog owns and deletes them.
    auto* top = new QVBoxLayout(this);
    top->addLayout(row);
    // This runs after the layout is complete, so sizeHint covers every label; the dialog cannot be
    // resized afterwards.
    setFixedSize(sizeHint());
}
