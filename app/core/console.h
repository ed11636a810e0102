// The output console's content: AppendText's rules, the caret, the text limit
// and the log file. The front end only mirrors what this model reports.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorin {

class Frontend;

class Console {
public:
    static constexpr std::size_t kTextLimit = 16384;   // characters the control holds
    static constexpr std::size_t kAppendBuffer = 1024; // blank + converted text + zero
    static constexpr std::size_t kLogLineMax = 255;    // characters per line in the log

    explicit Console(Frontend* fe = nullptr) : fe_(fe) {}

    // A blank, then `text` with every LF turned into CR LF (CRs kept), cut so
    // that blank, text and a terminating zero fit in 1,024 characters (a CR LF
    // that does not fit whole is dropped with the rest), inserted at the caret.
    // When the insertion would pass the text limit, the console is emptied
    // first and the message starts the new content.
    void append_text(const char* text);

    // What append_text inserts for `text` (the blank and the conversion).
    static std::string convert(const char* text);

    const std::string& text() const { return text_; }
    std::size_t caret() const { return caret_; }
    // The user moved the caret (clamped to the content).
    void set_caret(std::size_t pos);
    // The user edited the content: `remove` characters at `pos` replaced by
    // `insert`; the caret ends behind the inserted text.
    void edit(std::size_t pos, std::size_t remove, std::string_view insert);
    void clear();

    // The lines as the control counts them: separated by CR LF; the part
    // behind the last CR LF is the last line (empty when the text ends in one).
    // Each is cut to 255 characters and written with CR LF to `path`, through a
    // temporary file renamed into place. Returns false (and leaves any old
    // file as it was) when it cannot be written.
    bool write_log_file(const std::string& path = "Quorin.log") const;
    // The bytes write_log_file writes.
    std::string log_bytes() const;

private:
    Frontend* fe_;
    std::string text_;
    std::size_t caret_ = 0;
};

}  // namespace quorin
