/*
 * Reads terminal lines through libedit's wide-character interface, with emacs bindings, a history
 * of up to 500 lines and Tab completion of menu words. The EditLine reaches Impl through
 * EL_CLIENTDATA: getc_fn takes bytes from LineReader's buffer first, then from fd 0 polled
 * together with the wake pipe, and decodes UTF-8 by hand; prompt_fn hands out Impl::prompt, which
 * read sets before each el_wgets; complete_fn completes the word before the cursor. read turns the
 * edited line back into UTF-8, adds non-blank lines to the history and cuts the result to
 * LineReader::kMaxLine bytes.
 */
#include "line_editor.h"

#include <histedit.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cwchar>

#include "term_frontend.h"

namespace quorin_term {

namespace {

// UTF-8 <-> wide characters by hand: the editor's characters do not depend
// on the locale the host set.
void append_utf8(std::string& out, wchar_t wc)
{
    // Encodes one code point in one to four bytes: U+00E9 gives 0xC3 0xA9, and U+20AC gives 0xE2
    // 0x82 0xAC.
    const auto c = static_cast<uint32_t>(wc);
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Each byte becomes one wide character unchanged, so only ASCII text keeps its meaning.
std::wstring widen_ascii(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

}  // namespace

struct LineEditor::Impl {
    LineReader& input;
    std::vector<std::string> words;
    std::vector<std::string> port_words;
    EditLine* el = nullptr;
    HistoryW* hist = nullptr;
    // Kept here because prompt_fn returns a pointer into it that libedit uses while the line is
    // edited.
    std::wstring prompt;

    Impl(LineReader& in, std::vector<std::string> w, std::vector<std::string> p)
        : input(in), words(std::move(w)), port_words(std::move(p))
    {
    }

    // One byte: what the reader holds first, then the terminal; false at end
    // of input, Ctrl-C or termination.
    bool next_byte(unsigned char* b, bool* eof)
    {
        // Bytes the reader already took from stdin come first, so none are lost between the two
        // readers.
        if (input.take_buffered(b))
            return true;
        for (;;) {
            if (g_terminate || g_interrupted)
                return false;
            pollfd p[2] = {{0, POLLIN, 0}, {wake_fd(), POLLIN, 0}};
            // Without a wake pipe (negative fd) only stdin is polled; the wait has no timeout.
            const int r = ::poll(p, p[1].fd >= 0 ? 2 : 1, -1);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (p[0].revents == 0)
                continue;   // the wake pipe: g_terminate is set
            // One byte per call, so fd 0 gives up no input beyond what libedit asks for.
            const ssize_t n = ::read(0, b, 1);
            if (n == 1)
                return true;
            if (n < 0 && errno == EINTR)
                continue;
            *eof = true;
            return false;
        }
    }

    // Returns 1 with a character, 0 at end of input, and -1 on interrupt, termination or a poll
    // error. The lead byte gives the payload bits and the number of continuation bytes: 0xE2 0x82
    // 0xAC gives 0x2, then 0x82, then 0x20AC. A continuation byte without a lead, or a lead
    // followed by any other byte, yields U+FFFD.
    static int getc_fn(EditLine* el, wchar_t* out)
    {
        void* data = nullptr;
        el_wget(el, EL_CLIENTDATA, &data);
        auto* self = static_cast<Impl*>(data);
        unsigned char b = 0;
        bool eof = false;
        if (!self->next_byte(&b, &eof))
            return eof ? 0 : -1;
        uint32_t c = b;
        int more = 0;
        if (b >= 0xF0 && b < 0xF8) {
            c = b & 0x07;
            more = 3;
        } else if (b >= 0xE0) {
            c = b & 0x0F;
            more = 2;
        } else if (b >= 0xC0) {
            c = b & 0x1F;
            more = 1;
        } else if (b >= 0x80) {
            c = 0xFFFD;   // a stray continuation byte
        }
        for (; more > 0; --more) {
            if (!self->next_byte(&b, &eof))
                return eof ? 0 : -1;
            if ((b & 0xC0) != 0x80) {
                c = 0xFFFD;
                break;
            }
            c = (c << 6) | (b & 0x3F);
        }
        *out = static_cast<wchar_t>(c);
        return 1;
    }

    static wchar_t* prompt_fn(EditLine* el)
    {
        void* data = nullptr;
        el_wget(el, EL_CLIENTDATA, &data);
        return static_cast<Impl*>(data)->prompt.data();
    }

    // Tab: the menu words, and the port after init and setup.
    static unsigned char complete_fn(EditLine* el, int)
    {
        // The word at the cursor is what follows the last space before it. A blank head completes
        // menu words; a head of init or setup, leading spaces ignored, completes port words; any
        // other head completes nothing.
        void* data = nullptr;
        el_wget(el, EL_CLIENTDATA, &data);
        auto* self = static_cast<Impl*>(data);
        const LineInfoW* li = el_wline(el);
        const std::wstring before(li->buffer, li->cursor);
        const auto start = before.find_last_of(L' ');
        const std::wstring prefix = start == std::wstring::npos ? before : before.substr(start + 1);
        const std::wstring head = start == std::wstring::npos ? L"" : before.substr(0, start);
        const std::vector<std::string>* list = nullptr;
        if (head.find_first_not_of(L' ') == std::wstring::npos)
            list = &self->words;
        else if (head.find_first_not_of(L' ') != std::wstring::npos &&
                 (head.substr(head.find_first_not_of(L' ')) == L"init" ||
                  head.substr(head.find_first_not_of(L' ')) == L"setup"))
            list = &self->port_words;
        if (list == nullptr)
            return CC_ERROR;
        std::vector<std::wstring> hits;
        for (const std::string& w : *list) {
            const std::wstring ww = widen_ascii(w);
            if (ww.compare(0, prefix.size(), prefix) == 0)
                hits.push_back(ww);
        }
        if (hits.empty())
            return CC_ERROR;
        // Longest common prefix of the hits: with the words eeprom and exit, prefix e leaves e and
        // the list is shown, while prefix ee gives one hit and inserts "prom ".
        std::wstring common = hits[0];
        for (const std::wstring& h : hits) {
            std::size_t i = 0;
            while (i < common.size() && i < h.size() && common[i] == h[i])
                ++i;
            common.resize(i);
        }
        // Every hit begins with prefix, so common is at least that long.
        std::wstring add = common.substr(prefix.size());
        if (hits.size() == 1)
            add += L' ';
        if (!add.empty()) {
            el_winsertstr(el, add.c_str());
            return CC_REFRESH;
        }
        // several words share the prefix: list them under the line
        std::string shown = "\n";
        for (const std::wstring& h : hits) {
            for (wchar_t c : h)
                append_utf8(shown, c);
            shown += "  ";
        }
        shown += "\n";
        std::fputs(shown.c_str(), stderr);
        return CC_REDISPLAY;
    }
};

// EL_CLIENTDATA is set to the Impl before any callback is installed; the Impl lives behind impl_,
// so its address, which the callbacks use, stays fixed.
LineEditor::LineEditor(LineReader& input, std::vector<std::string> words, std::vector<std::string> port_words)
    : impl_(std::make_unique<Impl>(input, std::move(words), std::move(port_words)))
{
    Impl& m = *impl_;
    m.el = el_init("quorin-term", stdin, stderr, stderr);
    m.hist = history_winit();
    HistEventW ev;
    history_w(m.hist, &ev, H_SETSIZE, 500);
    history_w(m.hist, &ev, H_SETUNIQUE, 1);
    el_wset(m.el, EL_CLIENTDATA, impl_.get());
    el_wset(m.el, EL_EDITOR, L"emacs");
    el_wset(m.el, EL_HIST, history_w, m.hist);
    el_wset(m.el, EL_GETCFN, &Impl::getc_fn);
    el_wset(m.el, EL_PROMPT, &Impl::prompt_fn);
    el_wset(m.el, EL_ADDFN, L"quorin-complete", L"complete a menu word", &Impl::complete_fn);
    el_wset(m.el, EL_BIND, L"^I", L"quorin-complete", nullptr);
}

LineEditor::~LineEditor()
{
    el_end(impl_->el);
    history_wend(impl_->hist);
}

std::optional<std::string> LineEditor::read(const std::string& prompt)
{
    Impl& m = *impl_;
    m.prompt = widen_ascii(prompt);   // the prompts are ASCII
    int count = 0;
    const wchar_t* got = el_wgets(m.el, &count);
    // getc_fn's 0 or -1 ends el_wgets, which shows here as a null result or no characters.
    if (got == nullptr || count <= 0)
        return std::nullopt;
    std::wstring line(got, static_cast<std::size_t>(count));
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r'))
        line.pop_back();
    if (line.find_first_not_of(L' ') != std::wstring::npos) {
        HistEventW ev;
        history_w(m.hist, &ev, H_ENTER, line.c_str());
    }
    std::string out;
    for (wchar_t c : line)
        append_utf8(out, c);
    if (out.size() > LineReader::kMaxLine) {
        // as the reader keeps a line, cut before a whole character
        std::size_t n = LineReader::kMaxLine;
        while (n > 0 && (static_cast<unsigned char>(out[n]) & 0xC0) == 0x80)
            --n;
        out.resize(n);
    }
    return out;
}

}  // namespace quorin_term
