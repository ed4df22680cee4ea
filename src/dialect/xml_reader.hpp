// Reads one MAVLink definition file into plain records: what the XML says,
// with line numbers, before any of it is checked against MAVLink's rules.
// The file is outside input: no DTD is accepted (so no entity can be
// declared or expanded and nothing outside the file is ever read), the
// element depth and the file size are bounded.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace kelvo::dialect {

inline constexpr std::size_t maxFileBytes = 16u << 20;  // common.xml is 0.7 MiB
inline constexpr int maxDepth = 64;                     // real files nest 6 deep

struct XmlInclude {
    std::string name;
    int line = 0;
};

struct XmlEntry {
    std::optional<std::string> name;
    std::optional<std::string> value;
    int line = 0;
};

struct XmlEnum {
    std::optional<std::string> name;
    bool bitmask = false;
    int line = 0;
    std::vector<XmlEntry> entries;
};

struct XmlField {
    std::optional<std::string> name;
    std::optional<std::string> type;
    std::optional<std::string> enumName;
    std::string units;
    bool extension = false;  // declared after <extensions/>
    int line = 0;
};

struct XmlMessage {
    std::optional<std::string> id;
    std::optional<std::string> name;
    int line = 0;
    std::vector<XmlField> fields;
};

struct XmlFile {
    std::vector<XmlInclude> includes;
    std::vector<XmlEnum> enums;       // document order
    std::vector<XmlMessage> messages; // document order
};

// A failure with the line it was found on (0 when it is about no line).
struct XmlError {
    int line = 0;
    std::string text;
};

// Parses the bytes of one file.
std::optional<XmlError> parseDefinitions(std::string_view bytes, XmlFile& out);

}  // namespace kelvo::dialect
