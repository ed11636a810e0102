/*
 * Runs the program's front end on a terminal or a script. The signal handlers set flags. For
 * SIGTERM and SIGHUP they also write a byte to a non-blocking pipe, so a poll waiting on stdin
 * wakes at once. LineReader keeps one buffer of bytes read from stdin, which the command reader,
 * the line editor and the cancel check all draw on. TermFrontend writes console text to stdout as
 * UTF-8 and questions and boxes to stderr, turns dialogs into prompts, and keeps settings in
 * QSettings. Between progress_show and progress_hide the terminal is in non-canonical, no-echo
 * mode, so check_cancel can see a single key.
 */
#include "term_frontend.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QFile>
#include <QSettings>
#include <QString>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "code_page.h"
#include "setup_commands.h"

namespace quorin_term {

// Set by SIGINT and by the SIGTERM/SIGHUP handler; progress_show clears it, and so does
// check_cancel once it has reported it.
volatile sig_atomic_t g_interrupted = 0;
volatile sig_atomic_t g_terminate = 0;

namespace {
// Stays -1 if pipe2 fails; LineReader then polls stdin alone, and the terminate handler writes
// nothing.
int g_wake_fd = -1;          // read end of the wake pipe
int g_wake_write_fd = -1;

// Only sets the flag: the handlers are installed without SA_RESTART, so a blocked poll or read
// returns EINTR and LineReader::next gives up with nullopt.
void on_sigint(int)
{
    g_interrupted = 1;
}

void on_terminate(int)
{
    // write may change errno, and the interrupted code may be about to read errno, so the handler
    // restores it.
    const int saved = errno;
    g_terminate = 1;
    g_interrupted = 1;   // a running command stops at its next check
    if (g_wake_write_fd >= 0)
        (void)!::write(g_wake_write_fd, "t", 1);
    errno = saved;
}
}  // namespace

int wake_fd()
{
    return g_wake_fd;
}

void install_signal_handlers()
{
    int fds[2];
    // O_NONBLOCK keeps the handler's write from blocking; O_CLOEXEC keeps both ends out of
    // programs started with exec.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        g_wake_fd = fds[0];
        g_wake_write_fd = fds[1];
    }
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;   // no restart: a blocking read returns so that the prompt can end
    sa.sa_handler = on_sigint;
    sigaction(SIGINT, &sa, nullptr);
    sa.sa_handler = on_terminate;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

namespace {

// Retries after EINTR and stops silently on any other error or on a zero-byte write, so the text
// may be written only in part.
void write_all(int fd, const std::string& s)
{
    std::size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// Only these exact words count; an answer such as "yep" is neither yes nor no, and ask_yes_no asks
// again.
bool is_yes(const std::string& a)
{
    return a == "y" || a == "Y" || a == "yes" || a == "Yes" || a == "YES" || a == "j" || a == "J";
}
bool is_no(const std::string& a)
{
    return a == "n" || a == "N" || a == "no" || a == "No" || a == "NO";
}

}  // namespace

// --- input -----------------------------------------------------------------

std::optional<std::string> LineReader::next()
{
    // Consumes buffered bytes up to a '\n', then polls and reads more. Example: a 1500-byte line
    // in one chunk gives take 1500 and room 1024, so 1024 bytes are kept and dropping_ skips the
    // rest, across later chunks too, until its '\n'.
    for (;;) {
        if (g_terminate)
            return std::nullopt;
        while (raw_pos_ < raw_.size()) {
            const char* b = raw_.data() + raw_pos_;
            const std::size_t avail = raw_.size() - raw_pos_;
            const auto* nl = static_cast<const char*>(std::memchr(b, '\n', avail));
            const std::size_t take = nl != nullptr ? static_cast<std::size_t>(nl - b) : avail;
            // Marks a started line, so that an unterminated last line is still returned at end of
            // input; empty lines return through the '\n' branch instead.
            if (take > 0)
                partial_ = true;
            if (!dropping_) {
                const std::size_t room = kMaxLine - line_.size();
                line_.append(b, take < room ? take : room);
                dropping_ = take > room;
            }
            raw_pos_ += take;
            if (nl != nullptr) {
                ++raw_pos_;
                std::string line;
                line.swap(line_);
                partial_ = false;
                dropping_ = false;
                // One trailing CR is removed, so CRLF input gives the same lines as LF input.
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return line;
            }
        }
        // Everything buffered has been consumed, so the buffer is reset before the next read
        // refills it.
        raw_.clear();
        raw_pos_ = 0;
        if (eof_) {
            // A last line without '\n' is returned once, with no CR stripping; partial_ is then
            // false, so the following call gives nullopt.
            if (!partial_)
                return std::nullopt;
            std::string line;
            line.swap(line_);
            partial_ = false;
            dropping_ = false;
            return line;
        }
        // wait for input or the wake pipe (SIGTERM, SIGHUP)
        pollfd p[2] = {{0, POLLIN, 0}, {g_wake_fd, POLLIN, 0}};
        // Waits with no timeout; the wake pipe is watched only if it was created.
        const int r = ::poll(p, g_wake_fd >= 0 ? 2 : 1, -1);
        // Only SIGINT or a terminate signal ends the wait; an EINTR from any other signal just
        // polls again.
        if (r < 0 && errno == EINTR) {
            if (g_interrupted || g_terminate)
                return std::nullopt;
            continue;
        }
        // The wake byte is left unread; it ends the wait only when g_terminate is set.
        if (g_wake_fd >= 0 && (p[1].revents & POLLIN) != 0 && g_terminate)
            return std::nullopt;
        char chunk[4096];
        const ssize_t n = ::read(0, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            if (g_interrupted || g_terminate)
                return std::nullopt;
            continue;
        }
        // An error and end of input are treated alike: both set eof_.
        if (n <= 0)
            eof_ = true;
        else
            raw_.assign(chunk, static_cast<std::size_t>(n));
    }
}

// Hands out bytes that next() has not consumed, one at a time; text already moved into line_ is
// not included.
bool LineReader::take_buffered(unsigned char* b)
{
    if (raw_pos_ >= raw_.size())
        return false;
    *b = static_cast<unsigned char>(raw_[raw_pos_++]);
    return true;
}

// A held partial line counts as pending even when raw_ is empty. POLLHUP counts too, so a closed
// stdin shows as pending and the following read returns 0. A timeout of 0 makes this a check that
// does not wait.
bool LineReader::pending(int timeout_ms)
{
    if (raw_pos_ < raw_.size() || partial_)
        return true;
    if (eof_)
        return false;
    pollfd p{0, POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) > 0 && (p.revents & (POLLIN | POLLHUP)) != 0;
}

// Drops the buffers and any partial line, then reads and discards while input is waiting. A read
// of 0 sets eof_; a failed read stops the loop without setting eof_.
void LineReader::drain()
{
    raw_.clear();
    raw_pos_ = 0;
    line_.clear();
    partial_ = false;
    dropping_ = false;
    while (!eof_ && pending(0)) {
        char chunk[256];
        const ssize_t n = ::read(0, chunk, sizeof chunk);
        if (n <= 0) {
            eof_ = n == 0;
            break;
        }
    }
}

// --- the front end -----------------------------------------------------------

TermFrontend::TermFrontend()
    : interactive_(isatty(0) != 0),
      settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Orvelcom", "Quorin"))
{
}

// The editor is made on the first terminal call, with the command words and port words for
// completion. It reads through in_, so bytes typed ahead are not lost. In a script the prompt is
// not written.
std::optional<std::string> TermFrontend::read_command(const std::string& prompt)
{
    if (!interactive_)
        return in_.next();
    if (!editor_)
        editor_ = std::make_unique<LineEditor>(
            in_,
            std::vector<std::string>{"autosetup", "setup", "init", "eeprom", "command", "loop", "about", "help",
                                     "exit", "quit"},
            std::vector<std::string>{"auto", "3bc", "378", "278"});
    return editor_->read(prompt);
}

// Restores the terminal mode in case a command was still running, then flushes the settings.
TermFrontend::~TermFrontend()
{
    progress_hide();
    settings_->sync();
}

// Drops the CR of each CRLF pair and keeps a lone CR; for example "a\r\nb" becomes "a\nb". The
// position is ignored.
void TermFrontend::console_inserted(std::size_t, std::string_view text)
{
    // The terminal's caret never moves, so every insertion is at the end.
    std::string s;
    s.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        s.push_back(text[i]);
    }
    write_all(1, quorin::cp1252_to_utf8(s));
}

void TermFrontend::console_cleared()
{
    say("[console full: emptied]\n");
}

void TermFrontend::say(const std::string& text)
{
    write_all(2, quorin::cp1252_to_utf8(text));
}

// Once g_terminate is set, returns nullopt without writing the question. The UTF-8 answer is
// converted to Windows-1252 for the caller.
std::optional<std::string> TermFrontend::prompt(const std::string& text)
{
    if (g_terminate)
        return std::nullopt;   // closing on a signal: no questions
    say(text);
    auto line = in_.next();
    if (!line) {
        say("\n");
        return std::nullopt;
    }
    if (!interactive_)
        say(*line + "\n");   // a script's answer shows where it was asked
    return quorin::utf8_to_cp1252(*line);
}

bool TermFrontend::ask_yes_no(const std::string& text)
{
    for (;;) {
        const auto a = prompt("[" + std::string(quorin::kCaption) + "] " + text + " [y/n] ");
        // End of input or a signal counts as "no".
        if (!a || is_no(*a))
            return false;
        if (is_yes(*a))
            return true;
        say("Please answer y or n.\n");
    }
}

void TermFrontend::message_box(const std::string& text)
{
    say("[" + std::string(quorin::kCaption) + "] " + text + "\n");
}

void TermFrontend::beep()
{
    if (interactive_)
        write_all(2, "\a");
}

// Asks again until a valid voltage is given; an empty answer or end of input cancels.
std::optional<float> TermFrontend::ask_voltage()
{
    for (;;) {
        const auto a = prompt("Set reference voltage to (4.4 V - 4.8 V, empty: cancel): ");
        if (!a || a->empty())
            return std::nullopt;
        float v = 0.0f;
        switch (quorin::validate_ref_voltage(*a, &v)) {
        case quorin::RefCheck::Valid: return v;
        case quorin::RefCheck::OutOfRange: message_box(quorin::kRefRangeMessage); break;
        case quorin::RefCheck::NotANumber: message_box(quorin::kPleaseEnterNumber); break;
        }
    }
}

// The port word is lowercased and a "0x" prefix removed, so "0x3BC" becomes "3bc" and choice 1.
// Empty arguments give "" and are refused. Without a second argument, ref_voltage and set_ref stay
// as proposed.
std::optional<quorin::SetupDialogData> TermFrontend::setup_from_args(const quorin::SetupDialogData& proposed)
{
    quorin::SetupDialogData d = proposed;
    std::string port = setup_args_.empty() ? "" : setup_args_[0];
    for (auto& c : port)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (port.rfind("0x", 0) == 0)
        port.erase(0, 2);
    if (port == "378")
        d.port_choice = 0;
    else if (port == "3bc")
        d.port_choice = 1;
    else if (port == "278")
        d.port_choice = 2;
    else if (port == "auto")
        d.port_choice = 3;
    else {
        message_box("setup: the port is 378, 3bc, 278 or auto");
        return std::nullopt;
    }
    if (setup_args_.size() >= 2) {
        float v = 0.0f;
        switch (quorin::validate_ref_voltage(setup_args_[1], &v)) {
        case quorin::RefCheck::Valid:
            d.ref_voltage = v;
            d.set_ref = true;
            break;
        case quorin::RefCheck::OutOfRange:
        case quorin::RefCheck::NotANumber: {
            message_box(quorin::validate_ref_voltage(setup_args_[1], nullptr) == quorin::RefCheck::OutOfRange
                            ? quorin::kRefRangeMessage
                            : quorin::kPleaseEnterNumber);
            const auto again = ask_voltage();   // the dialog stays open
            if (!again)
                return std::nullopt;
            d.ref_voltage = *again;
            d.set_ref = true;
            break;
        }
        }
    }
    return d;
}

std::optional<quorin::SetupDialogData> TermFrontend::run_setup_dialog(const quorin::SetupDialogData& proposed)
{
    // Arguments from the `setup` word are used for one dialog only, then cleared.
    if (!setup_args_.empty()) {
        auto d = setup_from_args(proposed);
        setup_args_.clear();
        return d;
    }
    static const char* const names[4] = {"378", "3bc", "278", "auto"};
    // A proposed choice outside 0..3 shows "auto" as the default.
    const int cur = proposed.port_choice >= 0 && proposed.port_choice <= 3 ? proposed.port_choice : 3;
    say("Choose parameters for device setup\n");
    const auto port = prompt(std::string("device iolpt address (378, 3bc, 278, auto) [") + names[cur] + "]: ");
    if (!port)
        return std::nullopt;
    // The typed answers are packed as arguments, so they go through the same parsing and checks as
    // `setup 378 4.6`. An empty voltage answer adds no argument and leaves the reference as
    // proposed.
    setup_args_ = {port->empty() ? names[cur] : *port};
    const auto ref = prompt("Set reference voltage to (V, empty: not set) [" +
                            quorin::format_ref_voltage(proposed.ref_voltage) + "]: ");
    if (!ref)
        return std::nullopt;
    if (!ref->empty())
        setup_args_.push_back(*ref);
    auto d = setup_from_args(proposed);
    setup_args_.clear();
    return d;
}

std::optional<std::string> TermFrontend::run_copy_dialog(const std::string& proposed_path)
{
    if (!ask_yes_no("Copy parameter file 'Tarvenix.PAR' and *.LCB files to DIAdem directory ?"))
        return std::nullopt;
    for (;;) {
        const auto a = prompt("DIAdem-directory : [" + proposed_path + "] ");
        if (!a)
            return std::nullopt;
        // An empty answer takes the proposed path; a refused path shows the refusal and asks
        // again.
        const std::string path = a->empty() ? proposed_path : *a;
        const char* refusal = quorin::copy_path_refusal(path);
        if (refusal == nullptr)
            return path;
        message_box(refusal);
    }
}

void TermFrontend::progress_show()
{
    // Reset even in a script, so the script's cancel count and any earlier SIGINT start fresh for
    // each command.
    checks_ = 0;
    g_interrupted = 0;
    // The raw_ check keeps a second call from saving the raw mode over the original settings.
    if (!interactive_ || raw_)
        return;
    // a key stops the command: no line editing, no echo while it runs
    if (tcgetattr(0, &saved_) == 0) {
        termios raw = saved_;
        raw.c_lflag &= ~(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        raw_ = tcsetattr(0, TCSANOW, &raw) == 0;
    }
}

void TermFrontend::progress_step() {}

// Checked in order: terminate, then SIGINT (cleared once reported), then in a script the count.
// With cancel_at_ 10, checks 1 to 9 return false and check 10 and later return true; 0 never
// cancels. On a terminal any waiting key cancels and is drained.
bool TermFrontend::check_cancel()
{
    ++checks_;
    if (g_terminate)
        return true;
    if (g_interrupted) {
        g_interrupted = 0;
        return true;
    }
    if (!interactive_)
        return cancel_at_ != 0 && checks_ >= cancel_at_;
    if (in_.pending(0)) {
        in_.drain();
        return true;
    }
    return false;
}

void TermFrontend::progress_hide()
{
    // Restores only if progress_show changed the mode, so it is harmless to call twice or without
    // show.
    if (raw_) {
        tcsetattr(0, TCSANOW, &saved_);
        raw_ = false;
    }
}

std::optional<std::string> TermFrontend::setting_text(const std::string& section, const std::string& key)
{
    // Keys are "section/key"; a missing key gives nullopt rather than an empty text.
    const QString k = QString::fromLatin1(section) + "/" + QString::fromLatin1(key);
    if (!settings_->contains(k))
        return std::nullopt;
    // text settings are file paths ("DestPath"): the file system's encoding,
    // as the window program keeps them in the shared file
    return QFile::encodeName(settings_->value(k).toString()).toStdString();
}

void TermFrontend::set_setting_text(const std::string& section, const std::string& key, const std::string& value)
{
    settings_->setValue(QString::fromLatin1(section) + "/" + QString::fromLatin1(key),
                       QFile::decodeName(QByteArray::fromStdString(value)));
    // Text settings are flushed at once; set_setting_int relies on the destructor's sync.
    settings_->sync();
}

std::optional<int32_t> TermFrontend::setting_int(const std::string& section, const std::string& key)
{
    const QString k = QString::fromLatin1(section) + "/" + QString::fromLatin1(key);
    if (!settings_->contains(k))
        return std::nullopt;
    bool ok = false;
    const int v = settings_->value(k).toInt(&ok);
    // A stored value that does not convert to an int gives nullopt, not 0.
    return ok ? std::optional<int32_t>(v) : std::nullopt;
}

void TermFrontend::set_setting_int(const std::string& section, const std::string& key, int32_t value)
{
    settings_->setValue(QString::fromLatin1(section) + "/" + QString::fromLatin1(key), value);
}

}  // namespace quorin_term
