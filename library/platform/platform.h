// The few operating-system services the library uses. Sleeps and ticks are
// not here: they belong to the port backend (port/port.h), so that on the
// simulated box they are virtual.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Seconds since 1970-01-01 00:00 UTC.
uint32_t calendar_time();

enum class BeepKind { Exclamation = 0, Information = 1 };
void host_beep(BeepKind kind);
// Yes/no question to the user: 1 yes, 0 no. Through the host program's hook
// tarvenix_host_question, else the terminal, else TARVENIX_ANSWER, else no.
int host_question(const char* caption, const char* text);
// Error box: the host's tarvenix_host_error_box, else stderr.
void host_error_box(const char* caption, const char* text);
// A cause that the fixed texts do not carry (a system error text, the path
// of a file that failed, a backend or box-file error): one line to the host's
// tarvenix_host_diagnostic, else to stderr prefixed "tarvenix: ". Never
// through the message sink, whose texts stay as they are.
void diagnostic(const char* text);
void diagnosticf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The path of a data file in dir (ending in '/'). An existing file whose
// name differs only in letter case is found; otherwise dir + name. Empty
// (no file can be opened) when dir is empty: a library without a directory
// never reaches a file of the working directory.
std::string data_path(const std::string& dir, const char* name);

// Bitstream files: the data directory first, then these directories in
// order (the installed data directory); each entry ends in '/'. Set at load.
std::vector<std::string>& bitstream_dirs();
// The path of a bitstream file: in data_dir when it is there, else in the
// first of bitstream_dirs() that holds it, else data_path(data_dir, name).
std::string bitstream_path(const std::string& data_dir, const char* name);
// True when a new file can be created in dir: tried with an unnamed file,
// which leaves no name behind even when the process is killed (the kernel's
// access check where the file system has no unnamed files); never guessed
// from the mode bits, which root does not obey.
bool dir_writable(const std::string& dir);

// Writes the file whole or not at all: an unnamed temporary file in the same
// directory (where the file system has them; a named one otherwise),
// flushed to disk, then given a name and renamed over the target. 0 on
// success, else the errno of the failing step. A killed process leaves at
// most a named temporary file from between its last two steps, and the next
// write of the same file removes those whose process is gone. A failure is
// told with the path as a diagnostic.
int write_file_atomic(const std::string& path, const std::string& content);

// The same in two steps, for a caller that must know a file can be written
// before it changes anything else (the box's EEPROM): prepare() writes the
// content beside the target and flushes it, commit() puts it in place. A
// file not committed is abandoned without a trace when the object goes.
// Both return 0 or the errno of the failing step, told once as a diagnostic
// with the path.
class PreparedFile {
public:
    PreparedFile() = default;
    ~PreparedFile();
    PreparedFile(const PreparedFile&) = delete;
    PreparedFile& operator=(const PreparedFile&) = delete;
    int prepare(const std::string& path, const std::string& content);
    int commit();
    void abandon();

private:
    int fail(int err);
    std::string path_;
    std::string tmp_;   // the named temporary, once there is one
    int fd_ = -1;
};
// Copies a file, replacing the target (also atomically). 0 or errno (told
// with the path as a diagnostic).
int copy_file(const std::string& from, const std::string& to);
// Tells a failed read of path with the system's reason; a file that does not
// exist is not told when that is a normal case for the caller.
void diagnose_read_failure(const std::string& path, int err, bool missing_is_normal);
// The system's text for an error number.
std::string error_text(int err);
