// Numbers with a unit and an SI prefix for the scope's labels and read-outs,
// always with a decimal point ("-1.250 ms", "500.0 Hz", "2.5 V").
#pragma once
#include <QString>

// v in `unit` with the prefix that suits it (p .. G) and four significant
// digits; with `step` > 0 the prefix and the decimals suit that step (axis
// labels of one axis then agree).
QString siText(double v, const char* unit, double step = 0);

// An axis step of 1, 2 or 5 times a power of ten giving about `n` intervals
// over `span`.
double axisStep(double span, int n);
