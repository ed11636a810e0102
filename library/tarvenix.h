/* Tarvenix: driver library of the measurement box on the PC parallel port.
 *
 * This header is plain C so that any C or C++ caller can use it. Link with
 * -ltarvenix (pkg-config: tarvenix; CMake: find_package(Tarvenix), target
 * Tarvenix::tarvenix). The reference for every call is below and in
 * tarvenix(3); short complete programs are in examples/.
 *
 * ABI
 *   All 45 exports in the order of their ordinals. Callers bind by name
 *   (version node TARVENIX_1, shared object libtarvenix.so.1) or, on
 *   platforms that know ordinals, by number: see enum tarvenix_ordinal.
 *   Nothing else is exported. No export throws or exits; failures are
 *   reported by results and by texts to the message sink.
 *
 * Types and units
 *   byte = uint8_t, word = uint16_t, int = int32_t, float = 32-bit float.
 *   Voltages are volts, times seconds unless a name says microseconds.
 *   Texts (file names, paths, messages) are zero-terminated single-byte
 *   Windows-1252; the library keeps no pointer of the caller's after a call
 *   returns and never frees anything of the caller's.
 *
 * Lifecycle
 *   1. enableDLLmessages_PortwardInit(sink) (or ...Vb() without a sink):
 *      registers the sink and opens port access. Always the first call; it may
 *      be repeated and then forgets an initialised box.
 *   2. InitTarvenixDevice(port) brings a box into service from the stored
 *      calibration (parameter file, time stamp, identity EEPROM), or
 *      AutoSetup(...) finds, calibrates and stores it (takes about 15 s of box
 *      time on real hardware).
 *   3. Measuring and controlling: analog in/out, digital ports, timers,
 *      transient sampling, and the register calls outbyte/inbyte.
 *   4. DeInitTarvenix(): outputs to 0 V, counters stopped, box reset, port
 *      access closed. Start again at 1 before any further box access.
 *   Only IsTarvenixInitialized, IsTarvenixParFileWritten and
 *   GetTarvenixDllDir check the state; every box call uses the port as it
 *   stands. A box call made while port access is closed (before
 *   registration, after a failed registration or after DeInitTarvenix), or
 *   on a port that was not granted, writes nothing and reads FFh from every
 *   register: its results are meaningless but harmless.
 *
 * Port access (environment variable TARVENIX_BACKEND)
 *   "direct" (default): x86 in/out instructions; needs root or CAP_SYS_RAWIO.
 *   "sim": the simulated box in process (TARVENIX_SIM_BOX names a box file).
 *   TARVENIX_TRACE=<file> logs every port access. TARVENIX_DIR names the
 *   directory of the data files (parameter file "TARVENIX.PAR", time stamps
 *   "AD.378"/"AD.3BC"/"AD.278", bitstreams "*.LCB", "AD_SETUP_DATA.TXT")
 *   instead of the library's own directory.
 *
 * Threads
 *   Every export is serialised by one process-wide recursive lock: calls from
 *   several threads are safe and each runs whole (no bus cycles of two calls
 *   interleave), but they run one at a time, so a long call (AutoSetup,
 *   getADTes, FindMaxTesRate, getADmStat) blocks every other thread's call
 *   until it returns. Sequences of calls that belong together (set an output,
 *   then measure it) are not atomic: serialise them yourself if another
 *   thread may touch the box in between. The message sink and the host hooks
 *   are called on the thread of the export that produces the text, with the
 *   lock held: a sink may call back into the library (the lock is recursive),
 *   but it must not wait for another thread that calls the library, which
 *   would deadlock. The per-port-access path takes no lock.
 *
 * Host hooks
 *   The library shows no window. A host program may define these functions
 *   with C linkage in its executable (linked with -rdynamic, or CMake
 *   ENABLE_EXPORTS) or in a library loaded with RTLD_GLOBAL; the library
 *   finds them at run time with dlsym(RTLD_DEFAULT, ...), so they are not
 *   declared here and need not exist:
 *     int  tarvenix_host_question(const char *caption, const char *text);
 *          1 = yes, 0 = no. Asked by AutoSetup before it overwrites the
 *          reference voltage stored in the box. Without the hook the question
 *          is put on the terminal when stdin is one, else TARVENIX_ANSWER=yes
 *          or no decides, else the answer is no (keep what is stored).
 *     void tarvenix_host_error_box(const char *caption, const char *text);
 *          an error that needs the user's attention (a failed copy of
 *          CopyParaAndLcbFiles2DiademDir, caption "Error"). Without the hook:
 *          "caption: text" on stderr.
 *     void tarvenix_host_beep(int kind);
 *          0 = exclamation (port access could not be opened), 1 = information.
 *          Without the hook: BEL on stderr when it is a terminal.
 *     void tarvenix_host_diagnostic(const char *text);
 *          causes that the fixed message texts do not carry: the system's
 *          reason (errno text) and path of a file that could not be read or
 *          written, the name of a missing or truncated bitstream file, why
 *          port access could not be opened, errors in a box file. One
 *          complete line per call. Without the hook the text goes to stderr.
 *          The texts to the message sink stay exactly as documented whether
 *          or not this hook exists.
 *   All hooks run on the caller's thread with the library's lock held (see
 *   Threads); the texts are valid only during the call.
 *
 * Box registers and multiplexer codes
 *   outbyte/inbyte reach the box's 8-bit register space (00h-FFh). The A/D
 *   converter has a differential input; its multiplexer code is one byte,
 *       mux = (minus << 4) | plus
 *   where each nibble names an input: 0-Bh external inputs 0-11, Ch output
 *   AO1, Dh output AO2, Eh the converter's reference, Fh ground. Examples:
 *   F0h = input 0 against ground, F1h = input 1, FEh = the reference,
 *   FCh = AO1, FDh = AO2, FFh = ground against ground (0 V), 10h = input 0
 *   minus input 1 (the reading is plus - minus). Exchanging the nibbles
 *   exchanges the inputs; a code whose plus nibble is Fh (0Fh, 1Fh, ...,
 *   EFh) is negated by the library, so that 0Fh and F0h both give input 0
 *   with its own sign (FFh is not negated).
 *   Gain: 1, 10 or 100 (input ranges divided by the gain); any other value
 *   means 1. The gain registers are E0h (gain 1), E1h (gain 10) and E2h
 *   (gain 100): writing a multiplexer code to one of them starts a
 *   conversion. The input range at gain 1 is set by a jumper in the box
 *   (0..5, 0..10, -5..5 or -10..10 V); AutoSetup finds it. A reading outside
 *   the range is returned as +99.999 or -99.999 V.
 */
