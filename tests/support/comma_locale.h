// A locale with a decimal comma, made for real: de_DE.UTF-8 compiled once per
// test process into a temporary directory that LOCPATH then names.
#pragma once

namespace testsupport {

// The locale's name ("de_DE.UTF-8"), valid for setlocale and newlocale once
// this has returned (LOCPATH is set); nullptr when it cannot be made
// (localedef or the de_DE source missing): the caller skips its test then.
const char* comma_locale();

}  // namespace testsupport
