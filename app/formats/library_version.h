// The version of the shared library this process runs, as its file name
// carries it: libtarvenix.so.1.0 gives "1.0 (libtarvenix.so.1.0)". Shared by
// the command-line tool and quorin-term for their --version and about texts.
#pragma once

#include <string>

namespace tvfmt {

// "unknown" when no libtarvenix.so is loaded (a program linked with the
// static library), "unknown (NAME)" when its real file name has no version.
std::string library_version();

}  // namespace tvfmt
