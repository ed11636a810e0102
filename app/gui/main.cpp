#include <QApplication>

#include "cmdline.h"
#include "main_frame.h"

int main(int argc, char** argv)
{
    // The argument text is taken before Qt removes the options it knows.
    const std::string args = quorin::join_args(argc, argv);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvelcom"));
    QApplication::setApplicationName(QStringLiteral("Quorin"));
    CMainFrame frame(args);
    frame.showAtStart();
    return app.exec();
}