#ifndef TARVENIX_H
#define TARVENIX_H

#include <stdint.h>

#if defined(TARVENIX_BUILDING)
#define TARVENIX_API __attribute__((visibility("default")))
#else
#define TARVENIX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Receives one complete text of the library (most begin with "-> ", "--> ",
 * " --> " or "\n" and end with "\n"; a few, such as "Init device on I/O
 * address 378h ...", leave the line open for the next text to complete).
 * Called on the caller's thread from inside the export that produces the
 * text, with the library's lock held. The text is valid only during the
 * call: copy what you keep. */
typedef void (*MessageSink)(const char *text);

enum tarvenix_ordinal {
    TARVENIX_ORD_outbyte = 1,
    TARVENIX_ORD_inbyte = 2,
    TARVENIX_ORD_outbyte_na = 3,
    TARVENIX_ORD_inbyte_na = 4,
    TARVENIX_ORD_init_da = 5,
    TARVENIX_ORD_ShowDARefValues = 6,
    TARVENIX_ORD_lcasetup = 7,
    TARVENIX_ORD_lcasetup_013 = 8,
    TARVENIX_ORD_lcaLPTsetup = 9,
    TARVENIX_ORD_lcaMM0setup = 10,
    TARVENIX_ORD_UM = 11,
    TARVENIX_ORD_U0 = 12,
    TARVENIX_ORD_U1 = 13,
    TARVENIX_ORD_SetIT1Volt = 14,
    TARVENIX_ORD_GetUDC = 15,
    TARVENIX_ORD_InitTarvenix_EEPROM = 16,
    TARVENIX_ORD_AutoSetup = 17,
    TARVENIX_ORD_InitTarvenixDevice = 18,
    TARVENIX_ORD_DeInitTarvenix = 19,
    TARVENIX_ORD_IsTarvenixParFileWritten = 20,
    TARVENIX_ORD_IsTarvenixInitialized = 21,
    TARVENIX_ORD_SetDigitalPortP0 = 22,
    TARVENIX_ORD_GetDigitalPortP1 = 23,
    TARVENIX_ORD_BcKestel1SetDigitalPortDir = 24,
    TARVENIX_ORD_BcKestel1SetDigitalPort = 25,
    TARVENIX_ORD_BcKestel1GetDigitalPort = 26,
    TARVENIX_ORD_getADV = 27,
    TARVENIX_ORD_getADmStat = 28,
    TARVENIX_ORD_getADVm = 29,
    TARVENIX_ORD_GetADRefVoltage = 30,
    TARVENIX_ORD_putDAVolt = 31,
    TARVENIX_ORD_BcKestel1putDAVolt = 32,
    TARVENIX_ORD_StartPWM16 = 33,
    TARVENIX_ORD_GetPWM16 = 34,
    TARVENIX_ORD_StartFreqM = 35,
    TARVENIX_ORD_GetFreqM = 36,
    TARVENIX_ORD_GetCount16 = 37,
    TARVENIX_ORD_GetCount32 = 38,
    TARVENIX_ORD_FindMaxTesRate = 39,
    TARVENIX_ORD_getADTes = 40,
    TARVENIX_ORD_getADTesDat = 41,
    TARVENIX_ORD_enableDLLmessages_PortwardInit = 42,
    TARVENIX_ORD_CopyParaAndLcbFiles2DiademDir = 43,
    TARVENIX_ORD_GetTarvenixDllDir = 44,
    TARVENIX_ORD_enableDLLmessages_PortwardInitVb = 45
};

