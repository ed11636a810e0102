// Answers the modal windows that the program opens, in the order a test
// scripts them. Each new modal window (message box or dialog) is handed to
// the next handler; the handler runs from a fresh timer so that the window
// it opens in turn is answered too. A modal window without a handler is
// recorded and closed, so a test never hangs on one.
#pragma once
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>

class ModalDriver : public QObject {
public:
    using Handler = std::function<void(QWidget*)>;

    ModalDriver()
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalDriver::poll);
        m_timer.start(10);
    }
    void then(Handler h) { m_handlers.push_back(std::move(h)); }
    // Answers the next window, a message box, with `button`; records its text.
    void answer(QMessageBox::StandardButton button)
    {
        then([this, button](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box) {
                unexpected << QStringLiteral("not a message box: ") + w->windowTitle();
                w->close();
                return;
            }
            boxes << box->windowTitle() + QStringLiteral(": ") + box->text();
            box->button(button)->click();
        });
    }
    bool done() const { return m_handlers.empty() && m_running == 0; }

    QStringList boxes;        // "caption: text" of every box answered
    QStringList unexpected;   // windows nobody expected

private:
    void poll()
    {
        QWidget* w = QApplication::activeModalWidget();
        // The command dialog runs its own loop without blocking the other
        // windows; it is driven like a modal one.
        if (!w)
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible() && top->property("quorin_dialog_loop").toBool() && !top->property("tv_driven").toBool())
                    w = top;
        if (!w || w->property("tv_driven").toBool() || !w->isVisible())
            return;
        w->setProperty("tv_driven", true);
        if (m_handlers.empty()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            unexpected << w->windowTitle() + QStringLiteral(": ") + (box ? box->text() : QString());
            QTimer::singleShot(0, w, [w] { w->close(); });
            return;
        }
        Handler h = std::move(m_handlers.front());
        m_handlers.pop_front();
        ++m_running;
        QPointer<QWidget> pw(w);
        QTimer::singleShot(0, this, [this, h, pw] {
            if (pw)
                h(pw);
            --m_running;
        });
    }

    QTimer m_timer;
    std::deque<Handler> m_handlers;
    int m_running = 0;
};
