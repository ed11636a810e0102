// The test panel's calls into the box, through the test commands' own
// functions (box_calls.h): each refused (false or nothing)
// while the library is busy, without port access or without a box.
#include "app.h"
#include "box_calls.h"

namespace quorin {

namespace {
constexpr uint8_t kPanelGain = 1;          // gain code of the test commands' "G 1"
// The multiplexer codes of the inputs: low nibble + input, high nibble - input (F = ground).
constexpr uint8_t kMuxIn0 = 0xF0, kMuxRef = 0xFE, kMuxZero = 0xFF;
}  // namespace

// The reasons are tested in this order and the first one found is returned, so a library without
// port access is reported before a busy one. Every panel call below treats an empty result as "go
// ahead".
std::string App::panel_unavailable() const
{
    if (m_bLibReady != 1)
        return "The library has no port access.";
    if (busy_ > 0)
        return "A setup, a test command or a sampling of the scope is running.";
    if (!box_initialised())
        return "No box initialised: run the setup or Test > Initialize Device first.";
    return "";
}

std::optional<PanelReadings> App::panel_read()
{
    // These readings come from the same box calls as the test commands, so they are refused under
    // the same conditions.
    if (!panel_unavailable().empty())
        return std::nullopt;
    PanelReadings r;
    // The mux code is the + input in the low nibble with ground (F) as the - input. For example, i
    // = 3 gives F3h, and the loop covers F0h..FBh.
    for (int i = 0; i < 12; ++i)
        r.in[i] = box::read_input(kPanelGain, static_cast<uint8_t>(kMuxIn0 + i));
    r.ref = box::read_input(kPanelGain, kMuxRef);
    r.zero = box::read_input(kPanelGain, kMuxZero);
    r.p1 = box::read_p1();
    for (uint8_t c = 0; c < 3; ++c)
        r.count16[c] = box::count16(c, 0);
    r.count32 = box::count32(0, 0);
    return r;
}

std::optional<float> App::panel_read_supply()
{
    if (!panel_unavailable().empty())
        return std::nullopt;
    return box::read_supply();
}

// Only outputs 1 and 2 are accepted. true means the call was made. *limited, when given, is set
// when box::set_output returned false.
bool App::panel_set_output(int output, float volts, bool* limited)
{
    if (!panel_unavailable().empty() || (output != 1 && output != 2))
        return false;
    const bool set = box::set_output(static_cast<uint8_t>(output), volts);
    if (limited)
        *limited = !set;
    return true;
}

bool App::panel_write_p0(uint8_t value)
{
    if (!panel_unavailable().empty())
        return false;
    box::write_p0(value);
    return true;
}

bool App::panel_reset_counter(int which)
{
    // Values 0..2 select a 16-bit counter and 3 selects the 32-bit one. Anything else is refused
    // before the box is reached.
    if (!panel_unavailable().empty() || which < 0 || which > 3)
        return false;
    if (which < 3)
        box::count16(static_cast<uint8_t>(which), 1);
    else
        box::count32(0, 1);
    return true;
}

bool App::panel_start_frequency(uint16_t gate)
{
    if (!panel_unavailable().empty())
        return false;
    box::start_frequency(gate);
    return true;
}

std::optional<float> App::panel_frequency(uint16_t gate)
{
    if (!panel_unavailable().empty())
        return std::nullopt;
    return box::frequency(gate);
}

bool App::panel_start_pulse(uint8_t mode)
{
    if (!panel_unavailable().empty())
        return false;
    box::start_pulse(mode);
    return true;
}

std::optional<float> App::panel_pulse(uint8_t mode)
{
    if (!panel_unavailable().empty())
        return std::nullopt;
    return box::pulse(mode);
}

}  // namespace quorin

namespace quorin {

bool App::panel_card_directions(const bool out[4])
{
    if (!panel_unavailable().empty())
        return false;
    // Each bool is passed on as 1 or 0, in the order out[0]..out[3].
    box::card_directions(out[0] ? 1 : 0, out[1] ? 1 : 0, out[2] ? 1 : 0, out[3] ? 1 : 0);
    return true;
}

bool App::panel_card_write(int port, uint8_t value)
{
    // Card ports are numbered 1..3. Out-of-range numbers are refused, not passed to the box.
    if (!panel_unavailable().empty() || port < 1 || port > 3)
        return false;
    box::card_write(port, value);
    return true;
}

std::optional<uint8_t> App::panel_card_read(int port)
{
    if (!panel_unavailable().empty() || port < 1 || port > 3)
        return std::nullopt;
    return box::card_read(port);
}

bool App::panel_card_output(int channel, float volts)
{
    // Card output channels 1..8 are accepted. The channel is narrowed to uint16_t only after that
    // check.
    if (!panel_unavailable().empty() || channel < 1 || channel > 8)
        return false;
    box::card_output(static_cast<uint16_t>(channel), volts);
    return true;
}

}  // namespace quorin
