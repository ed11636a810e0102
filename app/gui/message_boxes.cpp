/*
 * Shows the program's modal message boxes through one helper that converts caption and text from
 * Windows-1252, falls back to the program caption when none is given, and forces the arrow cursor
 * while the box is open.
 */
#include "message_boxes.h"

#include <QApplication>
#include <QMessageBox>

#include "cp1252.h"
#include "setup_commands.h"

namespace {
// A box asked during a long library call (wait cursor on) shows the arrow.
struct ArrowCursor {
    ArrowCursor() { QApplication::setOverrideCursor(Qt::ArrowCursor); }
    // Override cursors stack, so restoring pops only this arrow and brings back whatever cursor
    // was set before, such as the wait cursor.
    ~ArrowCursor() { QApplication::restoreOverrideCursor(); }
};

int run(QWidget* parent, QMessageBox::Icon icon, const char* caption, const char* text,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton def)
{
    // Declared before the box, so it is destroyed after the box closes and the arrow lasts the
    // box's whole lifetime.
    ArrowCursor arrow;
    QMessageBox box(icon, fromCp1252(caption ? caption : quorin::kCaption), fromCp1252(text), buttons, parent);
    box.setDefaultButton(def);
    return box.exec();
}
}  // namespace

void showMessage(QWidget* parent, const char* text)
{
    run(parent, QMessageBox::Warning, nullptr, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool askYesNo(QWidget* parent, const char* text, const char* caption)
{
    // Any result other than Yes counts as false.
    return run(parent, QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
               QMessageBox::Yes) == QMessageBox::Yes;
}

void showError(QWidget* parent, const char* caption, const char* text)
{
    run(parent, QMessageBox::Critical, caption, text, QMessageBox::Ok, QMessageBox::Ok);
}
