#include "console.h"

#include <cstdio>
#include <cstring>

#include "file_write.h"
#include "frontend.h"

namespace quorin {

std::string Console::convert(const char* text)
{
    // The control's append buffer: the blank, the converted text and the
    // terminating zero share 1,024 characters.
    constexpr std::size_t room = kAppendBuffer - 2;
    std::string out;
    out.reserve(64);
    out.push_back(' ');
    if (text == nullptr)
        return out;
    std::size_t n = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n') {
            if (n + 2 > room)
                break;   // a CR LF that does not fit whole goes with the rest
            out.push_back('\r');
            out.push_back('\n');
            n += 2;
        } else {
            if (n + 1 > room)
                break;
            out.push_back(*p);
            ++n;
        }
    }
    return out;
}

void Console::append_text(const char* text)
{
    const std::string buf = convert(text);
    if (text_.size() + buf.size() > kTextLimit)
        clear();   // the message that ran into the limit starts the new content
    text_.insert(caret_, buf);
    const std::size_t at = caret_;
    caret_ += buf.size();
    if (fe_ != nullptr)
        fe_->console_inserted(at, buf);
}

void Console::set_caret(std::size_t pos)
{
    caret_ = pos > text_.size() ? text_.size() : pos;
}

void Console::edit(std::size_t pos, std::size_t remove, std::string_view insert)
{
    if (pos > text_.size())
        pos = text_.size();
    if (remove > text_.size() - pos)
        remove = text_.size() - pos;
    text_.erase(pos, remove);
    // the control refuses what does not fit under its limit
    if (insert.size() > kTextLimit - text_.size())
        insert = insert.substr(0, kTextLimit - text_.size());
    text_.insert(pos, insert);
    caret_ = pos + insert.size();
}

void Console::clear()
{
    text_.clear();
    caret_ = 0;
    if (fe_ != nullptr)
        fe_->console_cleared();
}

std::string Console::log_bytes() const
{
    std::string out;
    out.reserve(text_.size() + 64);
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text_.find("\r\n", start);
        const std::size_t len = (end == std::string::npos ? text_.size() : end) - start;
        out.append(text_, start, len < kLogLineMax ? len : kLogLineMax);
        out += "\r\n";
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    return out;
}

bool Console::write_log_file(const std::string& path) const
{
    const std::string bytes = log_bytes();
    return write_file_whole(path, bytes.data(), bytes.size());
}

}  // namespace quorin
