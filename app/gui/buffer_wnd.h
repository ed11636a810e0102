// The output console: a plain-text control that mirrors the core's console
// model. The model holds the content in Windows-1252 with CR LF line ends;
// the control shows each CR LF as a line break and a CR on its own as the
// symbol U+240D, so that every other character maps one to one and the
// control's positions convert to the model's by counting line breaks.
// What the user types or deletes goes back into the model, and so does
// every caret move: the next message is inserted where the caret stands.
#pragma once
#include <QPlainTextEdit>
#include <cstddef>
#include <string_view>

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

    // Model position <-> control position.
    std::size_t toModel(int widgetPos) const;
    int toWidget(std::size_t modelPos) const;

    // The font the console uses: "Courier" 8 pt, or the system's fixed font
    // when no fixed-pitch Courier (or substitute) is installed.
    static QFont consoleFont();

private:
    void onContentsChange(int position, int removed, int added);
    void onCursorPositionChanged();
    void showModel();   // the whole model again, caret included

    quorin::Console& m_model;
    bool m_bMirroring = false;   // true while the model's change is being shown
};
