#include "bridge/json_reader.h"

#include "common/crt.h"

namespace {

// The index of the first ':' after the first occurrence of "key" (quoted),
// or npos when the key or its colon is missing.
size_t FindKeyColon(std::string_view text, const char* key) {
    std::string pattern;
    pattern += '"';
    pattern += key;
    pattern += '"';
    const size_t at = text.find(pattern);
    if (at == std::string_view::npos) return std::string_view::npos;
    return text.find(':', at + pattern.size());
}

// The string whose opening quote is at text[open]; `end` is left at its
// closing quote (or at the end of the text when it has none).
std::string ReadString(std::string_view text, size_t open, size_t& end) {
    std::string value;
    size_t i = open + 1;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            // Escapes are not decoded: the backslash goes, the next byte stays.
            if (i + 1 < text.size()) {
                value += text[++i];
            } else {
                value += c;
            }
        } else if (c == '"') {
            break;
        } else {
            value += c;
        }
    }
    end = i;
    return value;
}

size_t SkipBlanks(std::string_view text, size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
    return at;
}

}  // namespace

std::string JsonGetString(std::string_view text, const char* key) {
    const size_t colon = FindKeyColon(text, key);
    if (colon == std::string_view::npos) return {};
    const size_t open = text.find('"', colon);
    if (open == std::string_view::npos) return {};
    size_t end = 0;
    return ReadString(text, open, end);
}

std::vector<std::string> JsonGetStrings(std::string_view text, const char* key) {
    std::vector<std::string> values;
    const size_t colon = FindKeyColon(text, key);
    if (colon == std::string_view::npos) return values;
    size_t at = SkipBlanks(text, colon + 1);
    if (at >= text.size() || text[at] != '[') return values;
    for (;;) {
        at = SkipBlanks(text, at + 1);
        if (at >= text.size() || text[at] != '"') return values;
        size_t end = 0;
        values.push_back(ReadString(text, at, end));
        at = SkipBlanks(text, end + 1);
        if (at >= text.size() || text[at] != ',') return values;
    }
}

bool JsonGetBool(std::string_view text, const char* key, bool fallback) {
    const size_t colon = FindKeyColon(text, key);
    if (colon == std::string_view::npos) return fallback;
    const size_t t = text.find("true", colon);
    const size_t f = text.find("false", colon);
    const bool isTrue = t < f;  // npos is the largest index
    const size_t nearer = isTrue ? t : f;
    if (nearer == std::string_view::npos || nearer >= colon + 8) return fallback;
    return isTrue;
}

double JsonGetNumber(std::string_view text, const char* key, double fallback) {
    const size_t colon = FindKeyColon(text, key);
    if (colon == std::string_view::npos) return fallback;
    size_t start = colon + 1;
    while (start < text.size() && text[start] == ' ') ++start;
    size_t consumed = 0;
    const double value = CrtStrtod(text.substr(start), consumed);
    return consumed == 0 ? fallback : value;
}
