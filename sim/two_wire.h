// The two-wire bus as a device on it sees it: line changes in, start, stop,
// byte and acknowledge events out. It knows nothing of what the device does
// with a byte; the device answers through TwoWireTarget.
#pragma once
#include <cstdint>

namespace tvsim {

// What a device on the bus answers to the decoder's events.
class TwoWireTarget {
public:
    virtual ~TwoWireTarget() = default;
    virtual void start_condition() = 0;
    virtual void stop_condition() = 0;
    // First byte after a start: device address and R/W bit. true = acknowledge.
    virtual bool select(uint8_t address_byte) = 0;
    // A byte written by the controller. true = acknowledge.
    virtual bool receive(uint8_t byte) = 0;
    // The next byte the controller reads.
    virtual uint8_t transmit() = 0;
};

// Bit-level state of a device on the two-wire bus. Data is sampled on the
// rising clock edge; the device changes its own drive only while the clock
// is low. A data change while the clock is high is a start (falling) or a
// stop (rising).
class TwoWireDecoder {
public:
    enum class State {
        Idle,           // waiting for a start
        Address,        // shifting in the device address byte
        Receive,        // shifting in a byte from the controller
        AckOut,         // the device pulls data low for one clock
        Transmit,       // shifting a byte out to the controller
        AckIn,          // the controller acknowledges (low) or not (high)
        Ignore,         // not addressed or not acknowledged: wait for start/stop
    };

    explicit TwoWireDecoder(TwoWireTarget& target) : target_(target) {}
    // The controller's drive of both lines (true = released, high).
    void set_lines(bool clock, bool data);
    // The data line as it is: low when either side pulls it low.
    bool data_line() const { return data_; }
    bool clock_line() const { return clock_; }
    State state() const { return state_; }

private:
    void clock_rises();
    void clock_falls();
    void update_data();
    void drive_next_bit();

    TwoWireTarget& target_;
    State state_ = State::Idle;
    State after_ack_ = State::Idle;
    bool clock_ = true;
    bool data_ = true;
    bool controller_data_ = true;
    bool device_low_ = false;      // the device pulls data low
    bool controller_acked_ = false;
    int bits_ = 0;
    uint8_t shift_ = 0;
};

}  // namespace tvsim
