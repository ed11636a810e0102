// The library's frame: opening and closing port access for the record.
#pragma once
#include "bus/state.h"
#include "tarvenix.h"
#include <string>

// Opens port access (port_session().open()) and marks the driver handle in
// the registration; 1 = success, 0 = failure.
int driver_load(Registration& reg);
// Closes port access; 1 when it was open, else 0.
int driver_close();

// The directory of the files the library writes (parameter file, time
// stamps, setup data file) and reads first: env_dir (TARVENIX_DIR) when set,
// else lib_dir when a file can be created there, else state_dir (created
// when possible). The result ends in '/'.
std::string choose_data_dir(const char* env_dir, const std::string& lib_dir, const std::string& state_dir);

// Registration: the sink, the data directory checked, port access opened
// (the work of enableDLLmessages_PortwardInit).
// The sink goes into dev.reg; no box is initialised afterwards.
int32_t register_sink(Device& dev, MessageSink sink);

// The work of the exports enableDLLmessages_PortwardInitVb, IsTarvenixInitialized, IsTarvenixParFileWritten, GetTarvenixDllDir
// (without the export lock; the exports themselves are in abi/exports.cpp).
int32_t register_without_sink(Device& dev);
int32_t box_initialised(const Link& link);
int32_t par_file_written(const Registration& reg);
int32_t copy_data_dir(const Registration& reg, char* buffer, int32_t size);
