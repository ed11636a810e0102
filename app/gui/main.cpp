#include <QApplication>
#include <clocale>

#include "cmdline.h"
#include "desktop_look.h"
#include "main_frame.h"

int main(int argc, char** argv)
{
    // The argument text is taken before Qt removes the options it knows.
    const std::string args = quorin::join_args(argc, argv);
    QApplication app(argc, argv);
    // Qt has taken the user's locale for the whole C library; numbers that the
    // program reads and writes stay in C notation (Qt's widgets keep QLocale).
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setOrganizationName(QStringLiteral("Orvelcom"));
    QApplication::setApplicationName(QStringLiteral("Quorin"));
    // Qt 6 scales by the screens' device pixel ratio itself (HiDPI); the
    // colours follow the desktop's light or dark scheme.
    followDesktopLook(app);
    CMainFrame frame(args);
    frame.showAtStart();
    return app.exec();
}