/* ---- Bus access: the box's 8-bit register space -------------------------
 * One strobe cycle each over the port of the initialised box, in the
 * transfer mode (8-bit or nibble reads) and wait state that the set-up
 * found. For register-level work; the calls below cover the box's functions.
 * No result reports a missing box: its registers read as FFh. */

/* 1: writes value to box register address (address cycle, then data cycle). */
TARVENIX_API void outbyte(uint8_t address, uint8_t value);
/* 2: reads box register address. */
TARVENIX_API uint8_t inbyte(uint8_t address);
/* 3: writes value to the register addressed by the latest outbyte/inbyte
 * (data cycle only; faster for a stream of bytes to one register). */
TARVENIX_API void outbyte_na(uint8_t value);
/* 4: reads the register addressed by the latest outbyte/inbyte. */
TARVENIX_API uint8_t inbyte_na(void);

/* ---- Reference sources UM, U0, U1 and the supply voltage ----------------
 * Three counter-programmed voltage sources of the box: UM (comparison
 * voltage of the comparators), U0 (also the threshold of input IT1) and U1.
 * Their calibration (offset at count 1 and volts per count) comes from the
 * stored parameters or from init_da. UM is also the sampling clock of
 * getADTes: a sampling run loses UM's setting. */

/* 5: calibrates UM, U0 and U1 against the box's 2.5 V and 10 V references
 * (comparator searches with 8 ms and 70 ms settling pauses: about 0.8 s per
 * pass, up to three passes). volts = the expected voltage of U1 on boxes of
 * the older family, where U1 is fixed (the setup passes 15.0; a negative
 * value calibrates U1 like U0 there too); newer boxes ignore it.
 * Returns 0 = calibrated; 1 = the two reference codes are not in the ratio
 * 3 to 5 (UM or comparators faulty, or no box); 2 = slope or offset of U0 or
 * U1 outside its limits, or the fixed U1 outside volts - 0.5 V to
 * volts + 1.2 V.
 * Sends no text. Leaves UM, U0 and U1 at 0 V (unless the result is 1). */
