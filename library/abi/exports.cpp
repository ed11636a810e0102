// The ABI face: the 45 exports of tarvenix.h, each a shim that takes the
// library's lock (and with it the C locale for numbers), calls the internal
// function that does the work with the records of the one Device it needs,
// and returns. The internals take no lock.
#include <cstdint>

#include "blocks/config_loaders.h"
#include "blocks/measure_analog_in.h"
#include "blocks/measure_analog_out.h"
#include "blocks/measure_digital.h"
#include "blocks/measure_timers.h"
#include "bus/bus.h"
#include "bus/device.h"
#include "bus/export_lock.h"
#include "bus/frame.h"
#include "procedures/calib_autosetup.h"
#include "procedures/config_device_init.h"
#include "procedures/config_eeprom_program.h"
#include "procedures/measure_diadem_export.h"
#include "procedures/measure_sampling.h"
#include "tarvenix.h"

extern "C" {

// ---- Bus access: one register cycle each -----------------------------------

TARVENIX_API void outbyte(uint8_t address, uint8_t value)
{
    // The lock is a local const object, so it is held until bus_out returns. Two exports called
    // one after another are two separate locked sections, and another thread's call can fall
    // between them.
    const ExportLock lock;
    bus_out(address, value);
}

TARVENIX_API uint8_t inbyte(uint8_t address)
{
    const ExportLock lock;
    return bus_in(address);
}

TARVENIX_API void outbyte_na(uint8_t value)
{
    const ExportLock lock;
    // The loaders use the address-free write right after bus_out, for the further writes to the
    // register they are driving. Examples are the program pulses on 12h and on DFh.
    bus_out_na(value);
}

TARVENIX_API uint8_t inbyte_na(void)
{
    const ExportLock lock;
    return bus_in_na();
}

// ---- Frame: registration and queries ---------------------------------------

TARVENIX_API int32_t IsTarvenixParFileWritten(void)
{
    const ExportLock lock;
    return par_file_written(g_device.reg);
}

TARVENIX_API int32_t IsTarvenixInitialized(void)
{
    const ExportLock lock;
    // Only the link record is read. The command fuzzer treats any result other than 1 after File >
    // AutoSetup as a box that did not set up.
    return box_initialised(g_device.link);
}

TARVENIX_API int32_t enableDLLmessages_PortwardInit(MessageSink sink)
{
    const ExportLock lock;
    // This shim and the one without a sink both hand the whole Device to registration, not a
    // single record.
    return register_sink(g_device, sink);
}

TARVENIX_API int32_t GetTarvenixDllDir(char* buffer, int32_t size)
{
    const ExportLock lock;
    return copy_data_dir(g_device.reg, buffer, size);
}

TARVENIX_API int32_t enableDLLmessages_PortwardInitVb(void)
{
    const ExportLock lock;
    return register_without_sink(g_device);
}

// ---- Logic-device loaders --------------------------------------------------

TARVENIX_API int32_t lcasetup(const char* file)
{
    const ExportLock lock;
    // load_main_logic clocks every byte MSB first, followed by one FFh trailer byte. It returns 2
    // if the file cannot be read, 1 if DONE stays high after the reset pulse, 3 if DONE is low at
    // the end, and 0 otherwise. A null file name is taken as an empty name.
    return load_main_logic(g_device.reg, file);
}

TARVENIX_API int32_t lcasetup_013(const char* file)
{
    const ExportLock lock;
    // This one has the same results as lcasetup, but loads byte-wide. It returns 1 either when
    // DONE is high or when /INIT is low before loading. An empty file still gets one strobe with
    // FFh.
    return load_logic013(g_device.reg, file);
}

TARVENIX_API uint16_t lcaLPTsetup(const char* file, int32_t lsb_first)
{
    const ExportLock lock;
    // Any nonzero lsb_first sends bits LSB first. A missing file is reported and gives 10h, and a
    // short read also gives 10h, with no port access in either case. Otherwise the result is 8
    // when link_test is nonzero after the load, else 0.
    return load_port_logic(g_device.reg, file, lsb_first);
}

TARVENIX_API uint16_t lcaMM0setup(const char* file, int32_t lsb_first)
{
    const ExportLock lock;
    // Unlike the port-side loader, a missing file here gives 10h without any message. After a
    // load, all eight D/A channels are set to mid-scale whether or not the card answered the
    // probe.
    return load_card_logic(g_device.reg, file, lsb_first);
}

// ---- Initialisation and release --------------------------------------------

TARVENIX_API int32_t InitTarvenixDevice(int32_t port)
{
    const ExportLock lock;
    // The whole Device goes to init_device, because initialisation touches more than one of its
    // records.
    return init_device(g_device, port);
}

TARVENIX_API int32_t DeInitTarvenix(void)
{
    const ExportLock lock;
    return release_device(g_device);
}

// ---- EEPROM programming ----------------------------------------------------

TARVENIX_API int32_t InitTarvenix_EEPROM(int32_t program)
{
    const ExportLock lock;
    // The setup-data fuzzer calls this with 0 on a blank EEPROM.
    return program_eeprom(g_device, program);
}

// ---- Automatic setup -------------------------------------------------------

TARVENIX_API int32_t AutoSetup(int32_t search, int32_t unused, int32_t* port, float* ref_volts)
{
    const ExportLock lock;
    // The parameter named unused is still passed on unchanged, together with both output pointers.
    return auto_setup(g_device, search, unused, port, ref_volts);
}

// ---- Analog input ----------------------------------------------------------

TARVENIX_API float getADV(uint8_t gain, uint8_t mux)
{
    const ExportLock lock;
    return ad_volts(g_device.cal, gain, mux);
}

TARVENIX_API uint16_t getADmStat(uint8_t gain, uint8_t mux, int32_t samples)
{
    const ExportLock lock;
    // This is the one analog-input shim given no calibration record, and it returns a raw uint16_t
    // rather than volts.
    return ad_statistics(gain, mux, samples);
}

TARVENIX_API float getADVm(uint8_t gain, uint8_t mux, int32_t samples)
{
    const ExportLock lock;
    return ad_volts_mean(g_device.cal, gain, mux, samples);
}

TARVENIX_API float GetADRefVoltage(void)
{
    const ExportLock lock;
    return ad_ref_voltage(g_device.cal);
}

// ---- Analog output and reference sources -----------------------------------

TARVENIX_API int32_t init_da(float volts)
{
    const ExportLock lock;
    // init_da needs the link as well as the calibration, while UM, U0 and U1 below take the
    // calibration alone.
    return ref_init(g_device.link, g_device.cal, volts);
}

TARVENIX_API int32_t ShowDARefValues(int32_t header)
{
    const ExportLock lock;
    return show_ref_values(g_device.cal, header);
}

TARVENIX_API uint16_t UM(float volts)
{
    const ExportLock lock;
    return ref_set_um(g_device.cal, volts);
}

TARVENIX_API uint16_t U0(float volts)
{
    const ExportLock lock;
    return ref_set_u0(g_device.cal, volts);
}

TARVENIX_API uint16_t U1(float volts)
{
    const ExportLock lock;
    return ref_set_u1(g_device.cal, volts);
}

TARVENIX_API uint16_t SetIT1Volt(float volts)
{
    const ExportLock lock;
    return set_it1_volt(g_device.link, g_device.cal, volts);
}

TARVENIX_API float GetUDC(void)
{
    const ExportLock lock;
    return supply_voltage(g_device.link, g_device.cal);
}

TARVENIX_API int32_t putDAVolt(uint8_t output, float volts, uint8_t update)
{
    const ExportLock lock;
    return da_put_volts(g_device.cal, output, volts, update);
}

TARVENIX_API void BcKestel1putDAVolt(int32_t channel, float volts, uint8_t update)
{
    const ExportLock lock;
    // The expansion-card shims get no device record at all.
    card_put_da_volts(channel, volts, update);
}

// ---- Digital ports ---------------------------------------------------------

TARVENIX_API void SetDigitalPortP0(uint8_t value)
{
    const ExportLock lock;
    set_p0(value);
}

TARVENIX_API uint8_t GetDigitalPortP1(void)
{
    const ExportLock lock;
    return get_p1();
}

TARVENIX_API void BcKestel1SetDigitalPortDir(uint8_t d1, uint8_t d2, uint8_t d3, uint8_t d4)
{
    const ExportLock lock;
    card_set_port_directions(d1, d2, d3, d4);
}

TARVENIX_API void BcKestel1SetDigitalPort(int32_t port, uint8_t value)
{
    const ExportLock lock;
    card_set_port(port, value);
}

TARVENIX_API uint8_t BcKestel1GetDigitalPort(int32_t port)
{
    const ExportLock lock;
    return card_get_port(port);
}

// ---- Pulse width, frequency and counters -----------------------------------

TARVENIX_API void StartPWM16(uint8_t counter, uint8_t mode)
{
    const ExportLock lock;
    start_pwm16(counter, mode);
}

TARVENIX_API float GetPWM16(uint8_t counter, uint8_t mode)
{
    const ExportLock lock;
    return get_pwm16(counter, mode);
}

TARVENIX_API void StartFreqM(uint8_t gate_counter, uint8_t count_counter, uint16_t gate)
{
    const ExportLock lock;
    start_freq(gate_counter, count_counter, gate);
}

TARVENIX_API float GetFreqM(uint8_t count_counter, uint16_t gate)
{
    const ExportLock lock;
    return get_freq(count_counter, gate);
}

TARVENIX_API uint16_t GetCount16(uint8_t counter, uint8_t restart)
{
    const ExportLock lock;
    return timer_count16(counter, restart);
}

TARVENIX_API uint32_t GetCount32(uint8_t channel, uint8_t restart)
{
    const ExportLock lock;
    return timer_count32(channel, restart);
}

// ---- Transient sampling ----------------------------------------------------

TARVENIX_API int32_t FindMaxTesRate(uint16_t start_interval_us)
{
    const ExportLock lock;
    // The command fuzzer only lets through rate searches that start at 25..30 µs. The simulated
    // box keeps in step with its own clock, so a search from a larger interval runs far longer.
    return find_max_rate(start_interval_us);
}

TARVENIX_API uint16_t getADTes(const uint16_t* list, uint16_t* ring, uint16_t post, uint16_t interval, int32_t trigger_entry, uint16_t pre, uint16_t level, uint8_t mode, uint32_t trigger_timeout, uint16_t* trigger_index)
{
    const ExportLock lock;
    // This shim gets no calibration record. The ring holds raw codes, and the trigger level is a
    // uint16_t code.
    return sample_ring(list, ring, post, interval, trigger_entry, pre, level, mode, trigger_timeout, trigger_index);
}

TARVENIX_API uint16_t getADTesDat(const uint16_t* list, uint16_t* ring, float* output, uint16_t count, uint16_t interval, int32_t trigger_entry, uint16_t pre, float level, uint8_t mode, uint32_t trigger_timeout, uint16_t* trigger_index)
{
    const ExportLock lock;
    // This is the only sampling shim given the calibration record. It fills the float output
    // array, and its trigger level is in float rather than a raw code.
    return sample_to_arrays(g_device.cal, list, ring, output, count, interval, trigger_entry, pre, level, mode, trigger_timeout, trigger_index);
}

// ---- DIAdem directory export -----------------------------------------------

TARVENIX_API int32_t CopyParaAndLcbFiles2DiademDir(const char* target)
{
    const ExportLock lock;
    // This shim passes two records: the registration and the link's iolpt field.
    return copy_to_diadem_dir(g_device.reg, g_device.link.iolpt, target);
}

}  // extern "C"
