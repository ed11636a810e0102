// Files written whole or not at all: the data goes to a temporary file in
// the target's directory and is renamed over the target only when complete.
// A crash or an error leaves the old file (or none), never part of one.
// Quorin's log and sampling files and the command-line tool's files are all
// written this way.
#pragma once
#include <string>
#include <string_view>

namespace tvfmt {

class WholeFile {
public:
    WholeFile() = default;
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;
    ~WholeFile();   // an uncommitted file is removed

    // Creates the temporary file beside path. A symbolic link is written
    // through (its target gets the data, the link stays). An existing file
    // that may not be written (read-only, a directory, no regular file) is
    // refused; a replaced file keeps its permission bits.
    bool open(const std::string& path);
    // Appends bytes (handed to the system at once, so a reader of the
    // temporary file sees every complete write).
    bool write(std::string_view bytes);
    // Flushes to the disk and renames over the target.
    bool commit();
    void discard();

    // The path as given, and the system's reason of the last failure.
    const std::string& path() const { return path_; }
    const std::string& temp_path() const { return temp_; }
    const std::string& error() const { return error_; }
    // The errno of the last failure (0 after none).
    int error_number() const { return errno_; }

private:
    bool fail(const std::string& what, int err);

    std::string path_;
    std::string target_;
    std::string temp_;
    std::string error_;
    int fd_ = -1;
    unsigned mode_ = 0;
    int errno_ = 0;
};

// The file that `path` names after following symbolic links, also a link
// whose target does not exist yet; `path` itself when it is no link.
std::string resolve_links(const std::string& path);

// open, write, commit in one: false with the reason in *error.
bool write_whole_file(const std::string& path, std::string_view bytes, std::string* error);

}  // namespace tvfmt
