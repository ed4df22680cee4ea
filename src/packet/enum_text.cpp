/*
 * Adapts a std::string to the writer interface writeEnumText expects, so appendEnumText shares the
 * one enum-text rule.
 */
#include "packet/enum_text.hpp"

#include <charconv>

#include "packet/packet.hpp"

namespace kelvo {

namespace {

struct StringOut {
    std::string& s;
    void put(char c) { s += c; }
    void put(std::string_view text) { s += text; }
    void number(std::uint64_t v) {
        // A uint64 has at most twenty decimal digits, so 24 always fits.
        char digits[24];
        s.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
    }
};

}  // namespace

void appendEnumText(std::string& out, const codec::EnumDef& e, std::uint64_t value) {
    StringOut w{out};
    writeEnumText(w, e, value);
}

}  // namespace kelvo
