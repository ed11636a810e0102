// The desktop's light or dark colours. Qt 6.4 takes a desktop's palette only
// through a platform theme, which a GNOME desktop on Debian 12 does not
// install; the dark scheme is then read from GNOME's own setting.
#pragma once
#include <QPalette>

class QApplication;

// QUORIN_COLOR_SCHEME ("dark" or "light") when set, else GNOME's
// org.gnome.desktop.interface color-scheme ("prefer-dark"), else light.
bool desktopPrefersDark();
// Qt's Fusion colours for a dark desktop.
QPalette darkPalette();
// Applies the dark palette (with the Fusion style, which draws every
// control from the palette) when the desktop prefers dark; else leaves
// Qt's own choice.
void followDesktopLook(QApplication& app);
