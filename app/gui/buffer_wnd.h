// The output console: a plain-text control that mirrors the core's console
// model. The model holds the content in Windows-1252 with CR LF line ends;
// the control shows each CR LF as a line break and a CR on its own as the
// symbol U+240D, so that every other character maps one to one and the
// control's positions convert to the model's by counting line breaks.
// What the user types or deletes goes back into the model, and so does
// every caret move: the next message is inserted where the caret stands.
//
// Messages appended at the end are shown once per event-loop turn, all
// together: laid out line by line, a burst of library lines spent most of
// its time in the text layout. Before any input reaches the control the
// waiting text is shown, so positions always agree with the model.
#pragma once
#include <QPlainTextEdit>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorin {
class Console;
}

class CBufferWnd : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CBufferWnd(quorin::Console& model, QWidget* parent = nullptr);

    // The model reported an insertion at model position `pos`: show it there,
    // put the caret behind it and scroll the caret into view.
    void inserted(std::size_t pos, std::string_view cp1252);
    // The model was emptied (text limit reached).
    void cleared();
    // Shows what is waiting at once (otherwise at the next event-loop turn).
    void flushPending();
    bool hasPending() const { return m_bFlushPosted; }

    // Ctrl+Z: takes back the user's last edit, through the model (the log
    // gets the result). Messages are no edits and are never taken back.
    bool undoEdit();
    bool canUndoEdit() const { return !m_undo.empty(); }

    // Model position <-> control position.
    std::size_t toModel(int widgetPos) const;
    int toWidget(std::size_t modelPos) const;

    // The font the console uses: "Courier" 8 pt, or the desktop's fixed-pitch
    // font at 8 pt when no fixed-pitch Courier (or substitute) is installed or
    // it is drawn from PostScript outlines.
    static QFont consoleFont();

protected:
    bool event(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    // One edit of the user, in model positions and bytes.
    struct Edit {
        std::size_t pos;
        std::string removed;
        std::string inserted;
    };
    void recordEdit(std::size_t pos, std::string removed, std::string inserted);
    void onContentsChange(int position, int removed, int added);
    void onCursorPositionChanged();
    void showModel();   // the whole model again, caret included

    quorin::Console& m_model;
    bool m_bMirroring = false;   // true while the model's change is being shown
    bool m_bUndoing = false;     // an undo's own edit is not recorded
    std::string m_pending;       // appended to the model, not shown yet
    bool m_bReload = false;      // the model was emptied since the last flush
    bool m_bFlushPosted = false;
    std::vector<Edit> m_undo;
};
