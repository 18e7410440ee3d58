// A strict JSON check for the texts the shell posts to the page: one value,
// nothing after it, strings without raw control characters and with only
// the standard escapes. Used by the unit tests and the fuzzers.
#pragma once

#include <string_view>

bool IsStrictJson(std::string_view text);
