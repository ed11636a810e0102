// Drives quorin in a real X server (run under xvfb-run): the start-up
// question, an AutoSetup on the simulated box, each dialog, the progress
// window of a looping command, the plot after "$ 50", the scope (light and
// dark) and the test panel. Saves one PNG per
// window into the folder given as the argument and fails when a window
// could not be grabbed or its picture is blank.
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSpinBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <cstdio>

#include "about_dlg.h"
#include "command_dlg.h"
#include "copy_par_dlg.h"
#include "desktop_look.h"
#include "main_frame.h"
#include "modal_driver.h"
#include "panel_wnd.h"
#include "run_progress_dlg.h"
#include "scope_view.h"
#include "scope_wnd.h"
#include "setup_dlg.h"

namespace {
QString g_out;
QStringList g_failures;
QStringList g_saved;

// A picture counts as blank when nearly all of it is one colour.
bool blank(const QImage& img)
{
    if (img.isNull() || img.width() < 20 || img.height() < 20)
        return true;
    QHash<QRgb, int> counts;
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2)
            ++counts[img.pixel(x, y)];
    int top = 0, total = 0;
    for (int n : counts) {
        top = std::max(top, n);
        total += n;
    }
    return counts.size() < 3 || top > total * 0.995;
}

void shoot(QWidget* w, const char* name)
{
    if (!w || !QTest::qWaitForWindowExposed(w, 5000)) {
        g_failures << QStringLiteral("%1: window not shown").arg(QLatin1String(name));
        return;
    }
    QTest::qWait(150);   // let the window paint and the X server catch up
    QApplication::processEvents();
    const QImage img = w->screen()->grabWindow(w->winId()).toImage();
    const QString path = QDir(g_out).filePath(QLatin1String(name) + QStringLiteral(".png"));
    if (!img.save(path))
        g_failures << path + QStringLiteral(": not written");
    else if (blank(img))
        g_failures << path + QStringLiteral(": blank");
    else
        g_saved << path;
}

