// The few operating-system services the library uses. Sleeps and ticks are
// not here: they belong to the port backend (link/port.h), so that on the
// simulated box they are virtual.
#pragma once
#include <cstdint>
#include <string>

// Seconds since 1970-01-01 00:00 UTC.
uint32_t calendar_time();

enum class BeepKind { Exclamation = 0, Information = 1 };
void host_beep(BeepKind kind);
// Yes/no question to the user: 1 yes, 0 no. Through the host program's hook
// tarvenix_host_question, else the terminal, else TARVENIX_ANSWER, else no.
int host_question(const char* caption, const char* text);
// Error box: the host's tarvenix_host_error_box, else stderr.
void host_error_box(const char* caption, const char* text);

// Causes that the fixed texts do not carry (a file's path and the system's
// reason, a refused directory): one line to the host program's
// tarvenix_host_diagnostic hook when it has one, else to stderr. The texts
// through the sink stay as they are.
void diagnostic(const char* text);
void diagnosticf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The path of a data file in dir (ending in '/'). An existing file whose
// name differs only in letter case is found; otherwise dir + name. Empty
// (no file can be opened) when dir is empty: a library without a directory
// never reaches a file of the working directory.
std::string data_path(const std::string& dir, const char* name);

// Writes the file whole or not at all: an unnamed temporary file in the same
// directory (where the file system has them; a named one otherwise),
// flushed to disk, then given a name and renamed over the target. 0 on
// success, else the errno of the failing step. A killed process leaves at
// most a named temporary file from between its last two steps, and the next
// write of the same file removes those whose process is gone.
int write_file_atomic(const std::string& path, const std::string& content);
// Copies a file, replacing the target (also atomically). 0 or errno.
int copy_file(const std::string& from, const std::string& to);
// The system's text for an error number.
std::string error_text(int err);
