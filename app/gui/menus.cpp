#include "menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

using quorin::MenuCommand;

namespace {
// One menu level: a title and its entries; an entry without a command and
// without a submenu is a separator.
struct Entry {
    const char* text;
    MenuCommand cmd;
    const Entry* submenu = nullptr;
    int submenuSize = 0;
    bool separator = false;
    bool sampling = false;   // the plot of the last sampling
};

constexpr Entry kInitDevice[] = {
    {"&AutoSearch", MenuCommand::InitAutoSearch},
    {"at port 3&BCh", MenuCommand::InitPort3BC},
    {"at port &378h", MenuCommand::InitPort378},
    {"at port &278h", MenuCommand::InitPort278},
};
constexpr Entry kFile[] = {
    {"&AutoSetup", MenuCommand::FileAutoSetup},
    {"&Setup ...", MenuCommand::FileSetup},
    {nullptr, MenuCommand::FileExit, nullptr, 0, true},
    {"E&xit", MenuCommand::FileExit},
};
constexpr Entry kTest[] = {
    {"&Initialize Device", MenuCommand::InitAutoSearch, kInitDevice, 4},
    {"Command", MenuCommand::TestCommand},
    {"Show last &sampling", MenuCommand::TestCommand, nullptr, 0, false, true},
    {"Initialize  &EEPROM", MenuCommand::InitEeprom},
};
constexpr Entry kHelp[] = {
    {"About  Quorin ...", MenuCommand::About},
};

void fill(QMenu* menu, const Entry* entries, int n, MainMenu& out)
{
    for (int i = 0; i < n; ++i) {
        const Entry& e = entries[i];
        if (e.separator) {
            menu->addSeparator();
        } else if (e.submenu) {
            fill(menu->addMenu(QString::fromLatin1(e.text)), e.submenu, e.submenuSize, out);
        } else {
            QAction* a = menu->addAction(QString::fromLatin1(e.text));
            if (e.sampling)
                out.showSampling = a;
            else
                out.commands[e.cmd] = a;
        }
    }
}
}  // namespace

MainMenu buildMainMenu(QMenuBar* bar)
{
    MainMenu m;
    fill(bar->addMenu(QStringLiteral("&File")), kFile, 4, m);
    fill(bar->addMenu(QStringLiteral("&Test")), kTest, 4, m);
    fill(bar->addMenu(QStringLiteral("?")), kHelp, 1, m);
    return m;
}