void fail(const QString& why) { g_failures << why; }
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    QTemporaryDir root;
    for (const char* sub : {"config", "state", "lib", "work", "home"})
        QDir().mkpath(root.filePath(QLatin1String(sub)));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
    qputenv("XDG_STATE_HOME", QFile::encodeName(root.filePath(QStringLiteral("state"))));
    qputenv("TARVENIX_DIR", QFile::encodeName(root.filePath(QStringLiteral("lib"))));
    qputenv("HOME", QFile::encodeName(root.filePath(QStringLiteral("home"))));
    qputenv("TARVENIX_BACKEND", "sim");
    // Signals on the sampled inputs, so that the plots have something to show:
    // channel 0 crosses the 2.5 V trigger level of "$" rising.
    qputenv("TARVENIX_SIM_BOX", TARVENIX_GUI_TEST_DIR "/scope.box");

    QApplication app(argc, argv);
    g_out = QDir(QFile::decodeName(argv[1])).absolutePath();
    QDir().mkpath(g_out);
    const QDir bin(QCoreApplication::applicationDirPath());
    for (const QString& f : bin.entryList({QStringLiteral("*.LCB")}, QDir::Files))
        QFile::link(bin.filePath(f), QDir(root.filePath(QStringLiteral("lib"))).filePath(f));
    QDir::setCurrent(root.filePath(QStringLiteral("work")));

    ModalDriver driver;
    // Start without arguments: the AutoSetup question, answered Yes.
    driver.then([](QWidget* w) {
        shoot(w, "autosetup_question");
        qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click();
    });
    CMainFrame frame("");
    frame.showAtStart();
    frame.resize(900, 620);
    if (!QTest::qWaitFor([&] { return driver.done(); }, 30000))
        fail(QStringLiteral("AutoSetup question not answered"));
    if (!QString::fromLatin1(frame.app().console().text()).contains(QStringLiteral("-> OK")))
        fail(QStringLiteral("AutoSetup on the simulated box did not end with -> OK"));

    // File > Setup ...: the box checked and a voltage typed; Cancel.
    driver.then([](QWidget* w) {
        auto* dlg = qobject_cast<CSetupDlg*>(w);
        dlg->setRefBox()->click();
        dlg->voltageField()->setText(QStringLiteral("4.591"));
        shoot(dlg, "setup_dialog");
        dlg->voltageField()->setText(QStringLiteral("4.9"));
        QTimer::singleShot(0, dlg, [dlg] { dlg->accept(); });   // refused: the range box
    });
    driver.then([](QWidget* w) {
        shoot(w, "setup_range_message");
        qobject_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
        QTimer::singleShot(50, [] {
            if (auto* dlg = qobject_cast<CSetupDlg*>(QApplication::activeModalWidget()))
                dlg->reject();
        });
    });
    frame.action(quorin::MenuCommand::FileSetup)->trigger();
    if (!QTest::qWaitFor([&] { return driver.done(); }, 10000))
        fail(QStringLiteral("setup dialog not closed"));

    // Test > Command: "?" (help text with µ and §), "$ 50" (the plot), then
    // "S" (temperatures in °C) with its progress window.
    driver.then([&](QWidget* w) {
        auto* dlg = qobject_cast<CCommandDlg*>(w);
        QTest::keyClicks(dlg->commandField(), QStringLiteral("?"));
        QTest::keyClick(dlg->commandField(), Qt::Key_Return);
        QTest::keyClicks(dlg->commandField(), QStringLiteral("$ 50"));
        shoot(dlg, "command_dialog");
        QTest::keyClick(dlg->commandField(), Qt::Key_Return);
        CScopeWnd* plot = frame.scopeWnd();
        if (!plot || !plot->view()->message().isEmpty())
            fail(QStringLiteral("no plot after $ 50: ") + (plot ? plot->view()->message() : QString()));
        else {
            plot->raise();
            shoot(plot, "sampling_plot");
        }
        QTimer stopper;
        int steps = 0;
        QObject::connect(&stopper, &QTimer::timeout, [&] {
            CRunProgressDlg* p = frame.progressDlg();
            if (!p || ++steps < 12)
                return;
            stopper.stop();
            shoot(p, "progress_window");
            QTest::keyClick(p, Qt::Key_Escape);
        });
        stopper.start(100);
        QTest::keyClicks(dlg->commandField(), QStringLiteral("S"));
        QTest::keyClick(dlg->commandField(), Qt::Key_Return);   // runs until Escape
        dlg->reject();
    });
    frame.action(quorin::MenuCommand::TestCommand)->trigger();
    if (!QTest::qWaitFor([&] { return driver.done(); }, 30000))
        fail(QStringLiteral("command dialog not closed"));

    // About box.
    driver.then([](QWidget* w) {
        shoot(w, "about_box");
        qobject_cast<QDialog*>(w)->accept();
    });
    frame.action(quorin::MenuCommand::About)->trigger();
    if (!QTest::qWaitFor([&] { return driver.done(); }, 5000))
        fail(QStringLiteral("About box not closed"));

    if (frame.scopeWnd())
        frame.scopeWnd()->close();

    // The scope: two channels on a rising edge of in0, zoomed to four
    // periods of its sine, cursors over one period, the figures below.
    {
        CScopeWnd* scope = frame.showScope();
        quorin::ScopeSettings s = scope->settings();
        s.channels = {"in0", "in1"};
        s.interval_us = 50;
        s.count = 1000;
        s.pre = 100;
        s.trigger_channel = "in0";
        s.level = 1.0f;
        scope->setSettings(s);
        if (scope->single() != quorin::ScopeStatus::Ok)
            fail(QStringLiteral("scope: ") + scope->statusLabel()->text());
        CScopeView* v = scope->view();
        CScopeView::Range r = v->viewRange();
        r.t0 = -5e-3;
        r.t1 = 15e-3;
        v->setViewRange(r);
        scope->cursorsBox()->setChecked(true);
        v->setCursorT(0, 0.0);
        v->setCursorT(1, 5e-3);
        v->setCursorV(0, -1.0);
        v->setCursorV(1, 3.0);
        shoot(scope, "scope_view");
        // the same under a dark palette
        scope->setPalette(darkPalette());
        shoot(scope, "scope_view_dark");
        scope->close();
    }

    // The test panel with AO1 set, two bits of P0, the expansion card's
    // port 1 driven and a frequency measured.
    {
        CPanelWnd* panel = frame.showPanel();
        panel->outputBox(0)->setValue(2.5);
        panel->p0Bit(0)->setChecked(true);
        panel->p0Bit(5)->setChecked(true);
        panel->cardFitted()->setChecked(true);
        panel->cardDirection(0)->setChecked(true);
        panel->cardOut(1)->setValue(0xA5);
        panel->cardDa(1)->setValue(-2.5);
        panel->gateBox()->setValue(800);
        panel->frequencyStart()->click();
        if (!QTest::qWaitFor([&] { return panel->frequencyLabel()->text().endsWith(QStringLiteral("Hz")); }, 5000))
            fail(QStringLiteral("test panel: no frequency"));
        panel->refresh();
        shoot(panel, "test_panel");
        panel->close();
    }

    // The main window alone (without a window manager every window sits at
    // the top left, so the others would cover it).
    shoot(&frame, "main_window");

    // Closing after the setup: the copy offer; Cancel.
    driver.then([](QWidget* w) {
        shoot(w, "copy_dialog");
        qobject_cast<QDialog*>(w)->reject();
    });
    frame.close();
    if (!QTest::qWaitFor([&] { return driver.done(); }, 5000))
        fail(QStringLiteral("copy dialog not answered"));
    for (const QString& u : driver.unexpected)
        fail(QStringLiteral("unexpected window: ") + u);

    QTextStream out(stdout);
    for (const QString& s : g_saved)
        out << "saved " << s << "\n";
    for (const QString& f : g_failures)
        out << "FAILED " << f << "\n";
    const int expected = 12;
    if (g_saved.size() != expected)
        out << "FAILED " << g_saved.size() << " pictures instead of " << expected << "\n";
    return g_failures.isEmpty() && g_saved.size() == expected ? 0 : 1;
}
