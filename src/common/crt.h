// C run-time behaviours that the shell's rules rest on, pinned to the Windows
// semantics so that every platform and C run time gives the same answers
// (Linux has a 64-bit long; Wine's msvcrt wraps where Microsoft clamps).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// strtoul(text, nullptr, 10) with a 32-bit unsigned long: leading white space,
// an optional sign (minus negates modulo 2^32), overflow gives 4294967295 and
// no digits give 0.
uint32_t CrtStrtoul(std::string_view text);

// atoi as Microsoft documents it: overflow clamps to INT_MAX / INT_MIN.
int32_t CrtAtoi(std::string_view text);

// strtod in the "C" locale on a text that need not be terminated: decimal,
// hexadecimal, infinity and NaN forms. consumed is 0 when nothing converted;
// an out-of-range value gives the infinity or zero that strtod returns.
double CrtStrtod(std::string_view text, size_t& consumed);

// sscanf(text, "%u.%u.%u", ...) into numbers preset by the caller: the count
// of numbers filled, or -1 (EOF) when the text ends before the first one.
int CrtScanVersion(std::string_view text, uint32_t numbers[3]);

// _stricmp on ASCII: 0 when equal ignoring the case of A-Z.
int CrtStricmp(std::string_view a, std::string_view b);
