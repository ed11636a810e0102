// What the test command interpreter needs from the program that runs it: the
// console, a yes/no question, the beep, the progress window of the looping
// commands with its cancel check, and the two values it reads. Nothing else
// of the program reaches the interpreter.
#pragma once

#include <string>

namespace quorin {

class InterpreterHost {
public:
    virtual ~InterpreterHost() = default;

    // Appends a Windows-1252 text to the console (AppendText's rules).
    virtual void append_text(const char* text) = 0;
    virtual bool ask_yes_no(const std::string& text) = 0;   // true = Yes
    virtual void beep() = 0;

    // The progress window: shown at the start of a looping command, one step
    // every 10 passes, hidden at its end.
    virtual void progress_show() = 0;
    virtual void progress_step() = 0;
    virtual void progress_hide() = 0;
    // Whether the user asked to stop since the last call (the request is spent).
    virtual bool check_cancel() = 0;

    // Milliseconds a looping command waits at the end of each pass.
    virtual int pass_wait_ms() const = 0;
    // Where the sampling command writes its four files ("" = the working directory).
    virtual const std::string& sampling_dir() const = 0;
    // The sampling command has written its files (whatever the library reported).
    virtual void sampling_files_written() = 0;
};

}  // namespace quorin
