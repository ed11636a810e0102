#pragma once
#include <QIcon>

// The program icon: the box's front with a sampled trace, drawn once.
QIcon quorinIcon();
