/*
 * Renders the table under a packet's hex rows: an optional block of frame header rows, then one
 * row per payload field with its value, drawn as a tree. TreeTexts builds the heading and the
 * header row leads once, and every packet reuses them. appendFieldTree pairs each declared field
 * with the FieldPlan at the same index, which supplies the colour, the padded name and type, the
 * wire offset and whether the field is an enum. Values come from appendScalar, or from the enum
 * text, which may be rewritten as a number or split into flag rows. The final row's branch glyph
 * is patched in place once the row is written.
 */
#include "hexdump/field_tree.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/ascii.hpp"
#include "base/sanitize.hpp"
#include "base/utf8.hpp"
#include "packet/text_format.hpp"

namespace kelvo {

namespace {

constexpr std::string_view notSentText = "\033[2m[not sent]\033[0m";
constexpr std::string_view flagSeparator = " | ";

template <typename Int>
void appendInt(std::string& out, Int value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// "0x" and upper-case hex digits, zero-padded to at least `width` digits.
void appendHex(std::string& out, std::uint64_t value, int width) {
    char digits[24];
    // to_chars writes lower-case hex with no padding, so the digits are counted, zero-padded up to
    // `width` and upper-cased. For example, 0x81 with width 2 gives "0x81", 0 with width 2 gives
    // "0x00", and 0x3 with width 0 gives "0x3".
    auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    const auto count = static_cast<int>(end - digits);
    out += "0x";
    if (count < width) out.append(static_cast<std::size_t>(width - count), '0');
    for (char* c = digits; c != end; ++c) out += upperASCII(*c);
}

// The element's type decides the format. Floats go to appendFloat, signed integers are read with
// asInt, and everything else is read with asUint. `i` is the element index, and scalars use 0.
void appendElement(std::string& out, const FieldValue& value, int i) {
    if (value.isFloat()) {
        appendFloat(out, value.asDouble(i));
    } else if (value.isSigned()) {
        appendInt(out, value.asInt(i));
    } else {
        appendInt(out, value.asUint(i));
    }
}

// Default text of an enum field's value: the enum text form, and for an
// array of enum values the elements' forms in brackets, blank-separated.
void appendEnumValueText(std::string& out, const FieldValue& value) {
    // This dereferences enumDef without a check, so the only caller reaches it through rows whose
    // FieldPlan has isEnum set.
    const codec::EnumDef& e = *value.def().enumDef;
    if (!value.def().isArray()) {
        appendEnumText(out, e, value.asUint());
        return;
    }
    out += '[';
    for (int i = 0; i < value.count(); ++i) {
        if (i > 0) out += ' ';
        appendEnumText(out, e, value.asUint(i));
    }
    out += ']';
}

// A header row's lead: blue branch, name and type padded to their columns.
std::string headerLead(std::string_view branch, std::string_view name, std::string_view type) {
    // The value is appended straight after this lead, so the lead sets the column layout for the
    // header rows: two blanks, the coloured branch, a blank, the name padded to 28 and the type
    // padded to 24.
    std::string lead = "  \033[34m";
    lead += branch;
    lead += ansiReset;
    lead += ' ';
    appendPadded(lead, name, 28);
    appendPadded(lead, type, 24);
    return lead;
}

struct TreeTexts {
    std::string heading;  // blank line, column heading, rule
    std::string headerTitle = "  \033[1mHeader\033[0m\n";
    std::string fieldsTitle = "\n  \033[1mFields\033[0m\n";
    std::string type, version, payloadLen, incompat, compat, seq, sys, comp, msgIdV1, msgIdV2,
        checksum;

    TreeTexts() {
        heading = "\n  ";
        heading += ansiBold;
        heading += "   ";
        appendPadded(heading, "Field", 28);
        appendPadded(heading, "Type", 24);
        heading += "Value";
        heading += ansiReset;
        heading += "\n  ";
        appendRule(heading, 72);
        heading += '\n';
        type = headerLead("├─", "_type", "str");
        version = headerLead("├─", "version", "u8");
        payloadLen = headerLead("├─", "payload_len", "u8");
        incompat = headerLead("├─", "incompat_flags", "u8");
        compat = headerLead("├─", "compat_flags", "u8");
        seq = headerLead("├─", "seq", "u8");
        sys = headerLead("├─", "sys_id", "u8");
        comp = headerLead("├─", "comp_id", "u8");
        msgIdV1 = headerLead("├─", "msg_id", "u8");
        msgIdV2 = headerLead("├─", "msg_id", "u24");
        checksum = headerLead("└─", "checksum", "u16");
    }
};

const TreeTexts& treeTexts() {
    // A function-local static is built on the first call, and C++ initialises it exactly once even
    // when several threads call at the same time.
    static const TreeTexts texts;
    return texts;
}

// The frame header's rows: ten for version 2, eight for version 1.
void appendHeaderRows(std::string& out, const Packet& pkt) {
    const TreeTexts& t = treeTexts();
    out += t.headerTitle;
    out += t.type;
    out += pkt.MsgName();
    out += '\n';
    out += t.version;
    // Any Version other than 2, including 0, is shown as 1. This matches the split the hex rows
    // use for choosing a layout.
    out += pkt.Version == 2 ? "2\n" : "1\n";
    out += t.payloadLen;
    appendInt(out, pkt.RawLen);
    out += '\n';
    // Only version 2 frames carry the two flag bytes, which is why version 2 has ten header rows
    // and version 1 has eight.
    if (pkt.Version == 2) {
        out += t.incompat;
        appendHex(out, pkt.IncompatFlags, 2);
        out += '\n';
        out += t.compat;
        appendHex(out, pkt.CompatFlags, 2);
        out += '\n';
    }
    out += t.seq;
    appendInt(out, pkt.Seq);
    out += '\n';
    out += t.sys;
    appendInt(out, pkt.SysID);
    out += '\n';
    out += t.comp;
    appendInt(out, pkt.CompID);
    out += '\n';
    out += pkt.Version == 2 ? t.msgIdV2 : t.msgIdV1;
    appendInt(out, pkt.MsgID);
    out += '\n';
    out += t.checksum;
    // The checksum is padded to four digits, so 0x00FF stays "0x00FF".
    appendHex(out, pkt.Checksum, 4);
    out += '\n';
}

// "├─" and "└─" differ only in their last UTF-8 byte.
constexpr char lastBranchByte = '\x94';

}  // namespace

void appendFloat(std::string& out, double value) {
    // NaN and infinities are caught first because to_chars would spell them "nan" and "inf".
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value > 0 ? "+Inf" : "-Inf";
    } else {
        // "%.7g": to_chars with general format and a precision follows printf.
        char digits[48];
        // Precision 7 in general format gives seven significant digits. For example, 12345678
        // becomes "1.234568e+07", and 0.1f widened to double becomes "0.1".
        auto end = std::to_chars(digits, digits + sizeof digits, value,
                                 std::chars_format::general, 7).ptr;
        out.append(digits, end);
    }
}

void appendScalar(std::string& out, const FieldValue& value) {
    const codec::FieldDef& def = value.def();
    if (def.isText) {
        // The value is already cut at its first NUL.
        appendSanitized(out, value.text());
    } else if (def.isArray()) {
        // Plain arrays are separated by a comma and blank. Arrays of enum values use blanks only,
        // in appendEnumValueText.
        out += '[';
        for (int i = 0; i < value.count(); ++i) {
            if (i > 0) out += ", ";
            appendElement(out, value, i);
        }
        out += ']';
    } else {
        appendElement(out, value, 0);
    }
}

void appendFieldTree(std::string& out, const Packet& pkt, const MessagePlan& plan, bool include,
                     int verbosity) {
    const TreeTexts& texts = treeTexts();
    out += texts.heading;
    const codec::MessageDef* msg = pkt.Def;
    // The plan is the message's, so it has a row for every field.
    const std::size_t rowCount =
        msg != nullptr ? std::min(msg->fields.size(), plan.fields().size()) : 0;
    if (include) {
        appendHeaderRows(out, pkt);
        // The "Fields" title is written only when field rows will follow, so a header-only table
        // has no empty section.
        if (rowCount > 0) out += texts.fieldsTitle;
    }
    if (rowCount == 0) return;

    // Flag names of the current row, pointing into `bitmaskText`.
    thread_local std::string bitmaskText;
    // The flag views point into the copy in bitmaskText, not into `out`. That is because `out` is
    // later resized and appended to, and reallocation would leave views into it dangling. Both
    // buffers are thread_local, so their storage is reused from row to row and from call to call.
    thread_local std::vector<std::string_view> flags;
    const std::size_t payloadLen = pkt.RawLen;
    for (std::size_t d = 0; d < rowCount; ++d) {
        const codec::FieldDef& def = msg->fields[d];
        const FieldPlan& field = plan.fields()[d];
        // The colour of the field's bytes where at least its first byte is carried.
        const std::string_view color =
            field.offset < static_cast<std::int64_t>(payloadLen) ? field.color : ansiReset;
        const bool last = d + 1 == rowCount;
        flags.clear();

        out += "  ";
        out += color;
        const std::size_t branchAt = out.size();
        out += "├─";
        out += field.tail;

        // The `payloadLen >= 1` guard means an empty payload marks no field as not sent. A field
        // that starts inside the payload but runs past its end still shows a value.
        const bool notSent = payloadLen >= 1 && field.offset >= static_cast<std::int64_t>(payloadLen);
        FieldValue value(def, pkt.Payload.data());
        // valueAt lets the units step tell whether any value text was written. When the enum text
        // is empty, no units follow.
        const std::size_t valueAt = out.size();
        if (notSent) {
            out += notSentText;
        } else if (!field.isEnum) {
            appendScalar(out, value);
        } else {
            const std::size_t mark = out.size();
            appendEnumValueText(out, value);
            const std::string_view text(out.data() + mark, out.size() - mark);
            // The enum text contains " | " only when it names more than one flag. A single flag or
            // a plain entry falls through to the next branch.
            if (text.find(flagSeparator) != std::string_view::npos) {
                if (verbosity >= 1) {
                    bitmaskText.assign(text);
                    std::string_view rest = bitmaskText;
                    // Each pass takes the text up to the next separator. When no separator is
                    // left, substr(0, npos) takes the rest and the loop ends, so "A | B" yields
                    // "A" and then "B".
                    for (;;) {
                        auto at = rest.find(flagSeparator);
                        flags.push_back(rest.substr(0, at));
                        if (at == std::string_view::npos) break;
                        rest.remove_prefix(at + flagSeparator.size());
                    }
                }
                // A scalar bitmask row shows its raw value in unpadded hex, for example 0x81. The
                // flag names, if split out, go on their own lines below.
                if (!def.isArray()) {
                    out.resize(mark);
                    appendHex(out, value.asUint(), 0);
                }
            } else if (!def.isArray() && verbosity < 1) {
                out.resize(mark);
                appendInt(out, value.asUint());
            }
        }
        // -vv: the value's units, where the definition gives them.
        if (verbosity >= 2 && !notSent && !def.units.empty() && out.size() > valueAt) {
            out += ' ';
            out += def.units;
        }
        out += '\n';
        // Only a final row without flags ends the tree here. A final row with flags keeps "├─",
        // and its last flag closes the tree instead.
        if (last && flags.empty()) out[branchAt + 2] = lastBranchByte;

        for (std::size_t f = 0; f < flags.size(); ++f) {
            const bool lastFlag = f + 1 == flags.size();
            out += "  ";
            out += color;
            // A flag that is not last continues the list. The closing flag uses "│   └─" when more
            // rows follow, and "    └─" on the final row so that no trunk runs below the tree.
            out += !lastFlag ? "│   ├─" : last ? "    └─" : "│   └─";
            out += ansiReset;
            out += ' ';
            out += flags[f];
            out += '\n';
        }
        // The trunk-only line separates a flag list from the next field row, and is left out after
        // the final row.
        if (!flags.empty() && !last) {
            out += "  ";
            out += color;
            out += "│";
            out += ansiReset;
            out += '\n';
        }
    }
}

}  // namespace kelvo
