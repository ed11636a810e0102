// The two-wire decoder on its own: a controller drives the lines edge by
// edge and a recording device logs the events the decoder hands it, so a
// wrong edge order or a misplaced acknowledge shows as a wrong log.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/two_wire.h"

namespace {

using tvsim::TwoWireDecoder;

// Logs every event; acknowledges the address bytes in `answers_to` and every
// written byte except FFh; transmits 0xC3, 0x3C, ... in turn.
class RecordingDevice : public tvsim::TwoWireTarget {
public:
    void start_condition() override { log += "S "; }
    void stop_condition() override { log += "P "; }
    bool select(uint8_t address_byte) override
    {
        const bool ack = (address_byte & 0xFE) == 0xA0;
        add(ack ? "A%02X+ " : "A%02X- ", address_byte);
        return ack;
    }
    bool receive(uint8_t byte) override
    {
        add(byte != 0xFF ? "W%02X+ " : "W%02X- ", byte);
        return byte != 0xFF;
    }
    uint8_t transmit() override
    {
        const uint8_t v = next_;
        next_ = static_cast<uint8_t>(~next_);
        add("T%02X ", v);
        return v;
    }
    std::string log;

private:
    void add(const char* format, uint8_t v)
    {
        char text[8];
        std::snprintf(text, sizeof text, format, v);
        log += text;
    }
    uint8_t next_ = 0xC3;
};

// A controller of the line levels. What it sees on the data line (the
// device's acknowledges and bytes) goes to `seen` in the same notation.
class Controller {
public:
    explicit Controller(TwoWireDecoder& bus) : bus_(bus) {}

    // One step of a script: S start, P stop, Wxx write a byte, R+ / R- read
    // a byte and acknowledge it or not, Bn n bits of 1 then a stop-less pause,
    // X both lines low in one write (from both high).
    void run(const std::vector<std::string>& script)
    {
        for (const std::string& step : script) {
            if (step == "S") {
                lines(true, true);
                lines(true, false);
                lines(false, false);
            } else if (step == "P") {
                lines(false, false);
                lines(true, false);
                lines(true, true);
            } else if (step == "X") {
                lines(true, true);
                lines(false, false);
            } else if (step[0] == 'W') {
                write(static_cast<uint8_t>(std::stoul(step.substr(1), nullptr, 16)));
            } else if (step[0] == 'R') {
                read(step[1] == '+');
            } else if (step[0] == 'B') {
                for (int i = 0; i < std::stoi(step.substr(1)); ++i)
                    clock_bit(true);
            }
        }
    }
    std::string seen;

private:
    void lines(bool clock, bool data) { bus_.set_lines(clock, data); }
    bool clock_bit(bool bit)
    {
        lines(false, bit);
        lines(true, bit);
        const bool line = bus_.data_line();
        lines(false, bit);
        return line;
    }
    void write(uint8_t b)
    {
        for (int i = 7; i >= 0; --i)
            clock_bit((b >> i) & 1);
        seen += clock_bit(true) ? "- " : "+ ";   // released: the device pulls low to acknowledge
    }
    void read(bool ack)
    {
        uint8_t v = 0;
        for (int i = 7; i >= 0; --i)
            if (clock_bit(true))
                v = static_cast<uint8_t>(v | (1 << i));
        char text[8];
        std::snprintf(text, sizeof text, "%02X ", v);
        seen += text;
        clock_bit(!ack);
    }
    TwoWireDecoder& bus_;
};

TEST(TwoWireDecoder, LineEdgesBecomeEventsInOrder)
{
    struct Case {
        const char* name;
        std::vector<std::string> script;
        const char* events;                 // what the device was told
        const char* seen;                   // what the controller saw on the data line
        TwoWireDecoder::State state_after;
    };
    const Case cases[] = {
        {"byte write", {"S", "WA0", "W37", "W5A", "P"}, "S AA0+ W37+ W5A+ P ", "+ + + ", TwoWireDecoder::State::Idle},
        {"random read: repeated start, read, no acknowledge",
         {"S", "WA0", "W37", "S", "WA1", "R-", "P"},
         "S AA0+ W37+ S AA1+ TC3 P ", "+ + + C3 ", TwoWireDecoder::State::Idle},
        {"sequential read: an acknowledge asks for the next byte",
         {"S", "WA1", "R+", "R-", "P"}, "S AA1+ TC3 T3C P ", "+ C3 3C ", TwoWireDecoder::State::Idle},
        {"another address: the device lets the rest pass",
         {"S", "WB0", "W12", "P"}, "S AB0- P ", "- - ", TwoWireDecoder::State::Idle},
        {"refused byte: the device stops listening until the stop",
         {"S", "WA0", "WFF", "W12"}, "S AA0+ WFF- ", "+ - - ", TwoWireDecoder::State::Ignore},
        {"stop in the middle of a byte", {"S", "WA0", "B3", "P"}, "S AA0+ P ", "+ ", TwoWireDecoder::State::Idle},
        {"both lines low in one write is no start", {"X"}, "", "", TwoWireDecoder::State::Idle},
        {"clocks without a start are ignored", {"B9", "W12"}, "", "- ", TwoWireDecoder::State::Idle},
        {"waiting for the address after a start", {"S"}, "S ", "", TwoWireDecoder::State::Address},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDevice device;
        TwoWireDecoder bus(device);
        Controller controller(bus);
        controller.run(c.script);
        EXPECT_EQ(device.log, c.events);
        EXPECT_EQ(controller.seen, c.seen);
        EXPECT_EQ(bus.state(), c.state_after);
    }
}

}  // namespace
