// The calibration store: where a box's parameter record lives and how it is
// kept whole. The record (link parameters and calibration values) is in the
// EEPROM (bytes 0Ch-4Fh, boxes of the newer family) and in the file
// TARVENIX.PAR in the data directory; the time stamp of the setup, in the
// EEPROM (FCh) and in a per-port file (AD.378 ...), ties the two together.
// What a setup found is stored in the order that never costs the box its
// working calibration (store_calibration); the file's text itself is
// config_param_file's.
#pragma once
#include <cstdint>

#include "bus/state.h"

class PreparedFile;

// Loads the record into dev (dev.link: the link the bus drives): first from the EEPROM (a box without one
// reads FFh bytes; io_status and io_wait are read in the mode the box is in,
// then applied together), then, unless rev_dev is exactly 1000h, from the
// file, whose values replace the EEPROM's. iolpt becomes port. Returns
// DevError (0 = usable parameters), or -1 when the file was needed and
// could not be opened.
//
// A file line that is missing or does not start with a number leaves its
// field as read from the EEPROM; a box without EEPROM (no other copy) has
// the file refused instead. Numbers are read in the C notation whatever the
// locale. Refused (the result is then not 0; the cause goes to the
// diagnostics): a file whose line 6 names another port than `port`
// (kOtherPort; iolpt stays `port`, so no access ever goes elsewhere), a
// line whose number does not read whole or does not fit its field, and a
// calibration value that no box can have (config_calibration_limits.h)
// (kUnusableCalibration).
//
// A record whose head reads FFh throughout (DevError .. io_wait) on a box
// whose EEPROM carries an identity is blank: the diagnostics name that
// first and do not blame the file for the blank values; with no identity
// either (no EEPROM, or a blank one) they add that when the file is missing
// or refused.
int32_t read_parameters(Device& dev, uint16_t port);
constexpr int32_t kOtherPort = -2;
constexpr int32_t kUnusableCalibration = -3;

// Stores the record. The file is prepared beside its place first (nothing
// else is touched when it cannot be written); then, when rev_dev >= 1000h,
// the EEPROM's time stamp is made invalid (FFFFFFFFh) and the record written
// and verified field by field; only then is the file put in place. Result:
// 0; 1 = the file could not be written (the EEPROM untouched); 2 = EEPROM
// verify error, of the stamp (no record written, the old stamp put back) or
// of the record (the old file stays). Sets par_written when the file is in
// place and DevError is 0. Only the time stamp, after a complete record,
// makes the box's parameters valid again.
uint16_t write_parameters(Device& dev, uint16_t dev_error, uint16_t set007);

// Writes FFFFFFFFh, which no time stamp file matches, over the EEPROM's time
// stamp. The EEPROM verify result: 0 or 1.
int invalidate_time_stamp();

// The time stamp of a setup, in two steps: its file for time t is prepared
// before the setup touches the EEPROM (0, or 1 when it cannot be written),
// and stored after the record: the file put in place, then t into the
// EEPROM. 0 written; bit 0 file not written; bit 1 EEPROM verify error.
int prepare_time_stamp(const Registration& reg, uint16_t port, PreparedFile& file, uint32_t t, const char* base);
int write_time_stamp(PreparedFile& file, uint32_t t);
// Both steps at once, for the time now.
int write_time_stamp(const Registration& reg, uint16_t port, const char* base);
// 0 valid, 1 file missing, 2 values differ.
int check_time_stamp(const Registration& reg, uint16_t port, const char* base);
// dll_dir + base + ".378"/".3BC"/".278" by port (no extension for other ports).
void time_stamp_path(const Registration& reg, char* out, int size, uint16_t port, const char* base);

// What a setup found, stored: the time-stamp file and the parameter file are
// written beside their places before the EEPROM is touched, the record is
// verified before the parameter file replaces the old one, and the time
// stamp comes last. 0, or the failure's message ("-> FATAL ERROR, parameter
// data write error" or "... Time Stamp write error") has been given.
uint16_t store_calibration(Device& dev, uint16_t status, uint16_t set007);
