// The menu bar of the main window, built from one table: entry texts with
// their access keys, and which menu command each entry stands for.
#pragma once
#include <map>

#include "app.h"

class QAction;
class QMenuBar;

struct MainMenu {
    std::map<quorin::MenuCommand, QAction*> commands;
    QAction* showSampling = nullptr;   // Test > "Show last &sampling"
    QAction* scope = nullptr;          // Test > "Sc&ope ..."
    QAction* panel = nullptr;          // Test > "Test &panel ..."
};

MainMenu buildMainMenu(QMenuBar* bar);
