// What the tests, benchmarks and fuzz targets share to run the library
// against a simulated box in a private directory: the directory itself (with
// links to the generated bitstream files), a fresh library state, the box
// attached as the port backend, and the link opened on it. No test
// framework in here.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace tvsim {
class Box;
}

namespace sandbox {

// The directory of the running program, where the build placed the bitstreams.
std::string program_dir();
// A new directory under $TMPDIR (else /tmp) named <stem>-XXXXXX, ending in '/';
// "" if it cannot be made.
std::string make_temp_dir(const char* stem);
// Removes a directory made by make_temp_dir with everything in it.
void remove_temp_dir(const std::string& dir);
// Links every bitstream file (*.LCB) of from_dir into to_dir.
void link_bitstreams(const std::string& from_dir, const std::string& to_dir);
// The library's records as at load (no box), with dll_dir = dir; the port
// session is left as it is.
void fresh_library_state(const std::string& dir);
// The link the bus drives, open at port as an initialisation leaves it:
// transfer mode io_status, wait state io_wait and, when given, the device
// code. Nothing is sent to the box (announce_mode() tells it the mode).
void open_link(uint16_t port, uint8_t io_status, uint8_t io_wait);
void open_link(uint16_t port, uint8_t io_status, uint8_t io_wait, uint16_t rev_dev);
// Builds a box from text and makes it the port backend; null and *error on a
// bad box file.
std::unique_ptr<tvsim::Box> attach_box(const std::string& box_text, std::string* error);

}  // namespace sandbox
