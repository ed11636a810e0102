// Numbers in the C notation, whatever locale the host program set. The box's
// files and texts are read and written with a decimal point: a calibration
// written under a locale with a decimal comma would be read back by the next
// program as a different number, or not at all.
#pragma once
#include <locale.h>

// A thread's formatting in the C locale for the life of the object (the
// exports hold one). The caller's locale is kept, and CallerLocale puts it
// back around the caller's own code: the message sink and the host hooks.
class CNumbers {
public:
    CNumbers();
    ~CNumbers();
    CNumbers(const CNumbers&) = delete;
    CNumbers& operator=(const CNumbers&) = delete;

private:
    locale_t before_;
    locale_t outer_caller_;
};

class CallerLocale {
public:
    CallerLocale();
    ~CallerLocale();
    CallerLocale(const CallerLocale&) = delete;
    CallerLocale& operator=(const CallerLocale&) = delete;

private:
    locale_t before_;
};

// Readers of one number at *p: blanks, then the number as the C library's
// conversions in the C locale read it (a leading sign; decimal floats with
// exponent, "inf" and "nan"; integers in `base`, where 0 takes 0x.. as
// hexadecimal and 0.. as octal). On success *p is advanced
// past the number. false: no number there, or one too large for its type
// (errno-free: nothing is wrapped). No hexadecimal floats.
bool read_c_float(const char** p, float* out);
bool read_c_double(const char** p, double* out);
bool read_c_unsigned(const char** p, int base, unsigned long* out);
bool read_c_signed(const char** p, int base, long* out);

// True when a number read up to p stands whole: what follows is the end of
// the text or a blank (space, tab, CR, LF). "4.6x" or "0,021963" read only
// in part.
bool ends_number(const char* p);
