// The bus-level trace: one line per register access, with the register's
// name, beside the port trace (TARVENIX_TRACE) that shows every port line
// change. What a person debugging a real box reads first:
//   1503 W 13h control 8Bh
//   1544 R E4h ad-status 01h
// Switched on by TARVENIX_BUS_TRACE=<file> when port access is opened;
// appended to, so several processes can share one file.
#pragma once
#include <cstdint>
#include <cstdio>

// Null while no bus trace is written: the bus cycles test only this.
extern std::FILE* g_bus_trace;

// Opens path for appending (null or empty: no trace); a file that cannot be
// opened is told as a diagnostic and the box runs untraced.
void bus_trace_open(const char* path);
void bus_trace_close();
// One line: 'W' or 'R', the register, its value.
void bus_trace_line(char direction, uint8_t reg, uint8_t value);

// The register's name as the library uses it; where blocks share an
// address, both uses ("reset/ee-lines").
const char* reg_name(uint8_t reg);
