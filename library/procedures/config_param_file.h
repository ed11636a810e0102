// The parameter record: link parameters and calibration values, kept in the
// EEPROM (bytes 0Ch-4Fh, boxes of the newer family) and in the text file
// TARVENIX.PAR in the library's directory (21 lines, Windows-1252, CR LF).
#pragma once
#include <cstdint>
#include <string>


// Loads the record into g_dev: first from the EEPROM (a box without one
// reads FFh bytes), then, unless rev_dev is exactly 1000h, from the file,
// whose values replace the EEPROM's. iolpt becomes port (line 6 of the file
// replaces it). Returns DevError (0 = usable parameters), or -1 when the
// file was needed and could not be opened.
//
// A file line that is missing (short file) or does not start with a number
// leaves its field as it was before the file was read, i.e. as read from
// the EEPROM; on a box without EEPROM that is FFh bytes, so a file without a
// readable line 5 gives DevError FFFFh (not usable). A line longer than 89
// characters keeps its first 89; the rest is dropped.
//
// Numbers are read in the C notation whatever the locale. Refused (the
// result is then not 0; the cause goes to the diagnostics): a file whose
// line 6 names another port than `port` (kOtherPort; iolpt stays `port`, so
// no access ever goes elsewhere), a line whose number does not read whole or
// does not fit its field, and a calibration value that no box can have
// (calibration_limits.h) (both kUnusableCalibration).
int32_t read_parameters(uint16_t port);
constexpr int32_t kOtherPort = -2;
constexpr int32_t kUnusableCalibration = -3;

// Stores the record. The file is prepared beside its place first (nothing
// else is touched when it cannot be written); then, when rev_dev >= 1000h,
// the EEPROM's time stamp is made invalid (FFFFFFFFh) and the record written
// and verified field by field; only then is the file put in place. Result:
// 0; 1 = the file could not be written (the EEPROM untouched); 2 = EEPROM
// verify error, of the stamp (no record written) or of the record (the old
// file stays). Sets par_written when the file is in place and DevError is 0.
// Only write_time_stamp, after a complete record, makes the box's
// parameters valid again.
uint16_t write_parameters(uint16_t dev_error, uint16_t set007);

// Writes FFFFFFFFh, which no time stamp file matches, over the EEPROM's time
// stamp. The EEPROM verify result: 0 or 1.
int invalidate_time_stamp();

// A reference voltage the calibration can be scaled by: a finite number
// above 0 V and at most 10 V (the converter's widest input range; the
// box's reference is near 4.6 V).
constexpr float kMaxRefVolts = 10.0f;
bool reference_voltage_usable(float volts);

// The file's text for the current g_dev and the given DevError and Set007.
std::string parameter_file_text(uint16_t dev_error, uint16_t set007);
