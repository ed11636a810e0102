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
// Refused (the result is then not 0; the cause goes to the diagnostics):
// a file whose line 6 names another port than `port` (kOtherPort; iolpt
// stays `port`, so no access ever goes elsewhere), and a calibration value
// that is not a finite number (kUnusableCalibration).
int32_t read_parameters(uint16_t port);
constexpr int32_t kOtherPort = -2;
constexpr int32_t kUnusableCalibration = -3;

// Stores the record: into the EEPROM when rev_dev >= 1000h (every field
// verified, the values read back kept in g_dev and used for the file), then
// the file, written whole or not at all. Result bits: 1 = file not written,
// 2 = EEPROM verify error. Sets par_written when DevError (as read back) is 0.
// For the newer family the EEPROM's time stamp is made invalid (FFFFFFFFh)
// before the first field is written: only write_time_stamp, after a complete
// record, makes the box's parameters valid again.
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
