#include "hexdump/field_tree.hpp"

#include <cmath>
#include <map>

#include <fmt/format.h>

#include "hexdump/display_types.hpp"
#include "packet/layout.hpp"
#include "packet/text_format.hpp"

namespace kelvo {

namespace {

constexpr std::string_view reset = "\033[0m";
constexpr std::string_view bold = "\033[1m";
constexpr std::string_view headerBranchColor = "\033[34m";
constexpr std::string_view notSentText = "\033[2m[not sent]\033[0m";
constexpr std::string_view flagSeparator = " | ";

struct msgField {
    std::string_view name;
    std::string wireType;
    std::string_view enumWire;
    std::string_view color;
    std::string value;
    bool notSent = false;
    bool isBitmask = false;
    std::vector<std::string> flags;
};

// Default text of an enum field's value: the enum text form, and for an
// array of enum values the elements' forms in brackets, blank-separated.
std::string enumValueText(const FieldValue& value) {
    const codec::EnumDef& e = *value.def().enumDef;
    if (!value.def().isArray()) return enumText(e, value.asUint());
    std::string text = "[";
    for (int i = 0; i < value.count(); ++i) {
        if (i > 0) text += ' ';
        appendEnumText(text, e, value.asUint(i));
    }
    text += ']';
    return text;
}

std::vector<std::string> splitFlags(std::string_view text) {
    std::vector<std::string> flags;
    for (;;) {
        auto at = text.find(flagSeparator);
        flags.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) return flags;
        text.remove_prefix(at + flagSeparator.size());
    }
}

std::string elementText(const FieldValue& value, int i) {
    if (value.isFloat()) return formatFloat(value.asDouble(i));
    if (value.isSigned()) return fmt::format("{}", value.asInt(i));
    return fmt::format("{}", value.asUint(i));
}

void appendRow(std::string& out, std::string_view color, std::string_view branch,
               std::string_view name, std::string_view type, std::string_view value) {
    out += "  ";
    out += color;
    out += branch;
    out += reset;
    out += ' ';
    appendPadded(out, name, 28);
    appendPadded(out, type, 24);
    out += value;
    out += '\n';
}

}  // namespace

std::vector<HeaderField> buildHeaderFields(const Packet& pkt) {
    std::vector<HeaderField> rows;
    rows.push_back({"_type", "str", std::string(pkt.MsgName())});
    if (pkt.Version == 2) {
        rows.push_back({"version", "u8", "2"});
        rows.push_back({"payload_len", "u8", fmt::format("{}", pkt.rawLen)});
        rows.push_back({"incompat_flags", "u8", fmt::format("0x{:02X}", pkt.IncompatFlags)});
        rows.push_back({"compat_flags", "u8", fmt::format("0x{:02X}", pkt.CompatFlags)});
    } else {
        rows.push_back({"version", "u8", "1"});
        rows.push_back({"payload_len", "u8", fmt::format("{}", pkt.rawLen)});
    }
    rows.push_back({"seq", "u8", fmt::format("{}", pkt.Seq)});
    rows.push_back({"sys_id", "u8", fmt::format("{}", pkt.SysID)});
    rows.push_back({"comp_id", "u8", fmt::format("{}", pkt.CompID)});
    rows.push_back({"msg_id", pkt.Version == 2 ? "u24" : "u8", fmt::format("{}", pkt.MsgID)});
    rows.push_back({"checksum", "u16", fmt::format("0x{:04X}", pkt.Checksum)});
    return rows;
}

std::string hexUint(std::uint64_t value) { return fmt::format("0x{:X}", value); }

std::string decimalUint(std::uint64_t value) { return fmt::format("{}", value); }

std::string formatFloat(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    return fmt::format("{:.7g}", value);
}

std::string formatScalar(const FieldValue& value) {
    const codec::FieldDef& def = value.def();
    std::string text;
    if (def.isText) {
        // The value is already cut at its first NUL.
        appendTerminalSafe(text, value.text());
    } else if (def.isArray()) {
        text = "[";
        for (int i = 0; i < value.count(); ++i) {
            if (i > 0) text += ", ";
            text += elementText(value, i);
        }
        text += ']';
    } else {
        text = elementText(value, 0);
    }
    return text;
}

void printFields(std::string& out, const Packet& pkt, const AnnotationMap& annotations,
                 bool include, int verbosity) {
    std::map<std::string_view, std::string_view> colorByName;
    for (const auto& note : annotations.byOffset)
        if (!note.Label.empty()) colorByName[note.Label] = note.Color;

    std::vector<msgField> rows;
    if (const codec::MessageDef* msg = pkt.Def) {
        auto displayTypes = fieldDisplayTypes(msg);
        auto layout = MessageFields(msg);
        const std::size_t payloadLen = pkt.rawLen;
        rows.reserve(msg->fields.size());
        for (const auto& def : msg->fields) {
            msgField row;
            row.name = def.name;
            auto color = colorByName.find(def.name);
            row.color = color != colorByName.end() ? color->second : reset;
            row.wireType = std::move(displayTypes[def.name]);
            row.enumWire = def.enumDef != nullptr ? codec::baseTypeName(def.type) : "";
            std::int64_t offset = 0;
            for (const auto& info : layout)
                if (info.Name == def.name) offset = info.Offset;
            row.notSent = payloadLen >= 1 && offset >= static_cast<std::int64_t>(payloadLen);
            FieldValue value(def, pkt.payload.data());
            if (row.notSent) {
                row.value = notSentText;
            } else if (row.enumWire.empty()) {
                row.value = formatScalar(value);
            } else {
                std::string text = enumValueText(value);
                if (text.find(flagSeparator) != std::string::npos) {
                    row.isBitmask = true;
                    row.value = def.isArray() ? text : hexUint(value.asUint());
                    if (verbosity >= 1) row.flags = splitFlags(text);
                } else if (def.isArray() || verbosity >= 1) {
                    row.value = std::move(text);
                } else {
                    row.value = decimalUint(value.asUint());
                }
            }
            rows.push_back(std::move(row));
        }
    }

    out += fmt::format("\n  {}   ", bold);
    appendPadded(out, "Field", 28);
    appendPadded(out, "Type", 24);
    out += "Value";
    out += reset;
    out += "\n  ";
    for (int i = 0; i < 72; ++i) out += "─";
    out += '\n';

    if (include) {
        out += fmt::format("  {}Header{}\n", bold, reset);
        auto header = buildHeaderFields(pkt);
        for (std::size_t i = 0; i < header.size(); ++i) {
            appendRow(out, headerBranchColor, i + 1 == header.size() ? "└─" : "├─",
                      header[i].name, header[i].typeName, header[i].value);
        }
        if (!rows.empty()) out += fmt::format("\n  {}Fields{}\n", bold, reset);
    }

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const msgField& row = rows[i];
        const bool last = i + 1 == rows.size();
        appendRow(out, row.color, last && row.flags.empty() ? "└─" : "├─", row.name,
                  row.wireType, row.value);
        for (std::size_t f = 0; f < row.flags.size(); ++f) {
            const bool lastFlag = f + 1 == row.flags.size();
            std::string_view branch = !lastFlag ? "│   ├─" : last ? "    └─" : "│   └─";
            out += "  ";
            out += row.color;
            out += branch;
            out += reset;
            out += ' ';
            out += row.flags[f];
            out += '\n';
        }
        if (!row.flags.empty() && !last) out += fmt::format("  {}│{}\n", row.color, reset);
    }
}

}  // namespace kelvo
