// A front end whose answers are scripted and whose calls are recorded.
#pragma once
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "frontend.h"

namespace apptest {

// Implements quorin::Frontend for tests: each call from the core is either recorded into public
// fields or answered from fields a test fills in beforehand. Console inserts and clears are
// mirrored into screen. Questions and message boxes are kept as text. Cursor, beep, progress,
// placement and dialog openings add tags to calls in the order they happen. Dialog results, yes/no
// answers, cancel checks and settings come from the scripted fields. A test sets those fields
// before the core acts, then reads the recorded ones.
struct ScriptedFrontend : quorin::Frontend {
    // recorded
    std::string screen;                       // the console as the front end mirrors it
    // Text of each ask_yes_no and message_box call, in call order; a question is recorded even
    // when no scripted answer is left.
    std::vector<std::string> questions, boxes;
    std::vector<std::string> calls;           // "wait on", "progress show", "beep" ...
    std::optional<quorin::SetupDialogData> setup_opened_with;
    std::optional<std::string> copy_opened_with;
    // Counts every check_cancel call, including the one that reports a cancel; cancel_at is
    // compared after the increment.
    int cancel_checks = 0;
    // scripted
    std::deque<bool> answers;                 // yes/no answers; empty: No
    std::optional<quorin::SetupDialogData> setup_result;
    std::optional<std::string> copy_result;
    int cancel_at = 0;                        // check_cancel reports a cancel at this call (0: never)
    std::function<bool()> cancel_when;        // or when this says so
    std::function<void()> on_copy_dialog;
    // Settings keys are section and key joined by '/', e.g. "DiademDir/DestPath", so a test can
    // seed or read a setting directly.
    std::map<std::string, std::string> texts;
    std::map<std::string, int32_t> ints;

    // std::string::insert throws std::out_of_range when pos exceeds screen's length, so the core's
    // positions must match the mirrored text.
    void console_inserted(std::size_t pos, std::string_view text) override { screen.insert(pos, text); }
    void console_cleared() override { screen.clear(); calls.push_back("cleared"); }
    bool ask_yes_no(const std::string& text) override
    {
        questions.push_back(text);
        if (answers.empty())
            return false;
        // Answers are used front first, one per question.
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    void message_box(const std::string& text) override { boxes.push_back(text); }
    void wait_cursor(bool on) override { calls.push_back(on ? "wait on" : "wait off"); }
    void beep() override { calls.push_back("beep"); }
    std::optional<quorin::SetupDialogData> run_setup_dialog(const quorin::SetupDialogData& p) override
    {
        // The proposal is kept even when the scripted result is nullopt (Cancel).
        setup_opened_with = p;
        return setup_result;
    }
    std::optional<std::string> run_copy_dialog(const std::string& p) override
    {
        copy_opened_with = p;
        calls.push_back("copy dialog");
        // Runs while the dialog is still open, before the result is returned, so a test can check
        // files at that moment.
        if (on_copy_dialog)
            on_copy_dialog();
        return copy_result;
    }
    void progress_show() override { calls.push_back("progress show"); }
    void progress_step() override { calls.push_back("progress step"); }
    bool check_cancel() override
    {
        ++cancel_checks;
        // With cancel_at 3, only the third call matches; later calls report a cancel only if
        // cancel_when says so. Because of short-circuiting, cancel_when is not called on the
        // matching call.
        return cancel_checks == cancel_at || (cancel_when && cancel_when());
    }
    void progress_hide() override { calls.push_back("progress hide"); }
    std::optional<std::string> setting_text(const std::string& s, const std::string& k) override
    {
        auto it = texts.find(s + "/" + k);
        // A missing key gives nullopt rather than an empty string, so the core can tell a setting
        // that is unset from one that is empty.
        return it == texts.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    void set_setting_text(const std::string& s, const std::string& k, const std::string& v) override { texts[s + "/" + k] = v; }
    std::optional<int32_t> setting_int(const std::string& s, const std::string& k) override
    {
        auto it = ints.find(s + "/" + k);
        return it == ints.end() ? std::nullopt : std::optional<int32_t>(it->second);
    }
    void set_setting_int(const std::string& s, const std::string& k, int32_t v) override { ints[s + "/" + k] = v; }
    void save_placement() override { calls.push_back("save placement"); }
};

}  // namespace apptest
