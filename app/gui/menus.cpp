/*
 * Builds the main window's menu bar from static tables and returns, in a MainMenu, the QAction
 * created for each entry so the caller can connect them. fill walks one table, adds separators,
 * recurses into submenus and files each action either under its menu command or, for the front
 * end's own views, in that view's slot. buildMainMenu fills the three top-level menus in order.
 */
#include "menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <iterator>

using quorin::MenuCommand;

namespace {
// One menu level: a title and its entries; an entry without a command and
// without a submenu is a separator.
struct Entry {
    const char* text;
    MenuCommand cmd;
    // When set, fill builds a submenu from submenuSize entries of this table and adds no action
    // for the entry itself, so its cmd is not used.
    const Entry* submenu = nullptr;
    int submenuSize = 0;
    // Tested first by fill, so a separator's text and cmd are ignored; the tables give it a
    // placeholder command.
    bool separator = false;
    // The front end's own windows, no command of the core.
    enum class View { None, Sampling, Scope, Panel } view = View::None;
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
// Entries with a view other than None go to their own MainMenu slot, so their TestCommand
// placeholder never reaches commands; only "Command" maps TestCommand.
constexpr Entry kTest[] = {
    {"&Initialize Device", MenuCommand::InitAutoSearch, kInitDevice, 4},
    {"Command", MenuCommand::TestCommand},
    {"Show last &sampling", MenuCommand::TestCommand, nullptr, 0, false, Entry::View::Sampling},
    {"Initialize  &EEPROM", MenuCommand::InitEeprom},
    {nullptr, MenuCommand::TestCommand, nullptr, 0, true},
    {"Sc&ope ...", MenuCommand::TestCommand, nullptr, 0, false, Entry::View::Scope},
    {"Test &panel ...", MenuCommand::TestCommand, nullptr, 0, false, Entry::View::Panel},
};
constexpr Entry kHelp[] = {
    {"About  Quorin ...", MenuCommand::About},
};

void fill(QMenu* menu, const Entry* entries, std::size_t n, MainMenu& out)
{
    for (std::size_t i = 0; i < n; ++i) {
        const Entry& e = entries[i];
        if (e.separator) {
            menu->addSeparator();
        } else if (e.submenu) {
            // The submenu shares the same out, so its actions land in the same commands map as the
            // top-level ones.
            fill(menu->addMenu(QString::fromLatin1(e.text)), e.submenu, static_cast<std::size_t>(e.submenuSize), out);
        } else {
            QAction* a = menu->addAction(QString::fromLatin1(e.text));
            switch (e.view) {
            case Entry::View::Sampling: out.showSampling = a; break;
            case Entry::View::Scope: out.scope = a; break;
            case Entry::View::Panel: out.panel = a; break;
            // commands is keyed by command, so a second None entry with the same command would
            // replace the first action; in these tables each such command appears once.
            case Entry::View::None: out.commands[e.cmd] = a; break;
            }
        }
    }
}
}  // namespace

MainMenu buildMainMenu(QMenuBar* bar)
{
    MainMenu m;
    // The order of these calls is the left-to-right order of the menus in the bar.
    fill(bar->addMenu(QStringLiteral("&File")), kFile, std::size(kFile), m);
    fill(bar->addMenu(QStringLiteral("&Test")), kTest, std::size(kTest), m);
    fill(bar->addMenu(QStringLiteral("?")), kHelp, std::size(kHelp), m);
    return m;
}
