// The size number format: every size the program shows as text goes through
// FloatToStrF(value, ffGeneral, 3, 2).
#pragma once

#include <string>

enum TFloatFormat { ffGeneral };

// The general format with the given precision; only precision 3 is used by the
// program and only that is supported. Digits has no effect in the general
// format. The decimal separator is the application's (DecimalSeparator).
std::string FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits);

// Same, with an explicit decimal separator (pure; what tests call).
std::string FormatGeneral3(double Value, char DecimalSeparator);