TARVENIX_API int32_t init_da(float volts);
/* 6: sends the reference calibration to the sink: with header != 0 first the
 * line "R_UM_2V5, R_UM_10V,  UM_1,    UM_m,   U0_1,    U0_m,   U1_1,    U1_m\n",
 * then one line of values. Returns 0. */
TARVENIX_API int32_t ShowDARefValues(int32_t header);
/* 11: sets UM to volts. Returns the count written (at least 1; counts above
 * 65535 wrap). With an uncalibrated UM (slope 0) nothing is written and the
 * result is 0. */
TARVENIX_API uint16_t UM(float volts);
/* 12: sets U0 to volts; count as UM. 0 and nothing written when U0 is not
 * calibrated. */
TARVENIX_API uint16_t U0(float volts);
/* 13: sets U1 to volts; count as UM. 0 and nothing written when U1 is not
 * adjustable (older family: U1 is fixed) or not calibrated. */
TARVENIX_API uint16_t U1(float volts);
/* 14: sets the trigger threshold of input IT1 to volts (through U0, scaled by
 * the input divider of the box family). Returns what U0 returns. */
TARVENIX_API uint16_t SetIT1Volt(float volts);
/* 15: measures the box's supply voltage with the comparators, in volts.
 * Takes about 80 ms (ten 8 ms comparator steps). On boxes with device code
 * above 1001h it uses register 10h: digital port P0 is left at 00h. */
TARVENIX_API float GetUDC(void);

/* ---- Logic-device loaders -----------------------------------------------
 * The box's logic devices lose their configuration at power-off; the
 * initialisation and the setup load them. A file name is looked up in the
 * data directory without regard to letter case. Bitstreams are opaque: the
 * library clocks them out as they are. A null name, a directory or a file
 * over 16 MiB counts as a missing file. */

/* 7: loads board 007's logic from file (serially through register 12h).
 * Files: "007CA003.LCB" normal operation with pulse-width and frequency
 * measurement (what InitTarvenixDevice loads), "007CA004.LCB" event counting
 * (GetCount16/GetCount32), "007CA000.LCB" used during the calibration.
 * Returns 0 = loaded (DONE high); 1 = the device did not enter the
 * configuration state; 2 = file missing or unreadable; 3 = configuration
 * failed (DONE low). 1, 2 and 3 also send an "ERROR: ..." text. */
TARVENIX_API int32_t lcasetup(const char *file);
/* 8: loads the 013 logic byte-wide through registers 10h and 05h. Results as
 * lcasetup (1 = DONE still high or /INIT low before loading). */
TARVENIX_API int32_t lcasetup_013(const char *file);
/* 9: loads the port-side logic of the newer family ("004CA000.LCB") over the
 * port's data lines; lsb_first != 0 sends each byte least significant bit
 * first (the box wants 0). Returns 8 = loaded and the box answers; 0 = loaded
 * but the box does not answer; 10h = file missing or unreadable (with an
 * "ERROR: LCA configuration file '...' not found\n" text). */
TARVENIX_API uint16_t lcaLPTsetup(const char *file, int32_t lsb_first);
/* 10: loads the expansion card's logic ("012CA000.LCB"; lsb_first as
 * lcaLPTsetup). Returns 8 = card found and loaded; 0 = no card answering;
 * 10h = file missing or unreadable (no text). */
TARVENIX_API uint16_t lcaMM0setup(const char *file, int32_t lsb_first);

/* ---- Setup, initialisation and release ----------------------------------- */

/* 16: for the manufacturer: shows (program = 0) or programs (program = 1, or
 * any value when the EEPROM is blank) the box's identity EEPROM from the
 * file "AD_SETUP_DATA.TXT" in the data directory (five lines: port base in
 * hex, device class in hex, identifier 007 in hex, reference voltage, serial
 * number), then rewrites that file with the serial number plus 1. Brings the
 * box up at the file's port on its own and releases it again: afterwards no
 * box is initialised (except after result 4 for a missing file, which
 * touches nothing, and result 1). Returns 0 = programmed and verified, file rewritten;
 * 1 = port access could not be opened; 2 = programmed, verification found a
 * difference; 4 = "AD_SETUP_DATA.TXT" absent or unusable (fewer than five
 * lines or a line without its value; box untouched), or programmed and
 * verified but the file could not be rewritten; 8 = the EEPROM holds data and
 * program != 1: contents only shown; 10h = no box at the file's port. */
