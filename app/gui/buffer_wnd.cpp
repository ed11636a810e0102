#include "buffer_wnd.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMetaObject>
#include <QRawFont>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>

#include "console.h"
#include "cp1252.h"

namespace {
constexpr char16_t kLoneCr = 0x240D;   // SYMBOL FOR CARRIAGE RETURN

// Model bytes -> control text: CR LF becomes a line break, a lone CR stays
// visible as one symbol.
QString toDisplay(std::string_view s)
{
    QString out = fromCp1252(s.data(), static_cast<qsizetype>(s.size()));
    QString res;
    res.reserve(out.size());
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c == u'\r') {
            if (i + 1 < out.size() && out.at(i + 1) == u'\n') {
                res.append(u'\n');
                ++i;
            } else {
                res.append(QChar(kLoneCr));
            }
        } else {
            res.append(c);
        }
    }
    return res;
}

// Control text -> model bytes: each line break is CR LF.
std::string toModelText(const QString& s)
{
    QString t;
    t.reserve(s.size() + 16);
    for (QChar c : s) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == u'\n')
            t.append(u"\r\n");
        else if (c == QChar(kLoneCr))
            t.append(u'\r');
        else
            t.append(c);
    }
    return toCp1252(t);
}
}  // namespace

namespace {
// A face drawn from PostScript outlines (Type 1 or CFF): what fontconfig
// hands out for "Courier" on many desktops is such a face, thin strokes
// meant for print that turn into a faint, broken line on a screen at 8 pt.
// TrueType faces carry a "glyf" table; the others do not.
bool postScriptOutlines(const QFont& f)
{
    const QRawFont raw = QRawFont::fromFont(f);
    return !raw.isValid() || raw.fontTable("glyf").isEmpty();
}
}  // namespace

QFont CBufferWnd::consoleFont()
{
    QFont f(QStringLiteral("Courier"));
    f.setPointSize(8);
    f.setWeight(QFont::Normal);
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    if (!QFontInfo(f).fixedPitch() || postScriptOutlines(f)) {
        // the desktop's fixed-pitch font, at the same size
        f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPointSize(8);
    }
    return f;
}

CBufferWnd::CBufferWnd(quorin::Console& model, QWidget* parent)
    : QPlainTextEdit(parent), m_model(model)
{
    setFont(consoleFont());
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // Tab stops every eight characters, as in the log read with any viewer.
    setTabStopDistance(QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' ')) * 8);
    // The document keeps no undo history: messages are no steps to take
    // back, and the user's edits are taken back through the model (undoEdit).
    document()->setUndoRedoEnabled(false);
    // Every message scrolls the caret into view. On an opaque viewport Qt
    // scrolls by moving the window's picture at once, for each message; a
    // burst of library lines then spends most of its time copying pixels.
    // Painted through from the control instead, a scroll only marks the view
    // for the next repaint, which shows all messages that came before it.
    viewport()->setAutoFillBackground(false);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setPlainText(toDisplay(m_model.text()));
    connect(document(), &QTextDocument::contentsChange, this, &CBufferWnd::onContentsChange);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &CBufferWnd::onCursorPositionChanged);
}

std::size_t CBufferWnd::toModel(int widgetPos) const
{
    const QTextBlock b = document()->findBlock(widgetPos);
    const int breaks = b.isValid() ? b.blockNumber() : document()->blockCount() - 1;
    return static_cast<std::size_t>(widgetPos) + static_cast<std::size_t>(breaks);
}

int CBufferWnd::toWidget(std::size_t modelPos) const
{
    const std::string& t = m_model.text();
    const std::size_t end = std::min(modelPos, t.size());
    std::size_t breaks = 0;
    for (std::size_t i = 1; i < end; ++i)
        if (t[i] == '\n' && t[i - 1] == '\r')
            ++breaks;
    return static_cast<int>(end - breaks);
}

void CBufferWnd::inserted(std::size_t pos, std::string_view cp1252)
{
    // The user's edits behind the message have moved. Text the user deleted
    // where the message goes comes back in front of it.
    for (Edit& e : m_undo)
        if (e.pos > pos || (e.pos == pos && !e.inserted.empty()))
            e.pos += cp1252.size();
    if (pos + cp1252.size() == m_model.text().size()) {
        // At the end (the usual case): shown with the others of this turn.
        m_pending.append(cp1252);
        if (!m_bFlushPosted) {
            m_bFlushPosted = true;
            QMetaObject::invokeMethod(this, &CBufferWnd::flushPending, Qt::QueuedConnection);
        }
        return;
    }
    const bool reload = m_bReload;
    flushPending();   // what waits lies behind this insertion in the model
    if (reload)
        return;       // the reload showed this one too
    m_bMirroring = true;
    QTextCursor c = textCursor();
    c.clearSelection();
    c.setPosition(toWidget(pos));
    c.insertText(toDisplay(cp1252));
    setTextCursor(c);
    ensureCursorVisible();
    m_bMirroring = false;
}

