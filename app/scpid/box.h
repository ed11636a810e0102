// What the server asks of the box: one call per instrument action. The
// server's own box (box_exports.cpp) calls the library's exports; the tests
// and the fuzz target of the command layer hand in a box of their own.
// Calls are made with the instrument's box lock held, one at a time.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace scpid {

// A triggered acquisition as the library takes it.
struct AcquireRequest {
    std::vector<uint8_t> mux;         // one multiplexer code per channel, gain 1
    uint32_t interval_us = 100;       // between two conversions
    uint32_t points = 1000;           // per channel
    uint32_t pre = 0;                 // per channel, before the trigger
    int trigger_entry = 0;            // 1..channels; 0 = immediate start
    bool rising = true;
    float level = 0;                  // volts
    uint32_t timeout_samples = 0;
};

struct AcquireResult {
    uint16_t status = 0;              // the library's result (0 = complete, FFFEh no trigger, ...)
    std::vector<float> times;         // channel by channel, points each
    std::vector<float> volts;
};

class Box {
public:
    virtual ~Box() = default;
    // Registration and initialisation from the stored calibration. false
    // with the library's texts in *texts when the box cannot be used.
    virtual bool start(std::string* texts) = 0;
    // The box's identity as the parameter file tells it ("1003h").
    virtual std::string identity() = 0;
    // The range of output 1/2 from the stored calibration; false when the
    // output is not calibrated.
    virtual bool output_range(int output, double* lo, double* hi) = 0;

    virtual float read_volts(uint8_t mux) = 0;
    virtual float supply_volts() = 0;
    // 0 = set as asked
    virtual int set_output(int output, float volts) = 0;
    virtual void set_p0(uint8_t value) = 0;
    virtual uint8_t get_p1() = 0;
    // expansion ports 1-3; false when no card answers
    virtual bool card_present() = 0;
    virtual void set_card_port(int port, uint8_t value) = 0;
    virtual uint8_t get_card_port(int port) = 0;
    // Timer measurements: the value, or a status as the library gives it.
    // timers(true) loads the pulse-width/frequency configuration when the
    // counting one is in the box, timers(false) the other way round;
    // *loaded tells whether a configuration was loaded.
    virtual bool timers(bool measuring, bool* loaded, std::string* texts) = 0;
    virtual void start_frequency(uint16_t gate) = 0;
    virtual float get_frequency(uint16_t gate) = 0;
    virtual void start_pulse_width(uint8_t mode) = 0;
    virtual float get_pulse_width(uint8_t mode) = 0;
    virtual uint16_t count16(uint8_t counter) = 0;

    virtual AcquireResult acquire(const AcquireRequest& r) = 0;
    // Initialisation again (link test, logic, outputs 0 V): true when the
    // box answers.
    virtual bool reinit() = 0;
    // The automatic setup; ref_volts 0 = the stored reference voltage.
    virtual bool auto_setup(float ref_volts, std::string* texts) = 0;
    // The library's texts since the last call.
    virtual std::string take_texts() = 0;
};

}  // namespace scpid