TARVENIX_API int32_t InitTarvenix_EEPROM(int32_t program);
/* 17: finds the box, calibrates its converters (reference sources, A/D zeros
 * and gain, jumper ranges, D/A outputs), stores the calibration (parameter
 * file "TARVENIX.PAR", the box's EEPROM and the per-port time stamp) and
 * leaves the box initialised. Reports every step to the sink and ends with
 * "-> OK\n" or a "FATAL ERROR" line.
 *   search != 0: tries ports 3BCh, 378h, 278h in this order and writes the
 *     port where the box answers to *port (*port is then only written).
 *   search == 0: tries only the port in *port (low 16 bits; e.g. 0x378);
 *     *port is not written.
 *   unused: not read (pass 0).
 *   *ref_volts on entry: 0.0f = use the reference voltage stored in the box's
 *     EEPROM (boxes of the older family, which have none: 4.591 V with
 *     warnings). Any other value is the reference voltage printed on the box
 *     and asks to overwrite the stored one: when the EEPROM already holds a
 *     value, tarvenix_host_question (caption "Quorin") asks first; on yes the
 *     new value is stored, on no the old one is used. When the EEPROM holds
 *     none, the new value is used for this run and not stored. Older boxes
 *     use a non-zero value as given. On return *ref_volts holds the value the
 *     calibration used.
 * Returns 1 = found, calibrated and stored; 0 = failed (the texts say which
 * step), also when port or ref_volts is null. When the box was found, it stays
 * initialised at its port even if a later step failed. */
TARVENIX_API int32_t AutoSetup(int32_t search, int32_t unused, int32_t *port, float *ref_volts);
/* 18: initialises the box from its stored calibration (no calibration run):
 * port = base address such as 0x378, or 0 = search 3BCh, 378h, 278h in this
 * order. Loads the port-side logic, checks the link, reads the parameter file
 * and EEPROM, checks the time stamp of the last setup (newer family), loads
 * "007CA003.LCB", sets both D/A outputs to 0 V and loads the expansion card
 * when present. Returns 1 = initialised; 0 = no box, parameter file missing
 * or invalid, time stamp not matching the box (run AutoSetup), or the logic
 * failed to load. */
TARVENIX_API int32_t InitTarvenixDevice(int32_t port);
/* 19: releases the box (D/A outputs to 0 V, reference counters stopped, box
 * reset, port lines quiet) and closes port access. Returns 1 = closed, 0 =
 * nothing was open. IsTarvenixInitialized keeps its value; register again
 * before any further box access. */
TARVENIX_API int32_t DeInitTarvenix(void);
/* 20: 1 when a setup wrote the parameter file since the last registration
 * call, else 0. */
TARVENIX_API int32_t IsTarvenixParFileWritten(void);
/* 21: 1 when a box is initialised (after InitTarvenixDevice or AutoSetup
 * returned 1; also before the first registration call), 0 after a
 * registration call until then. */
TARVENIX_API int32_t IsTarvenixInitialized(void);

/* ---- Digital ports ----------------------------------------------------------
 * P0: 8 outputs, P1: 8 inputs. The expansion card "Box Card Kestel-1" adds
 * ports 1-3 whose directions are set in groups. One register access each;
 * the library keeps no copy of the values. */

/* 22: writes value to P0 (bit n = output n). */
TARVENIX_API void SetDigitalPortP0(uint8_t value);
/* 23: reads P1 (bit n = input n). */
TARVENIX_API uint8_t GetDigitalPortP1(void);
/* 24: sets the directions of the expansion card's four port groups: d1..d4
 * non-zero = output, 0 = input (written as bits 0-3 of register DFh). Which
 * lines each group controls is fixed by the card's logic. */
