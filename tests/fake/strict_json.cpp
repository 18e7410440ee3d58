/*
 * Checks a text against the JSON grammar by recursive descent, building no values: a cursor moves
 * forward over the text, and each grammar function consumes what it accepts or returns false. A
 * false travels straight up to the entry point, so a cursor left in mid-value is never used again.
 * Value picks the rule by the next character, and arrays and objects call back into it for their
 * contents.
 */
#include "strict_json.h"

#include <cstddef>

namespace {

struct Cursor {
    std::string_view text;
    size_t at = 0;
    int depth = 0;

    bool AtEnd() const { return at >= text.size(); }
    // The end reads as '\0', which begins no value and is no digit, so callers need no end check
    // of their own.
    char Peek() const { return AtEnd() ? '\0' : text[at]; }
    bool Take(char c) {
        if (AtEnd() || text[at] != c) return false;
        ++at;
        return true;
    }
    void SkipSpace() {
        while (!AtEnd() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
    }
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool Value(Cursor& in);

bool Literal(Cursor& in, std::string_view word) {
    if (in.text.substr(in.at, word.size()) != word) return false;
    in.at += word.size();
    return true;
}

bool String(Cursor& in) {
    if (!in.Take('"')) return false;
    while (!in.AtEnd()) {
        // Unsigned, so that UTF-8 bytes from 0x80 up don't compare as negative and get refused as
        // control characters.
        const unsigned char c = static_cast<unsigned char>(in.text[in.at++]);
        if (c == '"') return true;
        if (c < 0x20) return false;
        if (c != '\\') continue;
        if (in.AtEnd()) return false;
        const char escape = in.text[in.at++];
        if (escape == 'u') {
            for (int i = 0; i < 4; ++i)
                if (in.AtEnd() || !IsHex(in.text[in.at++])) return false;
        } else if (std::string_view("\"\\/bfnrt").find(escape) == std::string_view::npos) {
            return false;
        }
    }
    return false;
}

bool Digits(Cursor& in) {
    if (!IsDigit(in.Peek())) return false;
    while (IsDigit(in.Peek())) ++in.at;
    return true;
}

bool Number(Cursor& in) {
    in.Take('-');
    // A leading 0 stands alone: in 01 the 1 is left unread, and the caller finds it where a comma,
    // a bracket or the end must be.
    if (!in.Take('0') && !Digits(in)) return false;
    if (in.Take('.') && !Digits(in)) return false;
    if (in.Peek() == 'e' || in.Peek() == 'E') {
        ++in.at;
        if (!in.Take('+')) in.Take('-');
        if (!Digits(in)) return false;
    }
    return true;
}

template <typename Member>
bool Sequence(Cursor& in, char open, char close, Member member) {
    // The 65th nested bracket fails, which bounds the recursion.
    if (!in.Take(open) || ++in.depth > 64) return false;
    in.SkipSpace();
    if (!in.Take(close)) {
        do {
            in.SkipSpace();
            // After a comma a member must follow, so [1,] fails here, while [] never enters the
            // loop.
            if (!member(in)) return false;
            in.SkipSpace();
        } while (in.Take(','));
        if (!in.Take(close)) return false;
    }
    --in.depth;
    return true;
}

bool Value(Cursor& in) {
    switch (in.Peek()) {
        case '{':
            return Sequence(in, '{', '}', [](Cursor& c) {
                if (!String(c)) return false;
                c.SkipSpace();
                if (!c.Take(':')) return false;
                c.SkipSpace();
                return Value(c);
            });
        case '[': return Sequence(in, '[', ']', [](Cursor& c) { return Value(c); });
        case '"': return String(in);
        case 't': return Literal(in, "true");
        case 'f': return Literal(in, "false");
        case 'n': return Literal(in, "null");
        default: return Number(in);
    }
}

}  // namespace

bool IsStrictJson(std::string_view text) {
    Cursor in{text};
    in.SkipSpace();
    if (!Value(in)) return false;
    in.SkipSpace();
    return in.AtEnd();
}
