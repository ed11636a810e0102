// Line editing, history and completion of the menu words for quorin-term's
// prompts on a terminal (libedit). Only used when stdin is a terminal: from
// a pipe the program reads its lines as before.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorin_term {

class LineReader;

class LineEditor {
public:
    // words: what the first word of a line completes to; args: the words
    // that complete a second word after `init` and `setup`.
    LineEditor(LineReader& input, std::vector<std::string> words, std::vector<std::string> port_words);
    ~LineEditor();
    LineEditor(const LineEditor&) = delete;
    LineEditor& operator=(const LineEditor&) = delete;

    // One line, edited after `prompt` (UTF-8, without line end); nullopt at
    // end of input, Ctrl-C or termination, as LineReader::next.
    std::optional<std::string> read(const std::string& prompt);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorin_term
