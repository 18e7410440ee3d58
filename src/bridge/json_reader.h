// Reads single values out of small, flat JSON texts by plain text search.
// Nothing is validated and nothing fails: a value that can't be found gives
// the empty string or the caller's fallback. The first occurrence of the
// quoted key wins wherever it stands, also inside a string value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

std::string JsonGetString(std::string_view text, const char* key);
// The strings of an array of strings, in order: ["a", "b"]. Reading stops at
// the first element that is not a string; no array gives none.
std::vector<std::string> JsonGetStrings(std::string_view text, const char* key);
bool JsonGetBool(std::string_view text, const char* key, bool fallback);
double JsonGetNumber(std::string_view text, const char* key, double fallback);
