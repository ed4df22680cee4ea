// Naming rules: CamelCase type and field names to MAVLink's snake case.
#include "base/ascii.hpp"
#include "packet/packet.hpp"

namespace kelvo {

namespace {

// Puts "_" before every ASCII capital but the first character, then maps
// the case of every character with `conv`.
template <typename Conv>
std::string snakeWalk(std::string_view s, Conv conv) {
    std::string out;
    out.reserve(s.size() + s.size() / 2);
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (i > 0 && c >= 'A' && c <= 'Z') out += '_';
        out += conv(c);
    }
    return out;
}

}  // namespace

std::string camelToUpperSnake(std::string_view s) {
    return snakeWalk(s, [](char c) { return upperASCII(c); });
}

std::string camelToSnake(std::string_view s) {
    return snakeWalk(s, [](char c) { return lowerASCII(c); });
}

// The catalogue is generated with the final MAVLink names, so no conversion
// is needed at run time.
std::string_view msgTypeName(const codec::MessageDef& m) { return m.name; }

std::string_view mavFieldName(const codec::FieldDef& f) { return f.name; }

}  // namespace kelvo
