// The library's question box, error box and sounds, exported from the
// program so that the library finds them at run time.
#include <QApplication>

#include "message_boxes.h"

extern "C" {

__attribute__((visibility("default"))) int tarvenix_host_question(const char* caption, const char* text)
{
    return askYesNo(QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow(),
                    text ? text : "", caption) ? 1 : 0;
}

__attribute__((visibility("default"))) void tarvenix_host_error_box(const char* caption, const char* text)
{
    showError(QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow(),
              caption ? caption : "", text ? text : "");
}

__attribute__((visibility("default"))) void tarvenix_host_beep(int /*kind*/)
{
    QApplication::beep();
}

}  // extern "C"