void CBufferWnd::cleared()
{
    m_pending.clear();
    m_undo.clear();
    m_bReload = true;
    if (!m_bFlushPosted) {
        m_bFlushPosted = true;
        QMetaObject::invokeMethod(this, &CBufferWnd::flushPending, Qt::QueuedConnection);
    }
}

void CBufferWnd::flushPending()
{
    if (!m_bFlushPosted)
        return;
    m_bFlushPosted = false;
    m_bMirroring = true;
    if (m_bReload) {
        m_bReload = false;
        m_pending.clear();
        setPlainText(toDisplay(m_model.text()));
        QTextCursor c = textCursor();
        c.setPosition(toWidget(m_model.caret()));
        setTextCursor(c);
    } else if (!m_pending.empty()) {
        QTextCursor c = textCursor();
        c.clearSelection();
        c.movePosition(QTextCursor::End);
        c.insertText(toDisplay(m_pending));
        m_pending.clear();
        setTextCursor(c);
    }
    ensureCursorVisible();
    m_bMirroring = false;
}

bool CBufferWnd::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
        flushPending();
        break;
    default:
        break;
    }
    return QPlainTextEdit::event(e);
}

bool CBufferWnd::viewportEvent(QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::Drop:
        flushPending();
        break;
    default:
        break;
    }
    return QPlainTextEdit::viewportEvent(e);
}

void CBufferWnd::keyPressEvent(QKeyEvent* e)
{
    if (e->matches(QKeySequence::Undo)) {
        undoEdit();
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void CBufferWnd::recordEdit(std::size_t pos, std::string removed, std::string inserted)
{
    constexpr std::size_t kMaxUndo = 200;
    if (!m_undo.empty()) {
        Edit& last = m_undo.back();
        // Typing and deleting character by character are one step each.
        if (removed.empty() && last.removed.empty() && pos == last.pos + last.inserted.size()) {
            last.inserted += inserted;
            return;
        }
        if (inserted.empty() && last.inserted.empty() && pos + removed.size() == last.pos) {
            last.pos = pos;
            last.removed = removed + last.removed;
            return;
        }
    }
    if (m_undo.size() == kMaxUndo)
        m_undo.erase(m_undo.begin());
    m_undo.push_back(Edit{pos, std::move(removed), std::move(inserted)});
}

bool CBufferWnd::undoEdit()
{
    flushPending();
    if (m_undo.empty())
        return false;
    const Edit e = m_undo.back();
    m_undo.pop_back();
    // A message that went into the middle of the edit leaves nothing sure
    // to take back.
    const std::string& t = m_model.text();
    if (e.pos + e.inserted.size() > t.size() || t.compare(e.pos, e.inserted.size(), e.inserted) != 0) {
        m_undo.clear();
        return false;
    }
    QTextCursor c(document());
    c.setPosition(toWidget(e.pos));
    c.setPosition(toWidget(e.pos + e.inserted.size()), QTextCursor::KeepAnchor);
    m_bUndoing = true;
    c.insertText(toDisplay(e.removed));   // reaches the model as an edit
    m_bUndoing = false;
    setTextCursor(c);
    return true;
}

void CBufferWnd::onContentsChange(int position, int /*removed*/, int added)
{
    if (m_bMirroring)
        return;
    QTextDocument* doc = document();
    const int docLen = doc->characterCount() - 1;   // without the final block end
    const int end = std::min(position + added, docLen);
    // The text behind the change is the same before and after it; its model
    // length tells how much of the model the change replaced.
    const QTextBlock endBlock = doc->findBlock(end);
    const int breaksBehind = doc->blockCount() - 1 - (endBlock.isValid() ? endBlock.blockNumber() : doc->blockCount() - 1);
    const std::size_t tailModel = static_cast<std::size_t>(docLen - end + breaksBehind);
    const std::size_t start = toModel(position);
    const std::size_t total = m_model.text().size();
    const std::size_t remove = total >= start + tailModel ? total - start - tailModel : 0;
    QTextCursor c(doc);
    c.setPosition(position);
    c.setPosition(end, QTextCursor::KeepAnchor);
    const std::string inserted = toModelText(c.selectedText());
    std::string removedText = m_model.text().substr(std::min(start, total), remove);
    m_model.edit(start, remove, inserted);
    if (!m_bUndoing && (remove > 0 || !inserted.empty()))
        recordEdit(start, std::move(removedText), inserted);
    if (m_model.text().size() != start + inserted.size() + tailModel) {
        m_undo.clear();
        // The model keeps to its 16,384 characters and cut what was pasted:
        // show what it holds, once the document has finished this change.
        QTimer::singleShot(0, this, &CBufferWnd::showModel);
    }
    m_model.set_caret(toModel(textCursor().position()));
}

void CBufferWnd::showModel()
{
    m_bMirroring = true;
    setPlainText(toDisplay(m_model.text()));
    QTextCursor c = textCursor();
    c.setPosition(toWidget(m_model.caret()));
    setTextCursor(c);
    m_bMirroring = false;
}

void CBufferWnd::onCursorPositionChanged()
{
    if (!m_bMirroring)
        m_model.set_caret(toModel(textCursor().position()));
}
