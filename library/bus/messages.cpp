/*
 * Hands texts to the caller's sink, which runs with a CallerLocale held; without a sink, texts are
 * dropped before formatting.
 */
#include "bus/messages.h"

#include <cstdarg>
#include <cstdio>

#include "bus/device.h"
#include "platform/c_numbers.h"

void msg(const char* text)
{
    if (g_device.reg.msg_sink != nullptr) {
        const CallerLocale caller;
        g_device.reg.msg_sink(text);
    }
}

void msgf(const char* format, ...)
{
    if (g_device.reg.msg_sink == nullptr)
        return;
    // Longer texts are cut to 1023 characters.
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    msg(buf);
}
