// Bringing a box into service from stored parameters, and releasing it.
#pragma once
#include <cstdint>

#include "bus/state.h"

// Status of one port's initialisation; bits 0-6 mean failure.
namespace init_status {
constexpr uint8_t kOk = 0x00;
constexpr uint8_t kNoBox = 0x01;
constexpr uint8_t kMainLogic = 0x02;
constexpr uint8_t kParameters = 0x20;
constexpr uint8_t kTimeStamp = 0x40;
constexpr uint8_t kCardFound = 0x80;
constexpr uint8_t kFailureBits = 0x7F;
}  // namespace init_status

// dev.link is the link the bus drives; init_at_port fills it and dev.cal
// from the box's stored parameters.
uint8_t init_at_port(Device& dev, uint16_t port, const char* lpt_file, const char* main_file, const char* card_file);
void release_outputs(const Calibration& cal);
// The box back to rest and its port released: no box is initialised.
void release_box(Device& dev);

// The work of the exports InitTarvenixDevice, DeInitTarvenix
// (without the export lock; the exports themselves are in abi/exports.cpp).
int32_t init_device(Device& dev, int32_t port);
int32_t release_device(Device& dev);
