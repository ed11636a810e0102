// The command-line tool: one subcommand per action, data on stdout,
// messages on stderr. Exit status 0 done, 1 the box or the library failed,
// 2 usage (nothing touched).
#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tvcli {

enum Exit { kDone = 0, kBoxFailed = 1, kUsage = 2 };

// A bad argument: reported with the subcommand's usage line, exit 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The box or the library failed, or a file could not be written: exit 1.
struct BoxError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The arguments after the subcommand's name, taken one by one.
class Args {
public:
    explicit Args(std::vector<std::string> a) : a_(std::move(a)) {}
    bool done() const { return i_ >= a_.size(); }
    const std::string& peek() const { return a_[i_]; }
    std::string next() { return a_[i_++]; }
    // When the next argument is the option name (also "--name=value"),
    // takes it and returns its value; a missing value is a usage error.
    std::optional<std::string> option(const std::string& name);
    // When the next argument is the flag, takes it.
    bool flag(const std::string& name);
    bool next_is_option() const { return !done() && a_[i_].size() > 1 && a_[i_][0] == '-'; }

private:
    std::vector<std::string> a_;
    size_t i_ = 0;
};

// A port argument: "auto" = 0 (search), "378", "3bc", "278" (also with "h"
// or "0x"). Usage error for anything else.
int port_argument(const std::string& text);

int cmd_info(Args& a);
int cmd_setup(Args& a);
int cmd_read(Args& a);
int cmd_out(Args& a);
int cmd_dio(Args& a);
int cmd_sample(Args& a);
int cmd_rate(Args& a);

}  // namespace tvcli
