#include "two_wire.h"

namespace tvsim {

void TwoWireDecoder::set_lines(bool clock, bool data)
{
    // Both lines may change in one register write. The clock is taken to fall
    // before and to rise after the data change, so that such a write is never
    // seen as a start or stop.
    if (!clock && clock_) {
        clock_ = false;
        clock_falls();
    }
    controller_data_ = data;
    update_data();
    if (clock && !clock_) {
        clock_ = true;
        clock_rises();
    }
}

void TwoWireDecoder::update_data()
{
    const bool was = data_;
    data_ = controller_data_ && !device_low_;
    if (!clock_ || was == data_)
        return;
    if (!data_) {
        // start (or repeated start): the device lets go and listens for its address
        device_low_ = false;
        state_ = State::Address;
        bits_ = 0;
        shift_ = 0;
        target_.start_condition();
    } else {
        device_low_ = false;
        state_ = State::Idle;
        target_.stop_condition();
    }
}

void TwoWireDecoder::clock_rises()
{
    switch (state_) {
    case State::Address:
    case State::Receive:
        if (bits_ < 8) {
            shift_ = static_cast<uint8_t>((shift_ << 1) | (data_ ? 1 : 0));
            ++bits_;
        }
        break;
    case State::Transmit:
        ++bits_;
        break;
    case State::AckIn:
        controller_acked_ = !data_;
        break;
    default:
        break;
    }
}

void TwoWireDecoder::drive_next_bit()
{
    device_low_ = (shift_ & (0x80 >> bits_)) == 0;
}

void TwoWireDecoder::clock_falls()
{
    switch (state_) {
    case State::Address:
    case State::Receive:
        if (bits_ == 8) {
            const bool address = state_ == State::Address;
            const bool ack = address ? target_.select(shift_) : target_.receive(shift_);
            if (ack) {
                after_ack_ = address && (shift_ & 0x01) ? State::Transmit : State::Receive;
                device_low_ = true;
                state_ = State::AckOut;
            } else {
                state_ = State::Ignore;
            }
        }
        break;
    case State::AckOut:
        device_low_ = false;
        bits_ = 0;
        shift_ = 0;
        state_ = after_ack_;
        if (state_ == State::Transmit) {
            shift_ = target_.transmit();
            drive_next_bit();
        }
        break;
    case State::Transmit:
        if (bits_ == 8) {
            device_low_ = false;   // released for the controller's acknowledge
            state_ = State::AckIn;
        } else {
            drive_next_bit();
        }
        break;
    case State::AckIn:
        if (controller_acked_) {
            bits_ = 0;
            shift_ = target_.transmit();
            drive_next_bit();
            state_ = State::Transmit;
        } else {
            state_ = State::Ignore;
        }
        break;
    default:
        break;
    }
    update_data();
}

}  // namespace tvsim
