// The test panel's calls into the library: each refused (false or nothing)
// while the library is busy, without port access or without a box.
#include "app.h"
#include "tarvenix.h"

namespace quorin {

namespace {
constexpr uint8_t kPanelGain = 1;          // gain code of the test commands' "G 1"
constexpr uint8_t kFreqGate = 1, kFreqCount = 2;   // the counters the frequency command uses
constexpr uint8_t kPulseCounter = 0;
// The multiplexer codes of the inputs: low nibble + input, high nibble - input (F = ground).
constexpr uint8_t kMuxIn0 = 0xF0, kMuxRef = 0xFE, kMuxZero = 0xFF;
}  // namespace

std::string App::panel_unavailable() const
{
    if (m_bLibReady != 1)
        return "The library has no port access.";
    if (busy_ > 0)
        return "A setup or a test command is running.";
    if (!box_initialised())
        return "No box initialised: run the setup or Test > Initialize Device first.";
    return "";
}

std::optional<PanelReadings> App::panel_read()
{
    if (!panel_unavailable().empty())
        return std::nullopt;
    PanelReadings r;
    for (int i = 0; i < 12; ++i)
        r.in[i] = getADV(kPanelGain, static_cast<uint8_t>(kMuxIn0 + i));
    r.ref = getADV(kPanelGain, kMuxRef);
    r.zero = getADV(kPanelGain, kMuxZero);
    r.p1 = GetDigitalPortP1();
    for (uint8_t c = 0; c < 3; ++c)
        r.count16[c] = GetCount16(c, 0);
    r.count32 = GetCount32(0, 0);
    return r;
}

std::optional<float> App::panel_read_supply()
{
    if (!panel_unavailable().empty())
        return std::nullopt;
    return GetUDC();
}

bool App::panel_set_output(int output, float volts, bool* limited)
{
    if (!panel_unavailable().empty() || (output != 1 && output != 2))
        return false;
    const int32_t r = putDAVolt(static_cast<uint8_t>(output), volts, 1);
    if (limited)
        *limited = r != 0;
    return true;
}

bool App::panel_write_p0(uint8_t value)
{
    if (!panel_unavailable().empty())
        return false;
    SetDigitalPortP0(value);
    return true;
}

bool App::panel_reset_counter(int which)
{
    if (!panel_unavailable().empty() || which < 0 || which > 3)
        return false;
    if (which < 3)
        GetCount16(static_cast<uint8_t>(which), 1);
    else
        GetCount32(0, 1);
    return true;
}

bool App::panel_start_frequency(uint16_t gate)
{
    if (!panel_unavailable().empty())
        return false;
    StartFreqM(kFreqGate, kFreqCount, gate);
    return true;
}

std::optional<float> App::panel_frequency(uint16_t gate)
{
    if (!panel_unavailable().empty())
        return std::nullopt;
    return GetFreqM(kFreqCount, gate);
}

bool App::panel_start_pulse(uint8_t mode)
{
    if (!panel_unavailable().empty())
        return false;
    StartPWM16(kPulseCounter, mode);
    return true;
}

std::optional<float> App::panel_pulse(uint8_t mode)
{
    if (!panel_unavailable().empty())
        return std::nullopt;
    return GetPWM16(kPulseCounter, mode);
}

}  // namespace quorin

namespace quorin {

bool App::panel_card_directions(const bool out[4])
{
    if (!panel_unavailable().empty())
        return false;
    BcKestel1SetDigitalPortDir(out[0] ? 1 : 0, out[1] ? 1 : 0, out[2] ? 1 : 0, out[3] ? 1 : 0);
    return true;
}

bool App::panel_card_write(int port, uint8_t value)
{
    if (!panel_unavailable().empty() || port < 1 || port > 3)
        return false;
    BcKestel1SetDigitalPort(port, value);
    return true;
}

std::optional<uint8_t> App::panel_card_read(int port)
{
    if (!panel_unavailable().empty() || port < 1 || port > 3)
        return std::nullopt;
    return BcKestel1GetDigitalPort(port);
}

bool App::panel_card_output(int channel, float volts)
{
    if (!panel_unavailable().empty() || channel < 1 || channel > 8)
        return false;
    BcKestel1putDAVolt(channel, volts, 1);
    return true;
}

}  // namespace quorin
