/*
 * Exports the host hooks the library calls by their C names, each recording its arguments in
 * g_host; a question takes the next queued answer and a diagnostic is also echoed to stderr.
 */
#include "host_hooks.h"

#include <cstdio>

namespace testsupport {
HostHooks g_host;
}

extern "C" {

__attribute__((visibility("default"))) int tarvenix_host_question(const char* caption, const char* text)
{
    auto& h = testsupport::g_host;
    h.questions.emplace_back(caption, text);
    // An empty queue answers 0, so a test that queues nothing gets "no" to every question.
    if (h.answers.empty())
        return 0;
    const int a = h.answers.front();
    h.answers.pop_front();
    return a;
}

__attribute__((visibility("default"))) void tarvenix_host_error_box(const char* caption, const char* text)
{
    testsupport::g_host.error_boxes.emplace_back(caption, text);
}

__attribute__((visibility("default"))) void tarvenix_host_beep(int kind)
{
    testsupport::g_host.beeps.push_back(kind);
}

__attribute__((visibility("default"))) void tarvenix_host_diagnostic(const char* text)
{
    testsupport::g_host.diagnostics.emplace_back(text);
    std::fprintf(stderr, "tarvenix: %s\n", text);
}

}  // extern "C"