TARVENIX_API void BcKestel1SetDigitalPortDir(uint8_t d1, uint8_t d2, uint8_t d3, uint8_t d4);
/* 25: writes value to expansion port 1, 2 or 3; any other port writes
 * nothing. */
TARVENIX_API void BcKestel1SetDigitalPort(int32_t port, uint8_t value);
/* 26: reads expansion port 1, 2 or 3; any other port: 00h, nothing read. */
TARVENIX_API uint8_t BcKestel1GetDigitalPort(int32_t port);

/* ---- Analog input -------------------------------------------------------------
 * gain 1/10/100 and mux as described at the top. A conversion is 12 bits
 * (0-4095 digits); 0 and 4095 mean out of range and give +-99.999 V. If the
 * box does not finish a conversion (no box), the reading is a voltage far
 * outside every range (65535 digits converted); treat magnitudes above
 * 20 V as invalid. */

/* 27: one conversion, in volts. */
TARVENIX_API float getADV(uint8_t gain, uint8_t mux);
/* 28: statistics of an input: 2000 conversions to find the mean m, then
 * samples conversions; sends "Average: %x  Min: %x  Max: %x  Digit: %u
 * Samples > +-1: %u\n" (digits in hex; Digit = max - min + 1; the last field
 * counts values further than 1 digit from m). Returns the rounded average in
 * digits. samples < 1 counts as 1. */
TARVENIX_API uint16_t getADmStat(uint8_t gain, uint8_t mux, int32_t samples);
/* 29: mean of samples conversions, in volts (samples < 1 counts as 1). */
TARVENIX_API float getADVm(uint8_t gain, uint8_t mux, int32_t samples);
/* 30: one conversion of the converter's reference input (gain 1, mux FEh),
 * in volts. */
TARVENIX_API float GetADRefVoltage(void);

/* ---- Analog outputs -------------------------------------------------------- */

/* 31: sets output AO1 (output = 1) or AO2 (output = 2) to volts, using the
 * calibration (12-bit code, range set by the box's jumpers: 0..10, 0..-10 or
 * -10..10 V). update != 0 makes the new code effective at once, together with
 * a code written to the other output with update 0 before; update 0 holds it
 * until the next update (to change both outputs at the same instant).
 * Returns 0 = set as asked; 1 = volts outside the output's range (the code is
 * clamped to 0 or 4095 and still written), or the output is not calibrated,
 * or output is not 1 or 2 (nothing written). */
TARVENIX_API int32_t putDAVolt(uint8_t output, float volts, uint8_t update);
/* 32: sets expansion card D/A channel 1-8 to volts (-10..+10 V, 12 bits,
 * uncalibrated; values outside are limited without report). update as
 * putDAVolt, for the card's channels. Other channels are not written. */
TARVENIX_API void BcKestel1putDAVolt(int32_t channel, float volts, uint8_t update);

/* ---- Pulse width, frequency and event counters -------------------------------
 * A timer block of three 16-bit counters (0-2). Load its configuration first:
 * lcasetup("007CA003.LCB") (loaded by InitTarvenixDevice and AutoSetup) for
 * pulse width and frequency, lcasetup("007CA004.LCB") for event counting.
 * Start and read are separate calls; nothing waits: poll the Get call.
 * Counter numbers above 2 (channel above 1 for GetCount32) touch no register. */

/* 33: arms a pulse-width measurement on counter (0 in the setup program).
 * mode bits 1-0 = variant: 0 = the count as measured, 1 = minus 2 counts,
 * 2 = plus 2 counts; bits 3-2 = time base: 00 = 125 ns, 01 = 4 us,
 * 10 or 11 = 128 us per count (so 00h-0Ah). The longest pulse is 65536
 * counts of the time base. */
TARVENIX_API void StartPWM16(uint8_t counter, uint8_t mode);
/* 34: the measured pulse width in seconds (counter and mode as given to
 * StartPWM16), or a status: -1.0 = not finished (null count), -2.0 = not
 * finished (measurement running): call again; -3.0 = overflow (the pulse is
 * longer than 65536 counts of the time base); -4.0 = counter above 2.
 * Variant 1 may give a small negative time (-1 or -2 counts), none of the
 * status values. */
