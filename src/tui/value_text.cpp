/*
 * Turns decoded field values into the short text that stream rows show, and picks which fields a
 * row shows. appendShort finds the decimal exponent from to_chars' scientific form and then keeps
 * either that form or the fixed one. appendElement formats one element by its enum or base type,
 * and appendValueText passes text through unchanged, prints scalars directly and puts array
 * elements in brackets. topFields returns pointers into the packet's message definition, so they
 * stay valid only while that definition does.
 */
#include "tui/value_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kelvo {
namespace {

// Names that topFields looks for first, in this order; a name the message lacks is skipped.
constexpr std::string_view kPreferred[] = {
    "roll", "pitch", "yaw", "lat", "lon", "alt", "airspeed", "groundspeed", "time_boot_ms",
    "voltage_battery", "vx", "vy", "vz", "xacc", "yacc", "zacc"};

// F is float or double. to_chars without a precision gives the fewest digits that read back to the
// same F, so float 0.1 prints "0.1" and not its double expansion.
template <typename F>
void appendShort(std::string& out, F v) {
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v > 0 ? "+Inf" : "-Inf";
        return;
    }
    char buf[64];
    // Scientific form is written first only to learn the exponent; buf is written over below when
    // fixed form is chosen.
    auto sci = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    // Scientific text is "d[.ddd]e±XX": the decimal exponent follows the 'e'.
    char* e = std::find(buf, sci.ptr, 'e');
    int exp = 0;
    // For "1e+06" expText points at "06" and exp is 6; for "1.5e-07" it points at "-07" and exp is
    // -7.
    const char* expText = e + 1 + (e[1] == '+');  // from_chars takes no '+'
    std::from_chars(expText, sci.ptr, exp);
    // Zero is left out so that 0 and -0 print as "0" and "-0". At the edges, 0.0001 (exp -4) stays
    // fixed, 0.00001 goes to "1e-05", 123456 stays fixed and 1e6 gives "1e+06".
    if (v != 0 && (exp < -4 || exp >= 6)) {
        out.append(buf, e + 2);  // mantissa, 'e' and sign
        std::string_view digits(e + 2, static_cast<std::size_t>(sci.ptr - (e + 2)));
        while (digits.size() > 2 && digits.front() == '0') digits.remove_prefix(1);
        // A one-digit exponent is padded to two.
        if (digits.size() < 2) out += '0';
        out += digits;
        return;
    }
    auto fix = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    out.append(buf, fix.ptr);
}

// i is the element index, 0 for a scalar. An enum field prints as enum text whatever its base
// type, with the value read as unsigned.
void appendElement(std::string& out, const FieldValue& v, int i) {
    const codec::FieldDef& d = v.def();
    if (d.enumDef) {
        appendEnumText(out, *d.enumDef, v.asUint(i));
        return;
    }
    char buf[24];
    switch (d.type) {
    // Float elements are narrowed back to float so the shortest digits are found at float width.
    case codec::BaseType::Float: appendShort(out, static_cast<float>(v.asDouble(i))); return;
    case codec::BaseType::Double: appendShort(out, v.asDouble(i)); return;
    case codec::BaseType::UInt8:
    case codec::BaseType::UInt16:
    case codec::BaseType::UInt32:
    case codec::BaseType::UInt64:
    // A Char element of a non-text field prints as its number.
    case codec::BaseType::Char: {
        auto r = std::to_chars(buf, buf + sizeof buf, v.asUint(i));
        out.append(buf, r.ptr);
        return;
    }
    default: {
        auto r = std::to_chars(buf, buf + sizeof buf, v.asInt(i));
        out.append(buf, r.ptr);
        return;
    }
    }
}

}  // namespace

void appendShortFloat(std::string& out, double v, bool single) {
    if (single) appendShort(out, static_cast<float>(v));
    else appendShort(out, v);
}

void appendValueText(std::string& out, const FieldValue& v) {
    const codec::FieldDef& d = v.def();
    if (d.isText) {
        out += v.text();
        return;
    }
    if (!d.isArray()) {
        appendElement(out, v, 0);
        return;
    }
    out += '[';
    for (int i = 0; i < d.count(); ++i) {
        if (i) out += ' ';
        appendElement(out, v, i);
    }
    out += ']';
}

std::vector<const codec::FieldDef*> topFields(const Packet& p, std::size_t max) {
    std::vector<const codec::FieldDef*> fields;
    // A packet without a definition, or a max of 0, gives no fields.
    if (!p.Def || max == 0) return fields;
    for (std::string_view n : kPreferred) {
        // The size is checked before each search, so the preferred loop stops as soon as it is
        // full.
        if (fields.size() >= max) return fields;
        auto f = std::find_if(p.Def->fields.begin(), p.Def->fields.end(),
                              [&](const codec::FieldDef& d) { return d.name == n; });
        if (f != p.Def->fields.end()) fields.push_back(&*f);
    }
    // Fill up in the message's own declaration order, so rows stay steady.
    for (const auto& f : p.Def->fields) {
        if (fields.size() >= max) break;
        // Preferred fields already taken are skipped, so no field appears twice.
        if (std::find(fields.begin(), fields.end(), &f) == fields.end()) fields.push_back(&f);
    }
    return fields;
}

}  // namespace kelvo
