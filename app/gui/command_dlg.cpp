/*
 * Builds the test-routine dialog and keeps its command history, which is read from and written
 * back to the application's settings. Up and Down on the field are caught by the event filter and
 * handed to recall, which moves an index over the list; an index equal to the list's size stands
 * for the line being typed, whose text is saved in m_typing when it is left. onExecute stores a
 * new non-blank command, resets the index, converts the text to Windows-1252 and calls the
 * callback before it empties the field.
 */
#include "command_dlg.h"

#include <QFrame>
#include <QKeyEvent>
#include <QSettings>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "cp1252.h"

namespace {
constexpr int kMaxCommand = 254;   // characters the interpreter reads

// Each call opens a new settings object under the same organization and application names that
// main sets, so writes through one are read by the next.
QSettings historyStore() { return QSettings(QStringLiteral("Orvelcom"), QStringLiteral("Quorin")); }
const QString kHistoryKey = QStringLiteral("CommandDlg/History");
}  // namespace

// Tries right, left and above in that order and takes the first spot that lies wholly on the
// screen. Example: owner right edge 900, dialog 300 wide, screen right 1279: x is 908 and the
// dialog ends at 1207, so it fits.
QPoint placeBesideOwner(const QRect& owner, const QSize& dlg, const QRect& screen)
{
    constexpr int kGap = 8;
    const QPoint candidates[] = {
        QPoint(owner.right() + kGap, owner.top()),                 // right of it
        QPoint(owner.left() - kGap - dlg.width(), owner.top()),    // left of it
        QPoint(owner.left(), owner.top() - kGap - dlg.height()),   // above it
    };
    for (const QPoint& p : candidates)
        if (screen.contains(QRect(p, dlg)))
            return p;
    // Over the top right of the owner, below its menu bar: the console's
    // newest lines at the bottom stay in view.
    QPoint p(owner.right() - dlg.width() - 24, owner.top() + 60);
    // Clamps into the screen. Example: owner right 500, dialog 600 wide: x = 500 - 600 - 24 =
    // -124, raised to the screen's left. A dialog wider than the screen ends up at the left edge.
    p.setX(std::max(screen.left(), std::min(p.x(), screen.right() - dlg.width())));
    p.setY(std::max(screen.top(), std::min(p.y(), screen.bottom() - dlg.height())));
    return p;
}

CCommandDlg::CCommandDlg(Execute execute, QWidget* parent) : QDialog(parent), m_execute(std::move(execute))
{
    setWindowTitle(QStringLiteral("test routines"));

    m_pCommand = new QLineEdit;
    m_pCommand->setMaxLength(kMaxCommand);
    // Wide enough for 32 'x' characters in the field's own font.
    m_pCommand->setMinimumWidth(m_pCommand->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 32);
    m_pExecute = new QPushButton(QStringLiteral("Execute"));
    m_pExecute->setDefault(true);
    // textEdited fires only on the user's typing, not on setText, so recall enables the button
    // itself.
    m_pExecute->setEnabled(false);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Command:")));
    row->addWidget(m_pCommand, 1);
    row->addWidget(m_pExecute);

    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);

    auto* exitButton = new QPushButton(QStringLiteral("Exit"));
    exitButton->setAutoDefault(false);
    auto* exitRow = new QHBoxLayout;
    exitRow->addStretch();
    exitRow->addWidget(exitButton);

    auto* top = new QVBoxLayout(this);
    top->addLayout(row);
    top->addWidget(rule);
    top->addLayout(exitRow);

    // Once there is something to execute, Execute stays available.
    connect(m_pCommand, &QLineEdit::textEdited, m_pExecute, [this] { m_pExecute->setEnabled(true); });
    connect(m_pExecute, &QPushButton::clicked, this, &CCommandDlg::onExecute);
    connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);
    // A longer stored list keeps only its newest kHistoryMax entries.
    m_history = historyStore().value(kHistoryKey).toStringList();
    while (m_history.size() > kHistoryMax)
        m_history.removeFirst();
    m_historyAt = static_cast<int>(m_history.size());
    m_pCommand->installEventFilter(this);
    m_pCommand->setFocus();
}

bool CCommandDlg::eventFilter(QObject* o, QEvent* e)
{
    if (o == m_pCommand && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // Returning true swallows the key, so the line edit's own Up and Down handling never runs.
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            recall(key == Qt::Key_Up ? -1 : 1);
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void CCommandDlg::recall(int step)
{
    const int size = static_cast<int>(m_history.size());
    // Clamped to 0..size. Example: size 3, index 3, Up gives 2; at index 0, Up stays 0 and nothing
    // changes.
    const int next = std::max(0, std::min(size, m_historyAt + step));
    if (next == m_historyAt)
        return;
    // Leaving the typing line saves its text, so stepping back down to size restores it.
    if (m_historyAt == size)
        m_typing = m_pCommand->text();
    m_historyAt = next;
    m_pCommand->setText(next == size ? m_typing : m_history.at(next));
    // A recalled entry appears without textEdited, so Execute is enabled here.
    if (!m_pCommand->text().isEmpty())
        m_pExecute->setEnabled(true);
}

void CCommandDlg::onExecute()
{
    const QString typed = m_pCommand->text().left(kMaxCommand);
    // Blank commands are not kept and a repeat of the newest entry is not added again, but both
    // are still executed.
    if (!typed.trimmed().isEmpty() && (m_history.isEmpty() || m_history.constLast() != typed)) {
        m_history.append(typed);
        while (m_history.size() > kHistoryMax)
            m_history.removeFirst();
        historyStore().setValue(kHistoryKey, m_history);
    }
    m_historyAt = static_cast<int>(m_history.size());
    m_typing.clear();
    const std::string text = toCp1252(typed);
    // Without a callback the text is dropped, and the field is still emptied.
    if (m_execute)
        m_execute(text);
    m_pCommand->clear();
    m_pCommand->setFocus();
}