TARVENIX_API float GetPWM16(uint8_t counter, uint8_t mode);
/* 35: starts a frequency measurement: gate_counter opens a gate of
 * gate x 128 us (0 counts as 1; gate 8 = 1.024 ms) during which
 * count_counter counts the frequency input (the setup program uses gate
 * counter 1, count counter 2). */
TARVENIX_API void StartFreqM(uint8_t gate_counter, uint8_t count_counter, uint16_t gate);
/* 36: the frequency in hertz (count_counter and gate as given to StartFreqM),
 * 0.0 when the gate held no event, or a status: -1.0 = gate still open, call
 * again; -2.0 = counter overflow (65536 or more events in the gate); -3.0 =
 * null count (counter not started); -4.0 = counter above 2. Note that GetPWM16 uses -3.0 for
 * overflow; the two calls number their conditions differently. */
TARVENIX_API float GetFreqM(uint8_t count_counter, uint16_t gate);
/* 37: events counted by counter (0-2) since its last restart, modulo 65535.
 * reset: 0 = only read; 1 = restart the count at 0 and read; other non-zero
 * values restart it without clearing the block's control register (used by
 * GetCount32). Returns 0 for a counter above 2. */
TARVENIX_API uint16_t GetCount16(uint8_t counter, uint8_t reset);
/* 38: 32-bit event counter: channel 0 joins counters 0 and 1, channel 1
 * counters 1 and 2; reset 1 restarts it at 0, 0 only reads. Returns the
 * events since the restart (0 for a channel above 1). */
TARVENIX_API uint32_t GetCount32(uint8_t channel, uint8_t reset);

/* ---- Transient sampling -------------------------------------------------------
 * The box converts a list of inputs continuously at a fixed interval; the
 * library reads every sample into a ring, waits for a trigger on one entry,
 * and stops when the record holds pre samples per entry before the trigger
 * and the rest after it. The acquisition is a busy loop on the caller's
 * thread; the interval must be long enough for the port (FindMaxTesRate
 * measures the limit).
 *
 * list (channel list): uint16_t array; list[0] = N entries (1-24);
 *   list[1..N] = one entry each: (gain register << 8) | mux, gain register
 *   E0h (gain 1), E1h (gain 10) or E2h (gain 100). Entries are sampled in
 *   turn 1, 2, ..., N, 1, ... Example: {2, 0xE0F0, 0xE1F1} = input 0 at
 *   gain 1 and input 1 at gain 10.
 * ring: the caller's uint16_t array of exactly 24576 (6000h) samples
 *   (49152 bytes). The library stores every sample in arrival order at
 *   indices 0, 1, ..., 24575, 0, ... (a ring; it is never cleared), each a
 *   12-bit A/D value in digits. The first two samples of a run belong to no
 *   entry; from the third on they follow the list order.
 * interval: sampling interval in microseconds (also the number of status
 *   reads without a new sample after which the box counts as not
 *   delivering).
 * trigger_entry: 1..N, the entry tested for the trigger (getADTes: another
 *   value never triggers).
 * pre: samples per entry recorded before the trigger (pre x N < 24576).
 * mode: 0 = falling edge (previous sample > level, this one <= level),
 *   1 = rising edge (previous < level, this one >= level), 2 = immediate
 *   (trigger entry becomes 1); other values never trigger. A trigger is only
 *   accepted after more than N x pre samples of the trigger entry, so the
 *   pre-trigger part always holds samples of this run.
 * trigger_timeout: samples after which the run gives up without a trigger.
 * *trigger_index: receives the ring index of the trigger sample; unchanged
 *   when no trigger occurred.
 *
 * Result (both calls): 0 = complete, no sample lost; 1..65533 = complete, the
 * number of lost-sample events (the library missed samples: interval too
 * short for this port; each event may span several samples); FFFDh = more
 * than 65533 lost-sample events; FFFEh = no trigger within trigger_timeout;
 * FFFFh = the box delivered no sample within interval status reads (no box,
 * A/D timeout), or the arguments were rejected before any box access: a null
 * pointer, N = 0 or N > 24, a gain register other than E0h-E2h, or
 * pre x N >= 24576 (then the caller's arrays are untouched).
 * Sampling uses the reference timer's counter 2 as its clock: UM keeps the
 * sampling count until it is set again. */

