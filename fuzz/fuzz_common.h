// What every fuzz target shares: a private library directory, removed at
// exit, and a fresh library state per input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tvsim {
class Box;
}

namespace fuzzing {

// The private directory, ending in '/'. Created on first use.
const std::string& work_dir();
// Writes bytes to a file of the private directory.
void put_file(const char* name, const uint8_t* data, size_t size);
// The library's records as at load, dll_dir = the private directory, no port access.
void fresh_state();
// Builds a box from text (it must be valid) and makes it the port backend,
// registered as enableDLLmessages_PortwardInit would do (no sink).
std::unique_ptr<tvsim::Box> attach_box(const std::string& box_text);
// Forgets the attached box and closes port access.
void detach_box();
// Links the generated bitstream files into the private directory.
void link_bitstreams();

}  // namespace fuzzing
