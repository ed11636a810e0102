// The parameter file TARVENIX.PAR as text: 21 lines, Windows-1252, CR LF,
// numbers in the C notation. Pure: it works on the link and calibration it is given
// and the file or text it is handed, and touches no box and no directory
// (the calibration store reads and writes the file and the EEPROM record).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "bus/state.h"

// The file's text for link and cal and the given DevError and Set007. Boxes with
// EEPROM keep U0 there: their file carries the one-point value 0 and twice
// the slope; io_wait is always written as the slowest wait state (255).
std::string parameter_file_text(const Link& link, const Calibration& cal, uint16_t dev_error, uint16_t set007);

// What reading lines 5 .. 20 found (lines 1-4, 12 (Set007) and 21 are not
// read).
struct ParFileRead {
    // the first line whose number does not read whole or does not fit its
    // field (0: none), and its field; reading stops there
    int refused_line = 0;
    const char* refused_name = nullptr;
    // the first line missing or without a number (0: none), and its field
    int missing_line = 0;
    const char* missing_name = nullptr;
};

// Reads the file's lines into link and cal (DevError into *dev_error). A line that is
// missing or does not start with a number leaves its field as it was; a
// line longer than 89 characters keeps its first 89 (the rest is dropped).
ParFileRead read_parameter_lines(std::FILE* f, Link& link, Calibration& cal, uint16_t* dev_error);