/* 40: acquires into ring. post = samples of the trigger entry in the record,
 * counted from the start of the pre-trigger part (so post - pre after the
 * trigger); level = trigger level in digits (0-4095). */
TARVENIX_API uint16_t getADTes(const uint16_t *list, uint16_t *ring, uint16_t post, uint16_t interval,
                               int32_t trigger_entry, uint16_t pre, uint16_t level, uint8_t mode,
                               uint32_t trigger_timeout, uint16_t *trigger_index);
/* 41: acquires like getADTes with post = count and the level given in volts
 * (of the trigger entry's input and gain), then converts the record into
 * output, a float array of 2 x count x N values: for entry k (1..N) the block
 * starting at output[2 * count * (k - 1)] holds count times in seconds
 * (0 = the trigger sample, the first time is -pre x N x interval; later
 * entries of a scan lie their position x interval later), followed by count
 * voltages. Also FFFFh before any box access when count x N >= 24576,
 * trigger_entry is outside 1..N or *trigger_index >= 24576 on entry (the
 * index is used to place the record even when no trigger occurred: set it to
 * a ring index, e.g. 0, before the call). */
TARVENIX_API uint16_t getADTesDat(const uint16_t *list, uint16_t *ring, float *output, uint16_t count,
                                  uint16_t interval, int32_t trigger_entry, uint16_t pre, float level,
                                  uint8_t mode, uint32_t trigger_timeout, uint16_t *trigger_index);
/* 39: finds the shortest sampling interval (microseconds) at which two inputs
 * (F0h and F1h) are sampled without loss, trying start_interval_us and then
 * shorter ones down to 21 us (a full ring per trial). Returns the shortest
 * lossless interval (20 when even 21 us worked; start_interval_us unmeasured
 * when it is 20 or less); -r when already start_interval_us failed with
 * sampling result r (try a longer start); 0 when memory ran out. */
TARVENIX_API int32_t FindMaxTesRate(uint16_t start_interval_us);

/* ---- Frame ------------------------------------------------------------------ */

/* 42: registers sink (may be null: no texts) and opens port access with the
 * backend of TARVENIX_BACKEND. Always the first call; a repeated call forgets
 * the initialised box and clears IsTarvenixParFileWritten. Returns 1 and
 * sends "\n The driver for hardware access was loaded successfully.\n", or
 * returns 0, sends "\n FATAL ERROR: The driver for hardware access could not
 * be loaded.\n" and beeps (exclamation); every box access is then unusable. */
TARVENIX_API int32_t enableDLLmessages_PortwardInit(MessageSink sink);
/* 45: as enableDLLmessages_PortwardInit(NULL): no texts until the next
 * registration with a sink. */
TARVENIX_API int32_t enableDLLmessages_PortwardInitVb(void);
/* 43: copies the per-port time stamp of the initialised box ("AD.378" etc.),
 * the bitstream files and "Tarvenix.par" from the data directory into the
 * directory of target (target is the parameter file's new path; only the part
 * up to its last '/' is used; without '/', target is the prefix of every
 * name). Existing files are replaced. Returns 1 when the parameter file was
 * copied (other missing files are ignored), else 0 after
 * tarvenix_host_error_box("Error", system's reason); also 0 for a null target
 * or one of 260 characters or more. */
TARVENIX_API int32_t CopyParaAndLcbFiles2DiademDir(const char *target);
/* 44: copies the data directory (ending in '/') with its terminating zero
 * into buffer of size bytes. Returns 1, or 0 with buffer untouched when
 * buffer is null or size <= its length. */
TARVENIX_API int32_t GetTarvenixDllDir(char *buffer, int32_t size);

#ifdef __cplusplus
}
#endif

#endif
