/*
 * Decides between light and dark and applies the dark look. An environment override wins, a set
 * platform theme means light, and otherwise GNOME's setting is read through gsettings under a time
 * limit. followDesktopLook changes the style and palette only when the answer is dark.
 */
#include "desktop_look.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QStyleFactory>

bool desktopPrefersDark()
{
    // Trimmed and lowercased, so " Dark " counts; any other value falls through to the desktop
    // checks.
    const QByteArray forced = qgetenv("QUORIN_COLOR_SCHEME").trimmed().toLower();
    if (forced == "dark")
        return true;
    if (forced == "light")
        return false;
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORMTHEME"))
        return false;   // a platform theme gives Qt the desktop's palette itself
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty())
        return false;
    QProcess p;
    p.start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme")});
    // A desktop session answers at once; without one, do not hold the start.
    if (!p.waitForFinished(500)) {
        p.kill();
        // A short wait after the kill lets the process end before QProcess is destroyed.
        p.waitForFinished(100);
        return false;
    }
    // A failing command or any other answer counts as light.
    return p.exitCode() == 0 && p.readAllStandardOutput().contains("prefer-dark");
}

QPalette darkPalette()
{
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 32), text(225, 225, 225), disabled(130, 130, 130);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(255, 90, 90));
    p.setColor(QPalette::Link, QColor(90, 160, 255));
    p.setColor(QPalette::Highlight, QColor(45, 110, 200));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Light, QColor(70, 70, 74));
    p.setColor(QPalette::Midlight, QColor(60, 60, 64));
    p.setColor(QPalette::Mid, QColor(40, 40, 42));
    p.setColor(QPalette::Dark, QColor(25, 25, 26));
    p.setColor(QPalette::Shadow, Qt::black);
    // Only the Disabled group gets the grey text; the active and inactive groups keep the light
    // text colour.
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, r, disabled);
    return p;
}

void followDesktopLook(QApplication& app)
{
    if (!desktopPrefersDark())
        return;
    // When the Fusion style cannot be created the palette is still set, on the current style.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    app.setPalette(darkPalette());
}
