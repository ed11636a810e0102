// The Qt front end on the offscreen platform, against the simulated box.
// Everything runs in a temporary directory: settings (XDG_CONFIG_HOME), the
// box's EEPROM image (XDG_STATE_HOME), the library's data files
// (TARVENIX_DIR) and the working directory (log, sampling files).
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSlider>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QStyleOptionViewItem>
#include <QStyle>
#include <QTableWidget>
#include <QTextBlock>
#include <QListWidget>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QtEndian>
#include <cmath>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "about_dlg.h"
#include "buffer_wnd.h"
#include "code_page.h"
#include "comma_locale.h"
#include "command_dlg.h"
#include "copy_par_dlg.h"
#include "cp1252.h"
#include "desktop_look.h"
#include "main_frame.h"
#include "modal_driver.h"
#include "port/port_session.h"
#include "panel_wnd.h"
#include "sim/box.h"
#include "sim/digital_ports.h"
#include "sim/expansion_ports.h"
#include "run_progress_dlg.h"
#include "scope.h"
#include "scope_view.h"
#include "scope_wnd.h"
#include "setup_dlg.h"
#include "tarvenix.h"

using quorin::MenuCommand;

extern "C" int tarvenix_host_question(const char* caption, const char* text);
extern "C" void tarvenix_host_error_box(const char* caption, const char* text);

namespace {
QTemporaryDir* g_root = nullptr;

QString rootPath(const char* sub) { return g_root->filePath(QString::fromLatin1(sub)); }

// What the console control must show for the model's bytes.
QString expectedDisplay(const std::string& model)
{
    QString s = fromCp1252(model);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QChar(0x240D));
    return s;
}

void useLibrary(bool working)
{
    qputenv("TARVENIX_BACKEND", working ? "sim" : "none-such");
}

QString consoleText(CMainFrame& f) { return fromCp1252(f.app().console().text()); }

void clearSettings() { QSettings(QStringLiteral("Orvelcom"), QStringLiteral("Quorin")).clear(); }

// A main window on the box of tests/gui/scope.box (a 200 Hz sine of 1 V
// +- 2 V on in0, a 100 Hz square of 0.5 V +- 1.5 V on in1, 0.75 V on in2),
// set up by the start-up AutoSetup answered Yes.
// The simulated box is made once per process: the guard has it made again
// from the scope's box file, and forgets it at the end so that the tests
// after it get the default box.
struct ScopeBoxGuard {
    ScopeBoxGuard() { port_session().attach_box(nullptr); }
    ~ScopeBoxGuard() { port_session().attach_box(nullptr); }
    ScopeBoxGuard(const ScopeBoxGuard&) = delete;
    ScopeBoxGuard& operator=(const ScopeBoxGuard&) = delete;
};

std::unique_ptr<CMainFrame> frameOnScopeBox(ModalDriver& driver)
{
    qputenv("TARVENIX_SIM_BOX", TARVENIX_GUI_TEST_DIR "/scope.box");
    driver.answer(QMessageBox::Yes);
    auto f = std::make_unique<CMainFrame>("");
    f->showAtStart();
    const bool answered = QTest::qWaitFor([&] { return driver.done(); }, 30000);
    qunsetenv("TARVENIX_SIM_BOX");
    if (!answered || !f->app().box_initialised())
        f.reset();
    return f;
}

void sendMouse(QWidget* w, QEvent::Type t, QPointF at, Qt::MouseButton b, Qt::MouseButtons held,
               Qt::KeyboardModifiers m = Qt::NoModifier)
{
    QMouseEvent e(t, at, w->mapToGlobal(at), b, held, m);
    QApplication::sendEvent(w, &e);
}

void drag(QWidget* w, QPointF from, QPointF to, Qt::MouseButton b, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    sendMouse(w, QEvent::MouseButtonPress, from, b, b, m);
    sendMouse(w, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, b, m);
    sendMouse(w, QEvent::MouseMove, to, Qt::NoButton, b, m);
    sendMouse(w, QEvent::MouseButtonRelease, to, b, Qt::NoButton, m);
}

void checkChannel(QListWidget* list, const char* name, bool on)
{
    const auto items = list->findItems(QString::fromLatin1(name), Qt::MatchExactly);
    QCOMPARE(items.size(), 1);
    items[0]->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

QString statCell(CScopeWnd* w, int row, int col) { return w->statsTable()->item(row, col)->text(); }
// "1.234 V", "200.1 Hz", "-2.000 mV" back to a number in the base unit.
double statValue(CScopeWnd* w, int row, int col)
{
    const QStringList parts = statCell(w, row, col).split(QLatin1Char(' '));
    const double v = parts.value(0).toDouble();
    const QString unit = parts.value(1);
    if (unit.startsWith(QStringLiteral("m")) && unit.size() > 1 && unit != QStringLiteral("m"))
        return v * 1e-3;
    if (unit.startsWith(QChar(0xB5)))
        return v * 1e-6;
    if (unit.startsWith(QStringLiteral("k")))
        return v * 1e3;
    return v;
}
}  // namespace

class GuiTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        useLibrary(true);
        clearSettings();
        QFile::remove(QStringLiteral("Quorin.log"));
    }

    // --- the console ---------------------------------------------------------

    void consoleMirrorsModel()
    {
        CMainFrame f("no-autosetup");
        CBufferWnd* w = f.buffer();
        QCOMPARE(w->lineWrapMode(), QPlainTextEdit::NoWrap);
        QVERIFY(!w->isReadOnly());
        QVERIFY(QFontInfo(w->font()).fixedPitch());
        QCOMPARE(w->font().pointSize(), 8);

        // B5h A7h B0h E4h FCh as µ § ° ä ü; a CR of its own stays in the model.
        f.app().append_text("5 \xB5s \xA7 3 \xB0" "C \xE4\xFC\n");
        f.app().append_text("a\r\nb");
        QVERIFY(consoleText(f).endsWith(QStringLiteral(" 5 µs § 3 °C äü\r\n a\r\r\nb")));
        // messages are shown together once the event loop turns
        QVERIFY(w->hasPending());
        QVERIFY(!w->toPlainText().contains(QStringLiteral("5 µs")));
        QCoreApplication::processEvents();
        QVERIFY(!w->hasPending());
        QCOMPARE(w->toPlainText(), expectedDisplay(f.app().console().text()));

        // The user clicks into the middle: the next message goes there.
        QTextCursor c = w->textCursor();
        c.setPosition(w->toWidget(f.app().console().text().find("5 \xB5")));
        w->setTextCursor(c);
        f.app().append_text("x");
        w->flushPending();
        QVERIFY(consoleText(f).contains(QStringLiteral("  x5 µs")));
        QCOMPARE(w->toPlainText(), expectedDisplay(f.app().console().text()));

        // The user types and deletes: the model follows, line ends as CR LF.
        c.movePosition(QTextCursor::End);
        w->setTextCursor(c);
        QTest::keyClicks(w, QStringLiteral("z"));
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_Adiaeresis, QStringLiteral("ä"), Qt::NoModifier);
        QTest::keyClick(w, Qt::Key_Return);
        QTest::keyClick(w, Qt::Key_Backspace);
        QTest::keyClick(w, Qt::Key_Backspace);
        QVERIFY(f.app().console().text().size() > 3);
        QCOMPARE(f.app().console().text().substr(f.app().console().text().size() - 2), std::string("bz"));
        QCOMPARE(w->toPlainText(), expectedDisplay(f.app().console().text()));
        f.app().append_text("end\n");
        QVERIFY(consoleText(f).endsWith(QStringLiteral("bz end\r\n")));
        // a key press shows what waits before it is handled
        QTest::keyClick(w, Qt::Key_End, Qt::ControlModifier);
        QVERIFY(!w->hasPending());
        QCOMPARE(w->textCursor().position(), w->document()->characterCount() - 1);

        // Ctrl+Z takes back the user's edits, not the messages, through the
        // model: what was typed goes, a message typed around stays
        QTest::keyClicks(w, QStringLiteral("abc"));
        f.app().append_text("msg\n");
        QTest::keyClick(w, Qt::Key_Backspace);
        QTest::keyClick(w, Qt::Key_Backspace);
        QVERIFY(consoleText(f).endsWith(QStringLiteral("abc ms")));
        QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);   // the two deletions
        QVERIFY(consoleText(f).endsWith(QStringLiteral("abc msg\r\n")));
        QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);   // the typing
        QVERIFY(consoleText(f).endsWith(QStringLiteral("bz end\r\n msg\r\n")));
        QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);   // the deletions before " end"
        QVERIFY(consoleText(f).endsWith(QStringLiteral("bzä\r\n end\r\n msg\r\n")));
        QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);   // the first typing
        QVERIFY(consoleText(f).endsWith(QStringLiteral("b end\r\n msg\r\n")));
        QCOMPARE(w->toPlainText(), expectedDisplay(f.app().console().text()));
        QVERIFY(!w->canUndoEdit());
        const std::string kept = f.app().console().text();
        QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);   // nothing more: the messages stay
        QCOMPARE(f.app().console().text(), kept);

        // A paste past the limit: the control shows what the model kept.
        w->flushPending();
        w->moveCursor(QTextCursor::End);
        w->insertPlainText(QString(20000, QLatin1Char('p')));
        QCOMPARE(f.app().console().text().size(), size_t(16384));
        QTRY_COMPARE(w->toPlainText(), expectedDisplay(f.app().console().text()));

        // Past 16,384 characters the console starts empty with that message.
        const std::string line(100, 'q');
        for (int i = 0; i < 200; ++i)
            f.app().append_text((line + "\n").c_str());
        QVERIFY(f.app().console().text().size() <= 16384);
        QVERIFY(f.app().console().text().size() < 200 * 103);
        QCoreApplication::processEvents();
        QCOMPARE(w->toPlainText(), expectedDisplay(f.app().console().text()));
        f.close();
    }

    // --- start-up and menus --------------------------------------------------

    // The window converts through the core's table, in both directions.
    void codePageIsTheCores()
    {
        for (unsigned b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            const QString shown = fromCp1252(&byte, 1);
            QCOMPARE(shown.size(), 1);
            QCOMPARE(static_cast<char32_t>(shown.at(0).unicode()), quorin::cp1252_to_unicode(static_cast<unsigned char>(b)));
        }
        QCOMPARE(fromCp1252(std::string("\x81")), QString(QChar(0xFFFD)));
        for (char32_t u = 0; u < 0x10000; ++u) {
            if (u >= 0xD800 && u <= 0xDFFF)
                continue;
            QCOMPARE(toCp1252(QString(QChar(static_cast<char16_t>(u)))), std::string(1, quorin::unicode_to_cp1252(u)));
        }
        QCOMPARE(toCp1252(QString::fromUtf8("\xF0\x9F\x98\x80")), std::string("?"));
    }

    void failingLibraryGreysTheTiedEntries()
    {
        useLibrary(false);
        ModalDriver driver;
        CMainFrame f("");
        f.showAtStart();
        QTest::qWait(100);
        QVERIFY2(driver.unexpected.isEmpty(), qPrintable(driver.unexpected.join('\n')));   // no AutoSetup question
        QVERIFY(!f.app().library_ready());
        for (MenuCommand c : {MenuCommand::FileAutoSetup, MenuCommand::FileSetup, MenuCommand::InitPort3BC, MenuCommand::TestCommand})
            QVERIFY(!f.action(c)->isEnabled());
        for (MenuCommand c : {MenuCommand::FileExit, MenuCommand::InitAutoSearch, MenuCommand::InitPort378, MenuCommand::InitPort278,
                              MenuCommand::InitEeprom, MenuCommand::About})
            QVERIFY(f.action(c)->isEnabled());
        // A grey entry does nothing when triggered.
        f.action(MenuCommand::FileSetup)->trigger();
        QTest::qWait(50);
        QVERIFY(driver.unexpected.isEmpty());
        // Closing skips release, log and copy offer.
        f.close();
        QVERIFY(!QFile::exists(QStringLiteral("Quorin.log")));
    }

    void menuEntriesAsTheProgramHasThem()
    {
        CMainFrame f("x");
        QCOMPARE(f.windowTitle(), QStringLiteral("Quorin"));
        QStringList seen;
        std::function<void(QMenu*, const QString&)> walk = [&](QMenu* m, const QString& path) {
            for (QAction* a : m->actions()) {
                if (a->isSeparator())
                    seen << path + QStringLiteral("|-");
                else if (a->menu())
                    walk(a->menu(), path + QLatin1Char('|') + a->text());
                else
                    seen << path + QLatin1Char('|') + a->text();
            }
        };
        for (QAction* top : f.menuBar()->actions())
            walk(top->menu(), top->text());
        const QStringList expected = {
            "&File|&AutoSetup", "&File|&Setup ...", "&File|-", "&File|E&xit",
            "&Test|&Initialize Device|&AutoSearch", "&Test|&Initialize Device|at port 3&BCh",
            "&Test|&Initialize Device|at port &378h", "&Test|&Initialize Device|at port &278h",
            "&Test|Command", "&Test|Show last &sampling", "&Test|Initialize  &EEPROM",
            "&Test|-", "&Test|Sc&ope ...", "&Test|Test &panel ...",
            "?|About  Quorin ...",
        };
        QCOMPARE(seen, expected);
        f.close();
    }

    // The box's own lines stay, in their order; the versions follow, so that a
    // user can report what runs (this test program links the library
    // statically: no file name, no library version to read).
    void aboutBoxKeepsItsTextsAndAddsTheVersions()
    {
        CAboutDlg dlg(nullptr);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("About Application Quorin.exe"));
        QStringList texts;
        for (QLabel* l : dlg.findChildren<QLabel*>())
            if (!l->text().isEmpty())
                texts << l->text();
        QVERIFY2(texts.size() == 5, qPrintable(texts.join(QLatin1Char('|'))));
        QCOMPARE(texts.mid(0, 3), (QStringList{"Quorin for Windows 9x/NT 4.0", "test and initialize routines",
                                               "Version 3.4, 06 july 2000"}));
        QCOMPARE(texts[4], QStringLiteral("Program " QUORIN_VERSION ", library unknown"));
        QVERIFY(dlg.findChild<QLabel*>(QStringLiteral("versions"))->textInteractionFlags() & Qt::TextSelectableByMouse);
    }

    void progressWindowDisablesItsOwner()
    {
        QWidget owner;
        owner.show();
        {
            CRunProgressDlg p(&owner);
            QVERIFY(!owner.isEnabled());
            QVERIFY(p.isEnabled());
            QCOMPARE(p.bar()->minimum(), 0);
            QCOMPARE(p.bar()->maximum(), 20);
            QCOMPARE(p.bar()->value(), 0);
            for (int i = 0; i < 20; ++i)
                p.StepProgress();
            QCOMPARE(p.bar()->value(), 20);
            p.StepProgress();
            QCOMPARE(p.bar()->value(), 0);   // past the end: from the start
            QVERIFY(!p.CheckCancel());
            QTest::keyClick(&p, Qt::Key_Return);
            QVERIFY(!p.CheckCancel());
            QTest::keyClick(&p, Qt::Key_Escape);
            QVERIFY(p.isVisible());
            QVERIFY(p.CheckCancel());
            QVERIFY(!p.CheckCancel());   // the flag is taken once
            p.findChild<QPushButton*>()->click();
            QVERIFY(p.CheckCancel());
        }
        QVERIFY(owner.isEnabled());
        // An owner that was disabled already stays so.
        owner.setEnabled(false);
        { CRunProgressDlg p(&owner); }
        QVERIFY(!owner.isEnabled());
    }

    void startCases_data()
    {
        QTest::addColumn<QString>("args");
        QTest::addColumn<bool>("question");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("field");
        QTest::newRow("no arguments") << "" << true << 0x278 << 3 << "0";
        QTest::newRow("KPRZ") << "378 4.6 KPRZ 0 0" << false << 0x378 << 0 << "4.6";
        QTest::newRow("kprz") << "378 4.6 kprz 0 0" << false << 0x278 << 3 << "0";
        QTest::newRow("four tokens") << "378 4.6 KPRZ 0" << false << 0x278 << 3 << "0";
        QTest::newRow("six tokens") << "378 4.6 KPRZ 0 0 0" << false << 0x278 << 3 << "0";
        QTest::newRow("300h") << "300 4.6 KPRZ 0 0" << false << 0x300 << 3 << "4.6";
    }
    void startCases()
    {
        QFETCH(QString, args);
        QFETCH(bool, question);
        QFETCH(int, port);
        QFETCH(int, choice);
        QFETCH(QString, field);
        ModalDriver driver;
        if (question)
            driver.answer(QMessageBox::No);
        CMainFrame f(args.toStdString());
        f.showAtStart();
        QTRY_VERIFY(driver.done());
        QTest::qWait(50);
        QVERIFY2(driver.unexpected.isEmpty(), qPrintable(driver.unexpected.join('\n')));
        if (question) {
            QCOMPARE(driver.boxes, QStringList{QStringLiteral("Quorin: Auto-Setup, auto searching for a device ?")});
        }
        // Banner, system line and the library's driver message come first.
        const QString text = consoleText(f);
        QVERIFY(text.startsWith(QStringLiteral(" **********************************************************\r\n \tQuorin for Windows 9x/NT 4.0\r\n")));
        QVERIFY(text.contains(QStringLiteral(" Operating system ...\t--> Linux\r\n")));
        QVERIFY(f.app().library_ready());
        QCOMPARE(f.app().port(), port);
        QCOMPARE(f.app().port_choice(), choice);
        for (const auto& [cmd, a] : std::map<MenuCommand, QAction*>{{MenuCommand::FileSetup, f.action(MenuCommand::FileSetup)}})
            QVERIFY(a->isEnabled());

        // The Setup dialog proposes what the command line set; Cancel does nothing.
        driver.then([&](QWidget* w) {
            auto* dlg = qobject_cast<CSetupDlg*>(w);
            QVERIFY(dlg);
            QCOMPARE(dlg->portGroup()->checkedId(), choice);
            QCOMPARE(dlg->voltageField()->text(), field);
            QVERIFY(!dlg->voltageField()->isEnabled());
            QVERIFY(!dlg->setRefBox()->isChecked());
            dlg->reject();
        });
        f.action(MenuCommand::FileSetup)->trigger();
        QTRY_VERIFY(driver.done());
        QCOMPARE(f.app().port(), port);
        f.close();
    }

    // --- dialogs -------------------------------------------------------------

    void setupDialogChecksTheVoltage_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");   // empty: accepted
        QTest::addColumn<float>("volts");
        const QString range = QStringLiteral("RefVoltage:\n\nInput out of valid range\nplease correct input");
        QTest::newRow("4.39") << true << "4.39" << range << 0.0f;
        QTest::newRow("4.81") << true << "4.81" << range << 0.0f;
        QTest::newRow("4.4") << true << "4.4" << QString() << 4.4f;
        QTest::newRow("4.8") << true << " 4.8" << QString() << 4.8f;
        const QString nan = QStringLiteral("Please enter a number.");
        QTest::newRow("4.6x") << true << "4.6x" << nan << 0.0f;   // a number reads whole or not at all
        QTest::newRow("0x4.8p0") << true << "0x4.8p0" << nan << 0.0f;
        QTest::newRow("nan") << true << "nan" << nan << 0.0f;
        QTest::newRow("inf") << true << "inf" << nan << 0.0f;
        QTest::newRow("decimal comma") << true << "4,6" << QString() << 4.6f;
        QTest::newRow("not a number") << true << "abc" << QStringLiteral("Please enter a number.") << 0.0f;
        QTest::newRow("4.9 unchecked") << false << "4.9" << QString() << 0.0f;
    }
    void setupDialogChecksTheVoltage()
    {
        QFETCH(bool, checked);
        QFETCH(QString, field);
        QFETCH(QString, message);
        QFETCH(float, volts);
        quorin::SetupDialogData in;
        in.port_choice = 1;
        CSetupDlg dlg(in, nullptr);
        dlg.show();
        QVERIFY(!dlg.voltageField()->isEnabled());
        dlg.setRefBox()->click();
        QVERIFY(dlg.voltageField()->isEnabled());
        dlg.voltageField()->setText(field);
        if (!checked) {
            dlg.setRefBox()->click();
            QVERIFY(!dlg.voltageField()->isEnabled());
        }
        ModalDriver driver;
        if (!message.isEmpty())
            driver.answer(QMessageBox::Ok);
        QTimer::singleShot(0, &dlg, [&] { dlg.accept(); });
        QTRY_VERIFY(driver.done());
        QTest::qWait(20);
        QVERIFY(driver.unexpected.isEmpty());
        if (message.isEmpty()) {
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            QCOMPARE(dlg.data().set_ref, checked);
            QCOMPARE(dlg.data().ref_voltage, volts);   // both as 32-bit floats
            QCOMPARE(dlg.data().port_choice, 1);
        } else {
            QCOMPARE(driver.boxes, QStringList{QStringLiteral("Quorin: ") + message});
            QVERIFY(dlg.isVisible());   // stays open
            QCOMPARE(dlg.focusWidget(), static_cast<QWidget*>(dlg.voltageField()));
        }
    }

    void copyDialogBrowsesFromThePathsFolder()
    {
        const QString dir = rootPath("Diadem");
        QDir().mkpath(dir);
        const QString other = rootPath("other");
        QDir().mkpath(other);
        CCopyParDlg dlg(dir + QStringLiteral("/Tarvenix.par"), nullptr);
        dlg.show();
        // What the user typed does not move the starting folder.
        dlg.pathField()->setText(other + QStringLiteral("/x.par"));
        QCOMPARE(dlg.browseFolder(), dir);
        ModalDriver driver;
        QString shownDir, title, filter;
        driver.then([&](QWidget* w) {
            auto* fd = qobject_cast<QFileDialog*>(w);
            QVERIFY(fd);
            title = fd->windowTitle();
            shownDir = fd->directory().absolutePath();
            filter = fd->nameFilters().join('|');
            auto* name = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            QCOMPARE(name->text(), QStringLiteral("Tarvenix.par"));   // proposed
            name->setText(other + QStringLiteral("/new.par"));
            static_cast<QDialog*>(fd)->accept();   // what "Open" does
        });
        QPushButton* browse = nullptr;
        for (auto* b : dlg.findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Browse..."))
                browse = b;
        QVERIFY(browse);
        QTimer::singleShot(0, browse, &QPushButton::click);
        QTRY_VERIFY(driver.done());
        QCOMPARE(title, QStringLiteral("Geräte-Parameterdatei auswählen"));
        QCOMPARE(filter, QStringLiteral("Tarvenix Para-Datei (*.par)"));
        QCOMPARE(shownDir, dir);
        QCOMPARE(dlg.pathField()->text(), other + QStringLiteral("/new.par"));
        QCOMPARE(dlg.browseFolder(), other);

        // No '/' at all: no starting folder.
        CCopyParDlg bare(QStringLiteral("Tarvenix.par"), nullptr);
        QCOMPARE(bare.browseFolder(), QString());

        // More than 255 characters: refused, the dialog stays.
        dlg.pathField()->setText(QStringLiteral("/") + QString(255, QLatin1Char('p')));
        driver.answer(QMessageBox::Ok);
        QTimer::singleShot(0, &dlg, [&] { dlg.accept(); });
        QTRY_VERIFY(driver.done());
        QCOMPARE(driver.boxes, QStringList{QStringLiteral("Quorin: Please enter no more than 255 characters.")});
        QVERIFY(dlg.isVisible());
        // A zero character would cut the path the library gets: refused too.
        dlg.pathField()->setText(QStringLiteral("/data/Tarvenix.par") + QChar(0) + QStringLiteral("x"));
        QVERIFY(dlg.pathField()->text().contains(QChar(0)));
        driver.boxes.clear();
        driver.answer(QMessageBox::Ok);
        QTimer::singleShot(0, &dlg, [&] { dlg.accept(); });
        QTRY_VERIFY(driver.done());
        QCOMPARE(driver.boxes, QStringList{QStringLiteral("Quorin: The path must not contain a zero character.")});
        QVERIFY(dlg.isVisible());
        dlg.pathField()->setText(QStringLiteral("/") + QString(254, QLatin1Char('p')));
        dlg.accept();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.path().size(), 255);
    }

    void commandDialogFlow()
    {
        QStringList seen;
        CCommandDlg dlg([&](const std::string& t) { seen << fromCp1252(t); }, nullptr);
        dlg.show();
        QVERIFY(!dlg.executeButton()->isEnabled());
        QTest::keyClick(dlg.commandField(), Qt::Key_Return);   // nothing to execute yet
        QVERIFY(seen.isEmpty());
        QTest::keyClicks(dlg.commandField(), QStringLiteral("g 1 f0 "));
        QTest::sendKeyEvent(QTest::Click, dlg.commandField(), Qt::Key_section, QStringLiteral("§"), Qt::NoModifier);
        QVERIFY(dlg.executeButton()->isEnabled());
        QTest::keyClick(dlg.commandField(), Qt::Key_Return);
        QCOMPARE(seen, QStringList{QStringLiteral("g 1 f0 §")});
        QVERIFY(dlg.commandField()->text().isEmpty());
        QVERIFY(dlg.executeButton()->isEnabled());   // stays available
        QTest::keyClick(dlg.commandField(), Qt::Key_Escape);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
    }

    // --- commands on the simulated box -----------------------------------------

    // Without a written parameter file closing writes the log and asks nothing.
    void closingWithoutParameterFile()
    {
        ModalDriver driver;
        CMainFrame f("x");
        f.showAtStart();
        QTest::qWait(20);
        f.close();
        QTest::qWait(20);
        QVERIFY(driver.unexpected.isEmpty());
        QVERIFY(QFile::exists(QStringLiteral("Quorin.log")));
        QFile log(QStringLiteral("Quorin.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().startsWith(" ***"));
    }

    // The start-up AutoSetup answered Yes sets the box up; closing then
    // writes the log first and offers the copy.
    void autoSetupThenClosingOffersTheCopy()
    {
        ModalDriver driver;
        driver.answer(QMessageBox::Yes);
        CMainFrame f("");
        f.showAtStart();
        QTRY_VERIFY_WITH_TIMEOUT(driver.done(), 20000);
        QVERIFY2(driver.unexpected.isEmpty(), qPrintable(driver.unexpected.join('\n')));
        QVERIFY(consoleText(f).contains(QStringLiteral("-> OK")));
        QCOMPARE(f.app().port(), 0x378);
        QCOMPARE(f.app().port_choice(), 0);
        QVERIFY(!QApplication::overrideCursor());   // wait cursor gone

        bool logFirst = false;
        QString proposed;
        driver.then([&](QWidget* w) {
            auto* dlg = qobject_cast<CCopyParDlg*>(w);
            QVERIFY(dlg);
            logFirst = QFile::exists(QStringLiteral("Quorin.log"));
            proposed = dlg->pathField()->text();
            dlg->reject();
        });
        f.close();
        QTRY_VERIFY(driver.done());
        QVERIFY(logFirst);
        QCOMPARE(proposed, QDir::homePath() + QStringLiteral("/Diadem/Tarvenix.par"));
    }

    void commandsRunFromTheDialog()
    {
        ModalDriver driver;
        CMainFrame f("x");
        f.showAtStart();
        f.action(MenuCommand::InitPort378)->trigger();   // uses the parameter file of the setup
        QVERIFY2(driver.unexpected.isEmpty(), qPrintable(driver.unexpected.join('\n')));
        QCOMPARE(IsTarvenixInitialized(), 1);

        bool progressSeen = false, ownerDisabled = false, enterIgnored = false;
        QTimer escape;   // stops the looping command after three passes
        connect(&escape, &QTimer::timeout, this, [&] {
            CRunProgressDlg* p = f.progressDlg();
            if (!p)
                return;
            progressSeen = true;
            ownerDisabled = !p->parentWidget()->isEnabled();
            QCOMPARE(p->windowTitle(), QStringLiteral("Press ESCAPE to stop execution"));
            QCOMPARE(p->caption()->text(), p->windowTitle());   // also inside
            QVERIFY(p->caption()->isVisible());
            if (consoleText(f).count(QStringLiteral("UDC+")) >= 3 && !p->cancelRequested()) {
                QTest::keyClick(p, Qt::Key_Return);
                enterIgnored = !p->cancelRequested();
                QTest::keyClick(p, Qt::Key_Escape);
            }
        });
        escape.start(20);

        bool consoleFree = false, menusOff = false, besideTheWindow = false;
        driver.then([&](QWidget* w) {
            auto* dlg = qobject_cast<CCommandDlg*>(w);
            QVERIFY(dlg);
            // Nothing modal: the console scrolls and the other windows can
            // be raised behind the dialog; the menus start nothing meanwhile.
            consoleFree = !QApplication::activeModalWidget() && !QGuiApplication::modalWindow() && f.commandDlg() == dlg;
            menusOff = !f.menuBar()->isEnabled();
            const QRect main = f.frameGeometry();
            besideTheWindow = !dlg->frameGeometry().intersects(QRect(main.left(), main.center().y(), main.width(), main.height() / 2));
            QTest::keyClicks(dlg->commandField(), QStringLiteral("g 1 f0"));
            QTest::keyClick(dlg->commandField(), Qt::Key_Return);
            QTest::keyClicks(dlg->commandField(), QStringLiteral("$ 50"));
            QTest::keyClick(dlg->commandField(), Qt::Key_Return);
            // the scope shows the files, the dialog keeps the keyboard
            QVERIFY(f.scopeWnd() && f.scopeWnd()->isVisible());
            QVERIFY2(f.scopeWnd()->view()->message().isEmpty(), qPrintable(f.scopeWnd()->view()->message()));
            QCOMPARE(f.scopeWnd()->view()->traces().size(), size_t(2));
            QCOMPARE(f.scopeWnd()->view()->traces()[1].values.size(), size_t(500));
            QTest::keyClicks(dlg->commandField(), QStringLiteral("C"));
            QTest::keyClick(dlg->commandField(), Qt::Key_Return);   // runs until Escape
            QVERIFY(dlg->isEnabled());   // usable again
            QVERIFY(dlg->commandField()->text().isEmpty());
            QTest::keyClick(dlg->commandField(), Qt::Key_Escape);
        });
        f.action(MenuCommand::TestCommand)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(driver.done(), 20000);
        QVERIFY2(driver.unexpected.isEmpty(), qPrintable(driver.unexpected.join('\n')));
        const QString text = consoleText(f);
        QVERIFY(text.contains(QStringLiteral(" Cmdline help for test routines\r\n")));
        QVERIFY(text.contains(QStringLiteral(" g 1 f0 \r\n MUX: F0   VOLTAGE: ")));
        QVERIFY(consoleFree);
        QVERIFY(menusOff);
        QVERIFY(f.menuBar()->isEnabled());
        QVERIFY(besideTheWindow);
        QVERIFY(progressSeen);
        QVERIFY(ownerDisabled);
        QVERIFY(enterIgnored);
        QVERIFY(!f.progressDlg());
        // One line per pass, then the line with the single blank.
        QVERIFY(text.count(QStringLiteral("-> Device supply voltage UDC+: ")) >= 3);
        QVERIFY(text.endsWith(QStringLiteral(" Volt\r\n \r\n")));
        QVERIFY(text.contains(QStringLiteral(" --> samples saved to files CHxVOLT.DAT and CHxTIME.DAT\r\n")));
        // The menu entry shows the files of that run again.
        f.scopeWnd()->close();
        f.showSamplingAction()->trigger();
        QVERIFY(f.scopeWnd()->isVisible());
        QVERIFY(f.scopeWnd()->view()->message().isEmpty());
        QCOMPARE(f.scopeWnd()->view()->traces().size(), size_t(2));
        f.close();
    }

    // Up and Down step through the commands of this run and of earlier ones.
    void commandHistory()
    {
        QStringList executed;
        const auto run = [&](auto script) {
            CCommandDlg dlg([&](const std::string& t) { executed << fromCp1252(t); }, nullptr);
            dlg.show();
            script(dlg);
        };
        run([&](CCommandDlg& dlg) {
            for (const char* c : {"g 1 f0", "? ", "g 1 f0", "g 1 f0", "   ", "J 1 2.5"}) {
                QTest::keyClicks(dlg.commandField(), QString::fromLatin1(c));
                QTest::keyClick(dlg.commandField(), Qt::Key_Return);
            }
            // repeated lines once, blank lines not at all
            QCOMPARE(dlg.history(), (QStringList{"g 1 f0", "? ", "g 1 f0", "J 1 2.5"}));
        });
        run([&](CCommandDlg& dlg) {   // a new dialog: what the last one kept
            QLineEdit* field = dlg.commandField();
            QTest::keyClicks(field, QStringLiteral("half"));
            QTest::keyClick(field, Qt::Key_Up);
            QCOMPARE(field->text(), QStringLiteral("J 1 2.5"));
            QVERIFY(dlg.executeButton()->isEnabled());
            QTest::keyClick(field, Qt::Key_Up);
            QTest::keyClick(field, Qt::Key_Up);
            QTest::keyClick(field, Qt::Key_Up);
            QTest::keyClick(field, Qt::Key_Up);   // stays at the oldest
            QCOMPARE(field->text(), QStringLiteral("g 1 f0"));
            QTest::keyClick(field, Qt::Key_Down);
            QCOMPARE(field->text(), QStringLiteral("? "));
            QTest::keyClick(field, Qt::Key_Down);
            QTest::keyClick(field, Qt::Key_Down);
            QTest::keyClick(field, Qt::Key_Down);   // back to what was being typed
            QCOMPARE(field->text(), QStringLiteral("half"));
            QTest::keyClick(field, Qt::Key_Up);
            QTest::keyClick(field, Qt::Key_Return);   // executes the recalled line
        });
        QVERIFY(!executed.isEmpty());
        QCOMPARE(executed.last(), QStringLiteral("J 1 2.5"));
        run([&](CCommandDlg& dlg) {
            // the newest at most kHistoryMax are kept
            for (int i = 0; i < CCommandDlg::kHistoryMax + 5; ++i) {
                QTest::keyClicks(dlg.commandField(), QStringLiteral("G 1 F%1").arg(i % 10));
                QTest::keyClick(dlg.commandField(), Qt::Key_Return);
            }
            QCOMPARE(dlg.history().size(), CCommandDlg::kHistoryMax);
            QCOMPARE(dlg.history().last(), QStringLiteral("G 1 F4"));
        });
    }

    // The command dialog goes where the console's newest lines stay visible.
    void commandDialogPlacement()
    {
        const QSize dlg(400, 120);
        const QRect screen(0, 0, 1920, 1080);
        struct Case {
            QRect owner;
            QPoint at;
        };
        const Case cases[] = {
            {QRect(100, 100, 760, 520), QPoint(867, 100)},    // room on the right
            {QRect(1000, 100, 760, 520), QPoint(592, 100)},   // on the left
            {QRect(300, 400, 1500, 600), QPoint(300, 272)},   // above
            {QRect(0, 0, 1920, 1080), QPoint(1495, 60)},      // maximized: over its top right
        };
        for (const Case& c : cases)
            QCOMPARE(placeBesideOwner(c.owner, dlg, screen), c.at);
    }

    // Under a host locale with a decimal comma the window program still reads
    // and writes numbers in C notation (Qt keeps its own locale for widgets).
    void commaLocaleKeepsCNotation()
    {
        const char* comma = testsupport::comma_locale();
        if (comma == nullptr)
            QSKIP("no comma locale: localedef or the de_DE source is missing");
        const std::string saved = std::setlocale(LC_ALL, nullptr);
        struct Restore {
            const std::string& locale;
            ~Restore() { std::setlocale(LC_ALL, locale.c_str()); }
        } restore{saved};   // also when a check fails
        QVERIFY(std::setlocale(LC_ALL, comma) != nullptr);
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 4.5);
        QCOMPARE(QByteArray(probe), QByteArray("4,5"));   // the locale is really in force
        {
            ModalDriver driver;
            CMainFrame f("378 4.6 KPRZ 0 0");
            f.showAtStart();
            QCOMPARE(f.app().ref_voltage(), 4.6f);
            // the library reads its parameter file in the C notation under
            // this locale too
            f.action(MenuCommand::InitPort378)->trigger();
            QCOMPARE(IsTarvenixInitialized(), 1);
            driver.then([&](QWidget* w) {
                auto* dlg = qobject_cast<CCommandDlg*>(w);
                QVERIFY(dlg);
                for (const char* c : {"J 1 3.378", "J 2 50", "G 1 F0", "T"}) {
                    QTest::keyClicks(dlg->commandField(), QString::fromLatin1(c));
                    QTest::keyClick(dlg->commandField(), Qt::Key_Return);
                }
                QTest::keyClick(dlg->commandField(), Qt::Key_Escape);
            });
            f.action(MenuCommand::TestCommand)->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(driver.done(), 20000);
            QVERIFY2(driver.unexpected.isEmpty(), qPrintable(driver.unexpected.join('\n')));
            const QString text = consoleText(f);
            // 3.378 V was set as asked: no warning after it, one after 50 V
            QVERIFY2(text.contains(QStringLiteral(" J 1 3.378 \r\n \r\n J 2 50 \r\n \r\n WARNING --> AO2 not set as asked: "
                                                  "50.000000 V is outside")),
                     qPrintable(text.right(600)));
            QVERIFY(QRegularExpression(QStringLiteral(" MUX: F0   VOLTAGE: -?\\d+\\.\\d{6}\r\n")).match(text).hasMatch());
            QVERIFY(QRegularExpression(QStringLiteral(" measured RefVoltage: \\d+\\.\\d{6}\r\n")).match(text).hasMatch());
            f.close();
        }
    }

    // The library's question and error box reach the user as message boxes.
    void hostHooksAreMessageBoxes()
    {
        ModalDriver driver;
        driver.answer(QMessageBox::Yes);
        driver.answer(QMessageBox::No);
        driver.answer(QMessageBox::Ok);
        QCOMPARE(tarvenix_host_question("Tarvenix", "Use 4.591 V (\xB5, \xB0) ?"), 1);
        QCOMPARE(tarvenix_host_question("Tarvenix", "Again ?"), 0);
        tarvenix_host_error_box("Error", "copy failed");
        QTRY_VERIFY(driver.done());
        QCOMPARE(driver.boxes, (QStringList{QStringLiteral("Tarvenix: Use 4.591 V (µ, °) ?"), QStringLiteral("Tarvenix: Again ?"),
                                            QStringLiteral("Error: copy failed")}));
        QVERIFY(driver.unexpected.isEmpty());
    }

    // --- placement ---------------------------------------------------------------

    void placementRestoredAfterRestart()
    {
        {
            CMainFrame f("x");
            f.showAtStart();
            f.setGeometry(40, 50, 420, 300);
            f.showMinimized();
            f.close();
        }
        QSettings s(QStringLiteral("Orvelcom"), QStringLiteral("Quorin"));
        QCOMPARE(s.value(QStringLiteral("Settings/wp.showCmd")).toInt(), 1);
        QCOMPARE(s.value(QStringLiteral("Settings/wp.right")).toInt(), 460);
        CMainFrame g("x");
        QVERIFY(g.RestorePlacement());
        QVERIFY(g.windowState() & Qt::WindowMinimized);
        QCOMPARE(g.normalGeometry(), QRect(40, 50, 420, 300));
        g.close();

        // Entirely off the screen: the default placement.
        s.setValue(QStringLiteral("Settings/wp.left"), 5000);
        s.setValue(QStringLiteral("Settings/wp.right"), 5400);
        s.sync();
        CMainFrame h("x");
        QVERIFY(!h.RestorePlacement());
        // One value missing: nothing applied either.
        s.setValue(QStringLiteral("Settings/wp.left"), 40);
        s.setValue(QStringLiteral("Settings/wp.right"), 460);
        s.remove(QStringLiteral("Settings/wp.flags"));
        s.sync();
        QVERIFY(!h.RestorePlacement());
        h.close();
    }

    // --- the scope ---------------------------------------------------------------

    // "$ 50" and Test > "Show last sampling": the scope shows the four files
    // as the record of in0 and in1, the box file's signals in the figures,
    // zoom and cursors on it; a Run is stopped; a spoiled file is named.
    void scopeShowsTheSamplingFiles()
    {
        const ScopeBoxGuard box;
        ModalDriver driver;
        auto f = frameOnScopeBox(driver);
        QVERIFY(f);
        QCOMPARE(f->app().run_test_command("$ 50"), quorin::TestCommandResult::Ran);
        CScopeWnd* w = f->scopeWnd();
        QVERIFY(w && w->isVisible());
        QVERIFY2(w->view()->message().isEmpty(), qPrintable(w->view()->message()));
        const auto& tr = w->view()->traces();
        QCOMPARE(tr.size(), size_t(2));
        QCOMPARE(tr[0].name, std::string("in0"));
        QCOMPARE(tr[0].values.size(), size_t(500));
        QVERIFY(std::fabs(tr[0].dt_s - 100e-6) < 1e-12);
        QVERIFY(std::fabs(tr[0].time_of(100)) < 1e-12);   // the trigger at sample 100
        QVERIFY(std::fabs(tr[1].time_of(100) - 50e-6) < 1e-12);
        // rising through 2.5 V there (within a converter digit)
        QVERIFY(tr[0].values[99] < 2.51f && tr[0].values[100] >= 2.49f);
        // the box file: a 200 Hz sine from -1 to 3 V on in0, a 100 Hz square on in1
        QVERIFY2(std::fabs(statValue(w, 0, 5) - 200) < 2, qPrintable(statCell(w, 0, 5)));
        QVERIFY2(std::fabs(statValue(w, 1, 5) - 100) < 1, qPrintable(statCell(w, 1, 5)));
        QVERIFY2(std::fabs(statValue(w, 0, 2) - 3.0) < 0.05, qPrintable(statCell(w, 0, 2)));
        QVERIFY2(std::fabs(statValue(w, 0, 1) + 1.0) < 0.05, qPrintable(statCell(w, 0, 1)));
        // zoomed to the millisecond after the trigger: the sine from 2.5 V
        // over its top (3 V) and down to 2.7 V, the minimum of the whole
        // record (-1 V) out of view
        CScopeView::Range r = w->view()->viewRange();
        r.t0 = 0;
        r.t1 = 1.0e-3;
        w->view()->setViewRange(r);
        QVERIFY2(statValue(w, 0, 1) > 2.3, qPrintable(statCell(w, 0, 1)));
        QCOMPARE(statCell(w, 0, 5), QStringLiteral("-"));
        // cursors over one period of the sine
        w->cursorsBox()->setChecked(true);
        w->view()->setCursorT(0, 0);
        w->view()->setCursorT(1, 5e-3);
        QVERIFY2(w->cursorLabel()->text().contains(QStringLiteral("200.0 Hz")), qPrintable(w->cursorLabel()->text()));
        // the record can be saved like one of the scope's own
        QTemporaryDir out;
        QVERIFY(w->saveCsv(out.filePath(QStringLiteral("last.csv"))));

        // a Run of the scope stops when the files are shown
        w->run();
        QVERIFY(w->running());
        f->showSamplingAction()->trigger();
        QVERIFY(!w->running());
        QCOMPARE(w->view()->traces()[0].values.size(), size_t(500));

        // a short file, then a missing one: named over the last record
        QVERIFY(QFile::resize(QStringLiteral("CH1VOLT.DAT"), 1996));
        f->showSamplingAction()->trigger();
        QVERIFY2(w->view()->message().contains(QStringLiteral("CH1VOLT.DAT: 1996 bytes instead of 2000")),
                 qPrintable(w->view()->message()));
        QCOMPARE(w->view()->traces().size(), size_t(2));
        QVERIFY(QFile::remove(QStringLiteral("CH0TIME.DAT")));
        QVERIFY(!w->showSamplingFiles(QDir::currentPath()));
        QVERIFY2(w->view()->message().contains(QStringLiteral("CH0TIME.DAT: No such file")), qPrintable(w->view()->message()));
        // a run of the command writes them whole again
        QCOMPARE(f->app().run_test_command("$ 50"), quorin::TestCommandResult::Ran);
        QVERIFY(w->view()->message().isEmpty());
    }

    // On a dark palette the frame of an unchecked channel box stands out
    // from the list's background, in the palette's text colour.
    void scopeChannelBoxesVisibleWhenDark()
    {
        CMainFrame f("x");
        CScopeWnd w(f.app());
        w.setPalette(darkPalette());
        w.show();
        QApplication::processEvents();
        QListWidget* list = w.channelList();
        QListWidgetItem* item = list->findItems(QStringLiteral("in2"), Qt::MatchExactly).value(0);
        QVERIFY(item && item->checkState() == Qt::Unchecked);
        list->scrollToItem(item);
        QStyleOptionViewItem opt;
        opt.initFrom(list->viewport());
        opt.rect = list->visualItemRect(item);
        opt.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        opt.checkState = Qt::Unchecked;
        opt.text = item->text();
        const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, list);
        QVERIFY(!box.isEmpty());
        const QImage img = list->viewport()->grab().toImage();
        const int base = darkPalette().color(QPalette::Base).lightness();
        int frame = 0;
        for (int y = box.top() - 1; y <= box.bottom() + 1; ++y)
            for (int x = box.left() - 1; x <= box.right() + 1; ++x)
                if (img.valid(x, y) && std::abs(img.pixelColor(x, y).lightness() - base) > 70)
                    ++frame;
        // at least three sides of the box drawn clearly
        QVERIFY2(frame >= 3 * (box.width() - 2), qPrintable(QString::number(frame)));
        f.close();
    }

    // Channels by name, a rising trigger, Single: the record shows the box's
    // signals, the figures match the box file's truth, zoom, pan and cursors
    // act on what is shown.
    void scopeSamplesAndMeasures()
    {
        const ScopeBoxGuard box;
        ModalDriver driver;
        auto f = frameOnScopeBox(driver);
        QVERIFY(f);
        QVERIFY2(driver.unexpected.isEmpty(), qPrintable(driver.unexpected.join('\n')));
        QVERIFY(f->showScope());
        CScopeWnd* w = f->scopeWnd();
        QVERIFY(w->isVisible());
        // in0 and in1 are chosen at opening; in2 is added, then removed again
        checkChannel(w->channelList(), "in2", true);
        QCOMPARE(w->settings().channels, (std::vector<std::string>{"in0", "in1", "in2"}));
        checkChannel(w->channelList(), "in2", false);
        quorin::ScopeSettings s = w->settings();
        QCOMPARE(s.channels, (std::vector<std::string>{"in0", "in1"}));
        s.interval_us = 50;   // 100 us per channel: 0.1 s in 1,000 samples
        s.count = 1000;
        s.pre = 100;
        s.trigger_channel = "in0";
        s.rising = true;
        s.level = 1.0f;
        s.timeout_s = 0.5;
        w->setSettings(s);
        QCOMPARE(w->settings().trigger_channel, std::string("in0"));
        QCOMPARE(w->settings().level, 1.0f);

        QCOMPARE(w->single(), quorin::ScopeStatus::Ok);
        QVERIFY(w->view()->message().isEmpty());
        const auto& tr = w->view()->traces();
        QCOMPARE(tr.size(), size_t(2));
        QCOMPARE(tr[0].values.size(), size_t(1000));
        QCOMPARE(tr[0].dt_s, 100e-6);
        // the trigger: in0 crosses 1 V rising at its 100th sample, time 0
        QVERIFY(tr[0].values[99] < 1.0f && tr[0].values[100] >= 1.0f);
        QCOMPARE(tr[0].time_of(100), 0.0);
        QCOMPARE(tr[1].time_of(100), 50e-6);   // in1 comes 50 us later in the scan

        // whole record: 20 periods of the sine, 10 of the square
        QCOMPARE(w->statsTable()->rowCount(), 2);
        QVERIFY2(std::fabs(statValue(w, 0, 5) - 200) < 2, qPrintable(statCell(w, 0, 5)));
        QVERIFY2(std::fabs(statValue(w, 1, 5) - 100) < 1, qPrintable(statCell(w, 1, 5)));
        QVERIFY2(std::fabs(statValue(w, 0, 0) - 1.0) < 0.05, qPrintable(statCell(w, 0, 0)));     // mean
        QVERIFY2(std::fabs(statValue(w, 0, 1) + 1.0) < 0.05, qPrintable(statCell(w, 0, 1)));     // min
        QVERIFY2(std::fabs(statValue(w, 0, 2) - 3.0) < 0.05, qPrintable(statCell(w, 0, 2)));     // max
        QVERIFY2(std::fabs(statValue(w, 0, 4) - std::sqrt(3.0)) < 0.05, qPrintable(statCell(w, 0, 4)));   // RMS
        QVERIFY2(std::fabs(statValue(w, 1, 3) - 3.0) < 0.05, qPrintable(statCell(w, 1, 3)));     // square p-p

        // zoomed to 2.5 ms after the trigger: half a period of the sine, a
        // quarter of the square's; the figures are of that part only
        CScopeView* v = w->view();
        CScopeView::Range r = v->viewRange();
        r.t0 = 0;
        r.t1 = 2.5e-3;
        v->setViewRange(r);
        QVERIFY(statValue(w, 0, 1) > 0.9);   // the sine's rising half: no minimum below 1 V
        QCOMPARE(statCell(w, 0, 5), QStringLiteral("-"));   // no full period in view

        // the wheel zooms time around the pointer; a drag pans; a right drag
        // zooms to its range; a double click shows everything
        v->resetView();
        const CScopeView::Range all = v->viewRange();
        const QRectF plot = v->plotRect();
        const QPointF mid = plot.center();
        const double tMid = v->tAt(mid.x());
        QWheelEvent wheel(mid, v->mapToGlobal(mid), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(v, &wheel);
        r = v->viewRange();
        QVERIFY(std::fabs((r.t1 - r.t0) - (all.t1 - all.t0) / 1.5625) < 1e-9);
        QVERIFY(std::fabs(v->tAt(mid.x()) - tMid) < 1e-9);   // the point under the pointer stays
        QCOMPARE(r.v0, all.v0);
        const CScopeView::Range before = v->viewRange();
        drag(v, mid, mid + QPointF(100, 0), Qt::LeftButton);
        r = v->viewRange();
        const double moved = 100 / plot.width() * (before.t1 - before.t0);
        QVERIFY(std::fabs((before.t0 - r.t0) - moved) < 1e-9);
        const double ta = v->tAt(plot.left() + 100), tb = v->tAt(plot.left() + 200);
        drag(v, QPointF(plot.left() + 100, mid.y()), QPointF(plot.left() + 200, mid.y()), Qt::RightButton);
        r = v->viewRange();
        QVERIFY(std::fabs(r.t0 - ta) < 1e-9 && std::fabs(r.t1 - tb) < 1e-9);
        // zoomed in beyond one sample: bounded to the smallest span, still drawn
        v->setViewRange({1e-5, 1e-5, 0.9, 0.9});
        QVERIFY(v->viewRange().t1 - v->viewRange().t0 >= 1e-7 * 0.999);
        QVERIFY(!v->grab().isNull());
        sendMouse(v, QEvent::MouseButtonDblClick, mid, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(v->viewRange().t0, all.t0);
        QCOMPARE(v->viewRange().t1, all.t1);

        // cursors: placed by value and dragged by their lines
        w->cursorsBox()->setChecked(true);
        v->setCursorT(0, 0.0);
        v->setCursorT(1, 5e-3);
        v->setCursorV(0, -1.0);
        v->setCursorV(1, 3.0);
        QCOMPARE(v->cursorReadout(), QStringLiteral("\u0394t = 5.000 ms   1/\u0394t = 200.0 Hz   \u0394V = 4.000 V"));
        QVERIFY(w->cursorLabel()->text().contains(QStringLiteral("1/\u0394t = 200.0 Hz")));
        const double x1 = v->xOf(5e-3);
        drag(v, QPointF(x1, plot.top() + 30), QPointF(x1 + 40, plot.top() + 30), Qt::LeftButton);
        QVERIFY(std::fabs(v->cursorT(1) - v->tAt(x1 + 40)) < 1e-12);
        QCOMPARE(v->viewRange().t0, all.t0);   // a cursor drag does not pan

        // the picture holds both traces in their colours
        const QImage img = v->grab().toImage();
        int c0 = 0, c1 = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor px = img.pixelColor(x, y);
                auto near = [&](const QColor& c) {
                    return std::abs(px.red() - c.red()) + std::abs(px.green() - c.green()) + std::abs(px.blue() - c.blue()) < 60;
                };
                c0 += near(traceColor(0));
                c1 += near(traceColor(1));
            }
        QVERIFY(c0 > 200);
        QVERIFY(c1 > 200);

        // errors are shown, not drawn: no edge through 9 V; too many samples
        s.level = 9.0f;
        s.timeout_s = 0.1;
        w->setSettings(s);
        QCOMPARE(w->single(), quorin::ScopeStatus::NoTrigger);
        QVERIFY2(v->message().contains(QStringLiteral("No rising edge of in0 through 9 V")), qPrintable(v->message()));
        QCOMPARE(w->statusLabel()->text(), v->message());
        QCOMPARE(w->record().trigger_level, 1.0f);   // the last good record stays
        s.level = 1.0f;
        s.channels = {"in0", "in1", "in2"};
        s.count = 8192;
        w->setSettings(s);
        QCOMPARE(w->single(), quorin::ScopeStatus::Refused);
        QVERIFY2(v->message().contains(QStringLiteral("below 24576")), qPrintable(v->message()));
        f->close();
    }

    // A long wait for the trigger leaves the window answering: the timers
    // fire, the library is held (the panel and the menus refuse), Stop ends
    // the wait long before its timeout, and nothing is drawn of it.
    void scopeWaitForTheTriggerCanBeStopped()
    {
        const ScopeBoxGuard box;
        ModalDriver driver;
        auto f = frameOnScopeBox(driver);
        QVERIFY(f);
        CScopeWnd* w = f->showScope();
        quorin::ScopeSettings s = w->settings();
        s.channels = {"in2"};   // 0.75 V, never through 5 V
        s.interval_us = 100;
        s.count = 200;
        s.pre = 20;
        s.trigger_channel = "in2";
        s.level = 5.0f;
        s.timeout_s = 3600;
        w->setSettings(s);
        int ticks = 0;
        bool held = false, menuRefused = false, singleOff = false, stopOn = false;
        QString panelSays;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (++ticks == 3) {
                held = f->app().library_busy() && w->acquiring();
                menuRefused = !f->app().execute(MenuCommand::InitPort378);
                panelSays = QString::fromStdString(f->app().panel_unavailable());
                singleOff = !w->singleButton()->isEnabled();
                stopOn = w->stopButton()->isEnabled();
                QTest::mouseClick(w->stopButton(), Qt::LeftButton);
            }
        });
        tick.start(20);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(w->single(), quorin::ScopeStatus::Stopped);
        const qint64 ms = clock.elapsed();
        tick.stop();
        QVERIFY(ticks >= 3);
        QVERIFY(held);
        QVERIFY(menuRefused);
        QCOMPARE(panelSays, QStringLiteral("A setup, a test command or a sampling of the scope is running."));
        QVERIFY(singleOff);
        QVERIFY(stopOn);
        QVERIFY2(ms < 20000, qPrintable(QString::number(ms)));   // an hour of the box's time was asked for
        QVERIFY(!f->app().library_busy());
        QVERIFY(!w->hasRecord());
        QVERIFY(w->view()->traces().empty());
        QVERIFY(w->singleButton()->isEnabled() && !w->stopButton()->isEnabled());
        // the box is free again: a run without trigger takes its record
        s.trigger_channel.clear();
        w->setSettings(s);
        QCOMPARE(w->single(), quorin::ScopeStatus::Ok);
        f->close();
    }

    // Run repeats until Stop; a run while a test command holds the library
    // is refused (the command's cancel checks let the scope's timer fire).
    void scopeRunStopAndBusy()
    {
        const ScopeBoxGuard box;
        ModalDriver driver;
        auto f = frameOnScopeBox(driver);
        QVERIFY(f);
        CScopeWnd* w = f->showScope();
        quorin::ScopeSettings s = w->settings();
        s.interval_us = 50;
        s.count = 1000;
        s.pre = 100;
        s.trigger_channel = "in1";
        s.level = 0.5f;
        w->setSettings(s);
        w->run();
        QVERIFY(w->running());
        QVERIFY(!w->runButton()->isEnabled() && !w->singleButton()->isEnabled() && w->stopButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(w->runs() >= 3, 10000);
        w->stop();
        const int n = w->runs();
        QTest::qWait(100);
        QCOMPARE(w->runs(), n);
        QVERIFY(w->runButton()->isEnabled() && !w->stopButton()->isEnabled());

        quorin::ScopeStatus during = quorin::ScopeStatus::Ok;
        bool closedDuring = true;
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&] {
            CRunProgressDlg* p = f->progressDlg();
            if (!p || p->cancelRequested())
                return;
            during = w->single();
            // closing now would release the box under the command: the
            // window stays and the command is asked to stop
            closedDuring = f->close();
        });
        probe.start(20);
        f->app().command_execute("C");   // loops until the close asks it to stop
        probe.stop();
        QVERIFY(!closedDuring);
        QVERIFY(f->isVisible());
        QCOMPARE(during, quorin::ScopeStatus::Busy);
        QVERIFY(w->view()->message().contains(QStringLiteral("test command is running")));
        QCOMPARE(w->single(), quorin::ScopeStatus::Ok);   // free again
        f->close();

        // a fresh registration forgets the box: nothing is sampled
        CMainFrame g("x");
        CScopeWnd* w2 = g.showScope();
        QCOMPARE(w2->single(), quorin::ScopeStatus::NotInitialised);
        QVERIFY(w2->view()->message().contains(QStringLiteral("No box initialised")));
        g.close();
    }

    // A record saved as CSV (under a decimal-comma locale) opens again the
    // same; a damaged file is refused with its line and loses nothing.
    void scopeCsvRoundTrip()
    {
        const ScopeBoxGuard box;
        ModalDriver driver;
        auto f = frameOnScopeBox(driver);
        QVERIFY(f);
        CScopeWnd* w = f->showScope();
        quorin::ScopeSettings s = w->settings();
        s.interval_us = 40;
        s.count = 600;
        s.pre = 50;
        s.trigger_channel = "in1";
        s.rising = false;
        s.level = 0.25f;
        w->setSettings(s);
        QCOMPARE(w->single(), quorin::ScopeStatus::Ok);

        const char* comma = testsupport::comma_locale();
        if (comma)
            std::setlocale(LC_ALL, comma);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rec.csv"));
        QVERIFY(w->saveCsv(path));
        QVERIFY(w->savePng(dir.filePath(QStringLiteral("rec.png"))));
        if (comma)
            std::setlocale(LC_ALL, "C");
        QVERIFY(!QImage(dir.filePath(QStringLiteral("rec.png"))).isNull());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.contains(QStringLiteral("# interval: 40 us between conversions, 80 us per channel\n")));
        QVERIFY(text.contains(QStringLiteral("# trigger: in1 falling 0.25 V\n")));
        QVERIFY(text.contains(QStringLiteral("# box: port 378h\n")));
        QVERIFY(text.contains(QStringLiteral("# date: 20")));
        QVERIFY(text.contains(QStringLiteral("time [s],in0 [V],in1 [V]\n")));
        QVERIFY(text.contains(QStringLiteral("\n0.000000,")));   // the trigger row, with a point
        QVERIFY(!text.contains(QStringLiteral("0,000")));

        CScopeWnd other(f->app());
        QVERIFY(other.openCsv(path));
        const tvfmt::Acquisition& a = w->record();
        const tvfmt::Acquisition& b = other.record();
        QCOMPARE(b.names, a.names);
        QCOMPARE(b.units, a.units);
        QCOMPARE(b.interval_us, a.interval_us);
        QCOMPARE(b.count, a.count);
        QCOMPARE(b.pre, a.pre);
        QCOMPARE(b.trigger_channel, a.trigger_channel);
        QCOMPARE(b.trigger_edge, a.trigger_edge);
        QCOMPARE(b.trigger_level, a.trigger_level);
        QCOMPARE(b.trigger_entry, a.trigger_entry);
        QCOMPARE(b.date, a.date);
        QVERIFY(b.volts == a.volts);   // every float as it was
        QCOMPARE(other.view()->traces()[0].t0_s, w->view()->traces()[0].t0_s);

        // damaged files: nothing of them is shown, the record stays
        struct Bad {
            const char* text;
            const char* says;
        };
        const Bad bad[] = {
            {"time [s],in0 [V]\n0.0,1\n", "interval"},
            {"# interval: 40 us between conversions\ntime [s],in0 [V]\n0.0,1,2\n", "line 3: 3 fields instead of 2"},
            {"# interval: 40 us between conversions\ntime [s],in0\n0.0,1\n", "line 2: column 2"},
            {"# interval: 40 us between conversions\ntime [s],in0 [V]\n0.0,1\n0.1,1x\n", "line 4: '1x' is not a number"},
            {"# interval: 40 us between conversions\ntime [s],in0 [V]\n0.0,1\n# x\n", "line 4: a comment"},
            {"# interval: 40 us between conversions\ntime [s],in0 [V]\n0,0;1,5\n", "line 3"},
            {"# interval: 0 us between conversions\ntime [s],in0 [V]\n0.0,1\n", "line 1: the interval"},
            {"# interval: 40 us between conversions\n# pre-trigger: 5 samples per channel\ntime [s],in0 [V]\n0.0,1\n",
             "more pre-trigger samples than samples"},
            {"# interval: 40 us between conversions\nvolts\n", "line 2: expected the header row"},
            {"", "no \"# interval:\" line"},
        };
        for (const Bad& c : bad) {
            QFile out(dir.filePath(QStringLiteral("bad.csv")));
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(c.text);
            out.close();
            QVERIFY2(!other.openCsv(out.fileName()), c.text);
            QVERIFY2(other.statusLabel()->text().contains(QString::fromLatin1(c.says)),
                     qPrintable(other.statusLabel()->text()));
            QVERIFY(other.record().volts == a.volts);
        }
        QVERIFY(!other.openCsv(dir.filePath(QStringLiteral("none.csv"))));
        f->close();
    }

    // The test panel against the box file's truth: inputs, P1, both outputs
    // measured back through the converter, P0 in the box's latch, the
    // frequency input; off while a test command runs or without a box.
    void testPanelAgainstTheBox()
    {
        const ScopeBoxGuard box;
        ModalDriver driver;
        auto f = frameOnScopeBox(driver);
        QVERIFY(f);
        CPanelWnd* p = f->showPanel();
        p->refresh();
        QCOMPARE(p->statusLabel()->text(), QStringLiteral("Box ready."));
        const auto shown = [&](int i) { return p->inputLabel(i)->text().split(QLatin1Char(' '))[0].toDouble(); };
        QVERIFY2(std::fabs(shown(2) - 0.75) < 0.01, qPrintable(p->inputLabel(2)->text()));   // dc 0.75
        QVERIFY(std::fabs(shown(0) - 1.0) <= 2.05);                                           // on the sine
        QVERIFY(std::fabs(shown(13)) < 0.01);                                                 // zero
        QVERIFY2(std::fabs(shown(14) - 12.0) < 1.0, qPrintable(p->inputLabel(14)->text()));  // supply
        QCOMPARE(p->p1Label()->text(), QStringLiteral("5Ah"));

        p->outputBox(0)->setValue(2.5);
        QCOMPARE(p->outputSlider(0)->value(), 250);
        QVERIFY(std::fabs(getADV(1, 0xFC) - 2.5f) < 0.02f);
        p->outputSlider(1)->setValue(-150);
        QCOMPARE(p->outputBox(1)->value(), -1.5);
        QVERIFY(std::fabs(getADV(1, 0xFD) + 1.5f) < 0.02f);

        p->p0Bit(0)->setChecked(true);
        p->p0Bit(5)->setChecked(true);
        QCOMPARE(p->p0Value(), uint8_t(0x21));
        QCOMPARE(port_session().box()->digital().p0(), uint8_t(0x21));

        p->gateBox()->setValue(800);   // 102.4 ms: 256 periods of 2.5 kHz
        p->frequencyStart()->click();
        QTRY_VERIFY_WITH_TIMEOUT(p->frequencyLabel()->text().endsWith(QStringLiteral("Hz")), 5000);
        const QStringList fq = p->frequencyLabel()->text().split(QLatin1Char(' '));
        const double hz = fq[0].toDouble() * (fq[1] == QStringLiteral("kHz") ? 1000 : 1);
        QVERIFY2(std::fabs(hz - 2500) < 25, qPrintable(p->frequencyLabel()->text()));

        // the expansion card, once the user says it is fitted: inputs as the
        // box file sets them, an output group drives what is written
        QVERIFY(!p->cardOut(1)->isVisibleTo(p));
        p->cardFitted()->setChecked(true);
        QVERIFY(p->cardOut(1)->isVisibleTo(p));
        p->refresh();
        QCOMPARE(p->cardIn(1)->text(), QStringLiteral("3Ch"));
        p->cardDirection(0)->setChecked(true);
        p->cardOut(1)->setValue(0xA5);
        QCOMPARE(port_session().box()->expansion_ports().output_mask(1), uint8_t(0xFF));
        QCOMPARE(port_session().box()->expansion_ports().latch(1), uint8_t(0xA5));
        p->refresh();
        QCOMPARE(p->cardIn(1)->text(), QStringLiteral("A5h"));

        // while a looping command holds the library the panel waits
        QString during;
        bool controlsOff = false;
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&] {
            CRunProgressDlg* d = f->progressDlg();
            if (!d || d->cancelRequested())
                return;
            p->refresh();
            during = p->statusLabel()->text();
            controlsOff = !p->outputBox(0)->isEnabled() && !p->p0Bit(0)->isEnabled();
            QTest::keyClick(d, Qt::Key_Escape);
        });
        probe.start(20);
        f->app().command_execute("C");
        probe.stop();
        QCOMPARE(during, QStringLiteral("A setup, a test command or a sampling of the scope is running."));
        QVERIFY(controlsOff);
        p->refresh();
        QVERIFY(p->outputBox(0)->isEnabled());
        f->close();

        CMainFrame g("x");   // registered again: no box yet
        CPanelWnd* q = g.showPanel();
        QVERIFY(q->statusLabel()->text().startsWith(QStringLiteral("No box initialised")));
        QVERIFY(!q->outputBox(0)->isEnabled());
        g.close();
    }

    // The pure parts the views draw and measure with.
    void scopeFiguresAndColumns()
    {
        // min/max per column: every sample is in a column, and neighbouring
        // columns share their border sample so the strokes join
        const std::vector<float> v = {0, 5, -1, 2, 3, 3, 9, -4, 1, 0};
        std::vector<quorin::MinMax> out;
        quorin::minmax_columns(v.data(), 0, v.size(), 3, out);
        QCOMPARE(out.size(), size_t(3));
        QCOMPARE(out[0].lo, -1.0f);   // samples 0-2
        QCOMPARE(out[0].hi, 5.0f);
        QCOMPARE(out[1].lo, -1.0f);   // 3-5, with 2
        QCOMPARE(out[1].hi, 3.0f);
        QCOMPARE(out[2].lo, -4.0f);   // 6-9, with 5
        QCOMPARE(out[2].hi, 9.0f);
        quorin::minmax_columns(v.data(), 2, 4, 5, out);   // more columns than samples
        QCOMPARE(out.size(), size_t(5));
        for (const auto& m : out)
            QVERIFY(m.lo >= -1.0f && m.hi <= 2.0f);

        // a 50 Hz sine sampled at 1 kHz for 0.1 s: 5 periods
        quorin::Trace t;
        t.t0_s = -0.01;
        t.dt_s = 1e-3;
        for (int i = 0; i < 100; ++i)
            t.values.push_back(static_cast<float>(2.0 + 1.5 * std::sin(2 * M_PI * 50 * (t.t0_s + i * t.dt_s) + 0.3)));
        quorin::ChannelStats st = quorin::channel_stats(t, -1, 1);
        QCOMPARE(st.samples, size_t(100));
        QVERIFY(std::fabs(st.mean - 2.0) < 1e-3);
        QVERIFY(std::fabs(st.rms - std::sqrt(4.0 + 1.5 * 1.5 / 2)) < 1e-3);
        QVERIFY(std::fabs(st.frequency_hz - 50) < 0.05);
        QVERIFY(std::fabs(st.peak_to_peak - 3.0) < 0.02);
        st = quorin::channel_stats(t, 0.0, 0.0095);   // samples 10..19
        QCOMPARE(st.samples, size_t(10));
        QVERIFY(std::isnan(st.frequency_hz));
        st = quorin::channel_stats(t, 5, 6);          // nothing in view
        QCOMPARE(st.samples, size_t(0));
        t.values.assign(100, 1.5f);                  // dc: no frequency
        QVERIFY(std::isnan(quorin::channel_stats(t, -1, 1).frequency_hz));

        // the settings the library would refuse never reach it
        quorin::ScopeSettings s;
        s.channels = {"in0"};
        QVERIFY(quorin::scope_settings_error(s).empty());
        const std::pair<std::function<void(quorin::ScopeSettings&)>, const char*> cases[] = {
            {[](auto& x) { x.channels.clear(); }, "at least one channel"},
            {[](auto& x) { x.channels = {"udc"}; }, "'udc'"},
            {[](auto& x) { x.channels = {"in12"}; }, "'in12'"},
            {[](auto& x) { x.interval_us = 0; }, "1 to 65535"},
            {[](auto& x) { x.interval_us = 65536; }, "1 to 65535"},
            {[](auto& x) { x.count = 24576; }, "below 24576"},
            {[](auto& x) { x.pre = x.count; }, "pre-trigger"},
            {[](auto& x) { x.trigger_channel = "in3"; }, "not among"},
            {[](auto& x) { x.trigger_channel = "in0"; x.level = NAN; }, "voltage"},
            {[](auto& x) { x.timeout_s = 0; }, "timeout"},
        };
        for (const auto& [change, says] : cases) {
            quorin::ScopeSettings c = s;
            change(c);
            const std::string e = quorin::scope_settings_error(c);
            QVERIFY2(e.find(says) != std::string::npos, e.c_str());
        }
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir root;
    if (!root.isValid())
        return 2;
    g_root = &root;
    for (const char* sub : {"config", "state", "lib", "work", "home"})
        QDir().mkpath(root.filePath(QString::fromLatin1(sub)));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(rootPath("config")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(rootPath("state")));
    qputenv("TARVENIX_DIR", QFile::encodeName(rootPath("lib")));
    qputenv("HOME", QFile::encodeName(rootPath("home")));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("TARVENIX_SIM_BOX");
    QApplication app(argc, argv);
    // The bitstream files of the simulated box, from the build's output folder.
    const QDir bin(QCoreApplication::applicationDirPath());
    for (const QString& f : bin.entryList({QStringLiteral("*.LCB")}, QDir::Files))
        QFile::link(bin.filePath(f), QDir(rootPath("lib")).filePath(f));
    QDir::setCurrent(rootPath("work"));
    GuiTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "gui_test.moc"
