/*
 * Loads dialect XML files at run time and turns them into a catalogue that becomes the active one.
 * Loader reads each top-level path with its includes depth first, checks names, types, values and
 * ids, and places each message's fields with placeFields; an include that finds no file on disk
 * may name a definition file of the compiled catalogue, whose enums and messages are then taken as
 * they are. Builder then merges the loaded enums and messages with the compiled ones by name and
 * by id, stores every string and table in the LoadedCatalogue and builds its sorted indexes.
 * useDialects runs both and keeps the result alive for the rest of the process.
 */
#include "dialect/dialect.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <optional>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/fd.hpp"
#include "base/sanitize.hpp"
#include "base/system_error.hpp"
#include "codec/wire_rules.hpp"
#include "dialect/xml_reader.hpp"

namespace kelvo::dialect {

namespace {

namespace fs = std::filesystem;

// Bounds on what a load may pile up, whatever the files say.
constexpr std::size_t maxFiles = 256;
// Counted over every file read from disk in one loadDialects call, checked after each file is
// read; compiled files do not count.
constexpr std::size_t maxTotalBytes = 64u << 20;  // all files of one load together
// With 16-bit indexes a table holds at most 0xFFFF entries, indexes 0 through 65534.
constexpr std::size_t maxTableSize = 0xFFFF;  // tables index messages and enums with 16 bits
// Message ids are 24 bits wide: at most 16777215.
constexpr std::uint32_t maxMessageId = 0xFFFFFF;
// Bounds both a message's whole payload after placing and an array's element count in parseType.
constexpr int maxPayload = 255;

// Names, types and paths in errors come from the files: nothing of them
// may reach the terminal as a control sequence.
Error errorAt(std::string_view file, int line, std::string_view text) {
    // A line of 0 means no line is known, and the error names the file alone.
    if (line > 0)
        return Error(fmt::format("dialect {}:{}: {}", sanitizeForTerminal(file), line,
                                 sanitizeForTerminal(text)));
    return Error(fmt::format("dialect {}: {}", sanitizeForTerminal(file), sanitizeForTerminal(text)));
}

// How a compiled definition file is named in errors and as a message's or enum's file.
std::string builtinLabel(std::string_view name) { return fmt::format("{} (built in)", name); }

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

// Names go into the output as they are (JSON keys, enum text, the terminal),
// so only identifier characters are accepted.
bool isName(std::string_view s) {
    // A letter or underscore first, then letters, digits or underscores: "_a1" passes, "1a" and ""
    // fail.
    return !s.empty() && isNameStart(s[0]) && std::all_of(s.begin(), s.end(), isNameChar);
}

bool isUpperName(std::string_view s) {
    // Digits and underscores are allowed; only lower-case letters fail, so "GPS_RAW_INT" passes
    // and "Gps" fails.
    return isName(s) && std::none_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Units are shown after values on the terminal: printable ASCII only.
bool isUnitsText(std::string_view s) {
    // Space through tilde, less the double quote and backslash: tabs, quotes and non-ASCII bytes
    // fail, and empty units pass.
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return c >= ' ' && c <= '~' && c != '"' && c != '\\'; });
}

std::optional<std::uint64_t> parseDigits(std::string_view s, int base) {
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    // For an unsigned target from_chars takes no sign, prefix or spaces, so callers strip "0x"
    // first; a value beyond 64 bits fails as out of range.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    // The whole text must be digits: "12abc" fails.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// An enum value as the definitions write them: decimal, 0x hex, 0b binary,
// 0o octal, or a power such as 2**15.
std::optional<std::uint64_t> parseValue(std::string_view s) {
    s = trimSpace(s);
    // The text is split at the first "**" and each side parsed again: "2**15" gives 32768,
    // "0x2**4" gives 16, and "2**3**2" gives 2 to the 9th, 512.
    if (auto pow = s.find("**"); pow != std::string_view::npos) {
        auto base = parseValue(s.substr(0, pow));
        auto exp = parseValue(s.substr(pow + 2));
        if (!base || !exp) return std::nullopt;
        std::uint64_t v = 1;
        for (std::uint64_t i = 0; i < *exp; ++i) {
            // Fails before a multiply would pass 64 bits: for 2**64, v is 2 to the 63rd at the
            // last step, more than UINT64_MAX / 2.
            if (*base != 0 && v > UINT64_MAX / *base) return std::nullopt;
            v *= *base;
            // Keeps the loop short for base 0 or 1 whatever the exponent; an exponent of 0 skips
            // the loop and gives 1, so 0**0 is 1.
            if (v == 0 || v == 1) break;  // 0**n and 1**n stay
        }
        return v;
    }
    // Needs a digit after the prefix: "0x" alone falls through to decimal and fails, "0o17" gives
    // 15.
    if (s.size() > 2 && s[0] == '0') {
        switch (s[1]) {
        case 'x': case 'X': return parseDigits(s.substr(2), 16);
        case 'b': case 'B': return parseDigits(s.substr(2), 2);
        case 'o': case 'O': return parseDigits(s.substr(2), 8);
        default: break;
        }
    }
    // Leading zeros are plain decimal: "010" is 10, not octal.
    return parseDigits(s, 10);
}

struct ParsedType {
    codec::BaseType type;
    std::uint16_t arrayLen;
};

// "uint8_t", "float[4]", "char[50]", "uint8_t_mavlink_version".
std::optional<ParsedType> parseType(std::string_view text) {
    text = trimSpace(text);
    // Read as a plain uint8_t scalar.
    if (text == "uint8_t_mavlink_version") return ParsedType{codec::BaseType::UInt8, 0};
    std::string_view base = text;
    std::uint16_t len = 0;
    if (auto open = text.find('['); open != std::string_view::npos) {
        // A '[' must close at the very end: "float[4" fails.
        if (text.back() != ']') return std::nullopt;
        // Only digits between the brackets: "char[50]" gives 50, while "[]" and "[ 4]" fail.
        auto n = parseDigits(text.substr(open + 1, text.size() - open - 2), 10);
        // Bounds the element count here; the payload in bytes is checked once the fields are
        // placed.
        if (!n || *n == 0 || *n > maxPayload) return std::nullopt;
        base = text.substr(0, open);
        len = static_cast<std::uint16_t>(*n);
    }
    // The element name must equal a typeTable name exactly: "float [4]" leaves "float " and fails.
    for (const auto& facts : codec::typeTable) {
        if (facts.xmlName == base) return ParsedType{facts.type, len};
    }
    return std::nullopt;
}

bool isIntegerType(codec::BaseType t) {
    // Every type but float, double and char counts as an integer, so an enum field may have any
    // integer width.
    return t != codec::BaseType::Float && t != codec::BaseType::Double &&
           t != codec::BaseType::Char;
}

// A field as the XML gives it; key is the lower-cased name, used for the duplicate check and the
// stored field name.
struct PendingField {
    std::string xmlName;
    std::string key;
    codec::BaseType type{};
    std::uint16_t arrayLen = 0;
    bool isText = false;
    bool extension = false;
    std::string enumName;
    std::string units;
    int line = 0;
};

// A message of the loaded files: read from a file, or taken unchanged from
// the compiled catalogue when a file includes one of its definition files.
struct PendingMessage {
    // Non-null for a message taken from the compiled catalogue: fields and wire then stay empty
    // and Builder uses the compiled definition.
    const codec::MessageDef* builtin = nullptr;
    std::uint32_t id = 0;
    std::string name;
    std::string file;  // where it is declared, as errors name it
    int line = 0;
    std::vector<PendingField> fields;
    codec::WireFacts wire;
};

struct PendingEnum {
    std::string name;
    bool bitmask = false;
    std::vector<std::pair<std::string, std::uint64_t>> entries;
    // Only such enums replace a compiled enum of the same name in Builder.
    bool fromFile = false;  // some file on disk declares or extends it
    std::string file;       // the first declaration's file
};

// Reads the files with their includes, depth first, includes before the
// file's own definitions (the generator's order), each file once.
class Loader {
public:
    // Filled in load order; Builder reads both tables once every path has loaded.
    std::vector<PendingMessage> messages;
    std::vector<PendingEnum> enums;

    Error loadTop(const std::string& path) {
        // The path as given is the display name of a top-level file.
        return loadFile(path, fs::path(path), nullptr, 0);
    }

private:
    struct Visit {
        // The canonical path lets one file reached by different relative paths load once.
        std::string key;      // canonical path, or "built-in:" + name
        std::string display;  // as errors name it
    };

    const codec::SourceFile* builtinFile(std::string_view name) const {
        for (const auto& f : codec::builtinCatalogue().files)
            if (f.name == name) return &f;
        return nullptr;
    }

    // Checks a file against the ones being read (a cycle) and the ones read
    // (nothing to do); returns whether to read it.
    Result<bool> enter(const Visit& v, const std::string* includer, int line) {
        // stack_ holds the files being read, outermost first; a match is a cycle, reported as the
        // chain from that file on, such as "a.xml -> b.xml -> a.xml".
        for (std::size_t i = 0; i < stack_.size(); ++i) {
            if (stack_[i].key != v.key) continue;
            std::string chain;
            for (std::size_t j = i; j < stack_.size(); ++j) chain += stack_[j].display + " -> ";
            chain += v.display;
            return errorAt(includer ? *includer : v.display, line,
                           "include cycle: " + chain);
        }
        // A file read to the end adds nothing again, so a file included from two places loads
        // once.
        if (done_.count(v.key) != 0) return false;
        // Counts files finished, so the 257th distinct file is refused.
        if (done_.size() >= maxFiles)
            return errorAt(includer ? *includer : v.display, line,
                           fmt::format("more than {} files included", maxFiles));
        return true;
    }

    Error loadFile(const std::string& display, const fs::path& path, const std::string* includer,
                   int line) {
        std::error_code ec;
        // When canonical fails, such as for a missing file, the path as given is the key and
        // readFile reports why it cannot be opened.
        const fs::path canonical = fs::canonical(path, ec);
        Visit v{ec ? path.string() : canonical.string(), display};
        Result<bool> go = enter(v, includer, line);
        if (go.failed()) return go.error();
        if (!go.value()) return {};
        Result<std::string> bytes = readFile(display, path);
        if (bytes.failed()) return bytes.error();
        totalBytes_ += bytes.value().size();
        if (totalBytes_ > maxTotalBytes)
            return errorAt(display, 0, fmt::format("the dialect files hold more than {} MiB together",
                                                   maxTotalBytes >> 20));

        XmlFile xml;
        // Parse errors carry their own line within the file.
        if (auto err = parseDefinitions(bytes.value(), xml)) return errorAt(display, err->line, err->text);
        // The file is on the stack while its includes load, so an include leading back to it is
        // seen as a cycle; includes are added before this file's own enums and messages.
        stack_.push_back(v);
        for (const XmlInclude& inc : xml.includes) {
            if (Error e = include(display, path, inc); e.failed()) return e;
        }
        stack_.pop_back();
        done_.insert(v.key);
        if (Error e = addEnums(display, xml); e.failed()) return e;
        return addMessages(display, xml);
    }

    Error loadBuiltin(const codec::SourceFile& file, const std::string& includer, int line) {
        // The prefix keeps compiled files apart from file paths in stack_ and done_.
        Visit v{"built-in:" + std::string(file.name), builtinLabel(file.name)};
        Result<bool> go = enter(v, &includer, line);
        if (go.failed()) return go.error();
        if (!go.value()) return {};
        stack_.push_back(v);
        for (std::string_view inc : file.includes) {
            const codec::SourceFile* f = builtinFile(inc);
            // A compiled file's includes must be compiled files too; a missing one is reported
            // with no line.
            if (f == nullptr) return errorAt(v.display, 0, fmt::format("no built-in file {}", inc));
            if (Error e = loadBuiltin(*f, v.display, 0); e.failed()) return e;
        }
        stack_.pop_back();
        done_.insert(v.key);
        return addBuiltin(file);
    }

    // An include names a file beside the including one; failing that, one of
    // the compiled catalogue's definition files by its file name.
    Error include(const std::string& display, const fs::path& path, const XmlInclude& inc) {
        const std::string_view name = trimSpace(inc.name);
        if (name.empty()) return errorAt(display, inc.line, "empty <include>");
        // Resolved against the including file's directory; lexically_normal folds "a/../b" to "b".
        const fs::path target = (path.parent_path() / fs::path(name)).lexically_normal();
        std::error_code ec;
        // A failing exists check counts as not found, and the compiled files are tried next.
        if (fs::exists(target, ec)) {
            // The display name is built the same way from the includer's display name, so errors
            // name the file as the user's path reaches it.
            const fs::path shown = (fs::path(display).parent_path() / fs::path(name)).lexically_normal();
            return loadFile(shown.string(), target, &display, inc.line);
        }
        // Only the last path part is looked up: "dir/x.xml" tries the compiled file "x.xml".
        if (const codec::SourceFile* f = builtinFile(fs::path(name).filename().string()))
            return loadBuiltin(*f, display, inc.line);
        return errorAt(display, inc.line,
                       fmt::format("include \"{}\" not found: no such file beside {} and no "
                                   "built-in definition file of that name",
                                   name, fs::path(display).filename().string()));
    }

    static Result<std::string> readFile(const std::string& display, const fs::path& path) {
        // Non-blocking, so that a FIFO given by mistake cannot hang the open.
        Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (!fd.valid()) return systemError("dialect " + sanitizeForTerminal(display), errno);
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return systemError("dialect " + sanitizeForTerminal(display), errno);
        // Directories, devices and FIFOs are refused after the open, before any read.
        if (!S_ISREG(st.st_mode)) return errorAt(display, 0, "not a regular file");
        // The per-file bound is taken from the stat size, before the buffer is made.
        if (static_cast<std::uint64_t>(st.st_size) > maxFileBytes)
            return errorAt(display, 0, fmt::format("larger than {} MiB", maxFileBytes >> 20));
        std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t got = 0;
        // Short reads continue and EINTR retries, until the buffer is full or the file ends.
        while (got < bytes.size()) {
            ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return systemError("dialect " + sanitizeForTerminal(display), errno);
            // A file that shrank since fstat ends early; resize keeps only the bytes read.
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    }

    // The first declaration's file stays the enum's file; later declarations of the name get the
    // same PendingEnum and extend it.
    PendingEnum& enumNamed(std::string_view name, std::string_view file) {
        auto it = enumIndex_.find(std::string(name));
        if (it != enumIndex_.end()) return enums[it->second];
        enumIndex_.emplace(std::string(name), enums.size());
        PendingEnum& e = enums.emplace_back();
        e.name = std::string(name);
        e.file = std::string(file);
        return e;
    }

    Error addEnums(const std::string& display, const XmlFile& xml) {
        for (const XmlEnum& x : xml.enums) {
            if (!x.name) return errorAt(display, x.line, "enum has no name");
            if (!isName(*x.name))
                return errorAt(display, x.line, fmt::format("enum name \"{}\" is not a name of "
                                                            "letters, digits and _", *x.name));
            // Only a new name counts against the limit; extending a known enum does not.
            if (enums.size() >= maxTableSize && enumIndex_.count(*x.name) == 0)
                return errorAt(display, x.line, "too many enums");
            PendingEnum& e = enumNamed(*x.name, display);
            e.fromFile = true;
            // Once any declaration marks the enum a bitmask it stays one.
            if (x.bitmask) e.bitmask = true;
            for (const XmlEntry& entry : x.entries) {
                if (!entry.name) return errorAt(display, entry.line, "entry has no name");
                if (!isName(*entry.name))
                    return errorAt(display, entry.line,
                                   fmt::format("entry name \"{}\" is not a name of letters, "
                                               "digits and _", *entry.name));
                // An enum's first entry without a value is 0.
                std::uint64_t value = 0;
                if (entry.value) {
                    auto v = parseValue(*entry.value);
                    if (!v)
                        return errorAt(display, entry.line,
                                       fmt::format("entry \"{}\" has a bad value \"{}\"",
                                                   *entry.name, *entry.value));
                    value = *v;
                } else if (!e.entries.empty()) {
                    // No value: the one after the enum's previous entry.
                    if (e.entries.back().second == UINT64_MAX)
                        return errorAt(display, entry.line,
                                       fmt::format("entry \"{}\" has no value and the previous "
                                                   "one is the largest",
                                                   *entry.name));
                    // One more than the enum's previous entry, even one from an earlier file: "A"
                    // = 3 then "B" with no value gives B = 4.
                    value = e.entries.back().second + 1;
                }
                if (e.entries.size() >= maxTableSize)
                    return errorAt(display, entry.line, "too many entries in one enum");
                e.entries.emplace_back(*entry.name, value);
            }
        }
        return {};
    }

    Error addMessages(const std::string& display, const XmlFile& xml) {
        for (const XmlMessage& x : xml.messages) {
            Result<PendingMessage> m = readMessage(display, x);
            if (m.failed()) return m.error();
            // Messages are added in file order; the first failure ends the whole load.
            if (Error e = addMessage(std::move(m).value()); e.failed()) return e;
        }
        return {};
    }

    static Result<PendingMessage> readMessage(const std::string& display, const XmlMessage& x) {
        PendingMessage m;
        m.file = display;
        m.line = x.line;
        if (!x.name) return errorAt(display, x.line, "message has no name");
        if (!isUpperName(*x.name))
            return errorAt(display, x.line,
                           fmt::format("message name \"{}\" is not upper case letters, digits "
                                       "and _", *x.name));
        m.name = *x.name;
        if (!x.id) return errorAt(display, x.line, fmt::format("message \"{}\" has no id", m.name));
        // Ids are decimal only: "0x10" fails here though enum values accept it.
        auto id = parseDigits(trimSpace(*x.id), 10);
        if (!id)
            return errorAt(display, x.line,
                           fmt::format("message \"{}\" has a bad id \"{}\"", m.name, *x.id));
        if (*id > maxMessageId)
            return errorAt(display, x.line,
                           fmt::format("message \"{}\" has id {}, beyond the largest MAVLink id {}",
                                       m.name, *id, maxMessageId));
        m.id = static_cast<std::uint32_t>(*id);
        // A message needs at least one field.
        if (x.fields.empty())
            return errorAt(display, x.line, fmt::format("message \"{}\" has no fields", m.name));

        // Keys are lower-cased, so "Lat" and "lat" clash as duplicates.
        std::set<std::string, std::less<>> keys;
        std::vector<codec::DeclaredField> declared;
        for (const XmlField& xf : x.fields) {
            PendingField f;
            f.line = xf.line;
            if (!xf.name) return errorAt(display, xf.line, "field has no name");
            if (!isName(*xf.name))
                return errorAt(display, xf.line,
                               fmt::format("field name \"{}\" is not a name of letters, digits "
                                           "and _", *xf.name));
            f.xmlName = *xf.name;
            f.key = lowerASCII(f.xmlName);
            if (!xf.type)
                return errorAt(display, xf.line, fmt::format("field \"{}\" has no type", f.xmlName));
            auto type = parseType(*xf.type);
            if (!type)
                return errorAt(display, xf.line, fmt::format("field \"{}\" has unknown type \"{}\"",
                                                             f.xmlName, *xf.type));
            f.type = type->type;
            f.arrayLen = type->arrayLen;
            // Only char arrays are text; a lone char is not.
            f.isText = f.type == codec::BaseType::Char && f.arrayLen > 0;
            f.extension = xf.extension;
            if (xf.enumName) {
                if (!isIntegerType(f.type))
                    return errorAt(display, xf.line,
                                   fmt::format("field \"{}\" has enum \"{}\" but type \"{}\", "
                                               "not an integer",
                                               f.xmlName, *xf.enumName, *xf.type));
                f.enumName = *xf.enumName;
            }
            if (!isUnitsText(xf.units))
                return errorAt(display, xf.line,
                               fmt::format("field \"{}\" has units that are not printable ASCII",
                                           f.xmlName));
            f.units = xf.units;
            if (!keys.insert(f.key).second)
                return errorAt(display, xf.line,
                               fmt::format("message \"{}\" has two fields named \"{}\"", m.name,
                                           f.key));
            m.fields.push_back(std::move(f));
        }
        // declared holds views into m.fields, which stays unchanged until placeFields has
        // returned.
        declared.reserve(m.fields.size());
        for (const PendingField& f : m.fields)
            declared.push_back({f.xmlName, f.type, f.arrayLen, f.extension});
        // offsets come back by declaration index, the order of m.fields, as makeMessage reads
        // them.
        m.wire = codec::placeFields(m.name, declared);
        // maxLen counts extensions; with it at most 255 every offset and the field count fit the
        // 8-bit casts in makeMessage.
        if (m.wire.maxLen > maxPayload)
            return errorAt(display, x.line,
                           fmt::format("message \"{}\" has a payload of {} bytes, more than {}",
                                       m.name, m.wire.maxLen, maxPayload));
        return m;
    }

    Error addBuiltin(const codec::SourceFile& file) {
        const codec::Catalogue& builtin = codec::builtinCatalogue();
        // Each part is a slice of a compiled enum's entries declared by this file, appended to the
        // enum of that name; fromFile stays false.
        for (const codec::EnumPart& part : file.enumParts) {
            const codec::EnumDef& def = builtin.enums[part.enumIndex];
            PendingEnum& e = enumNamed(def.name, file.name);
            if (part.bitmask) e.bitmask = true;
            for (const auto& entry : def.entries.subspan(part.first, part.count))
                e.entries.emplace_back(std::string(entry.name), entry.value);
        }
        for (std::uint16_t i : file.messages) {
            const codec::MessageDef& def = builtin.messages[i];
            PendingMessage m;
            // A compiled message carries no fields here: Builder rebinds the compiled definition.
            m.builtin = &def;
            m.id = def.id;
            m.name = std::string(def.name);
            m.file = builtinLabel(file.name);
            if (Error e = addMessage(std::move(m)); e.failed()) return e;
        }
        return {};
    }

    Error addMessage(PendingMessage m) {
        if (messages.size() >= maxTableSize)
            return errorAt(m.file, m.line, "too many messages");
        auto clash = [&](const PendingMessage& other) {
            std::string at = other.line > 0 ? fmt::format("{}:{}", other.file, other.line) : other.file;
            return fmt::format("\"{}\" (id {}) in {}", other.name, other.id, at);
        };
        // Ids must be unique across all loaded files and included compiled files.
        if (auto it = byId_.find(m.id); it != byId_.end())
            return errorAt(m.file, m.line,
                           fmt::format("message \"{}\" has id {}, already the id of {}", m.name,
                                       m.id, clash(messages[it->second])));
        if (auto it = byName_.find(m.name); it != byName_.end())
            return errorAt(m.file, m.line,
                           fmt::format("message name \"{}\" (id {}) is already the name of {}",
                                       m.name, m.id, clash(messages[it->second])));
        // Both maps hold positions in messages.
        byId_.emplace(m.id, messages.size());
        byName_.emplace(m.name, messages.size());
        messages.push_back(std::move(m));
        return {};
    }

    std::vector<Visit> stack_;
    std::set<std::string> done_;
    std::size_t totalBytes_ = 0;
    std::unordered_map<std::string, std::size_t> enumIndex_;
    std::unordered_map<std::uint32_t, std::size_t> byId_;
    std::unordered_map<std::string, std::size_t> byName_;
};

}  // namespace

// Merges what the loader read with the compiled catalogue into the tables of
// a LoadedCatalogue.
class Builder {
public:
    explicit Builder(LoadedCatalogue& out) : out_(out) {}

    Error build(const Loader& loaded) {
        const codec::Catalogue& builtin = codec::builtinCatalogue();

        // Enums: the compiled ones, each replaced by a loaded enum of its name
        // that some file declares or extends; new names after them.
        std::vector<const PendingEnum*> enumSlots(builtin.enums.size(), nullptr);
        std::vector<const PendingEnum*> newEnums;
        for (const PendingEnum& e : loaded.enums) {
            // An enum that only compiled files give keeps the compiled definition.
            if (!e.fromFile) continue;  // taken unchanged from compiled files: keep the compiled one
            // The slot is the compiled enum's index, found by pointer difference.
            if (const codec::EnumDef* def = codec::findEnum(builtin, e.name))
                enumSlots[static_cast<std::size_t>(def - builtin.enums.data())] = &e;
            else
                newEnums.push_back(&e);
        }
        if (builtin.enums.size() + newEnums.size() > maxTableSize)
            return Error("dialect: too many enums");
        out_.enums_.reserve(builtin.enums.size() + newEnums.size());
        for (std::size_t i = 0; i < builtin.enums.size(); ++i)
            out_.enums_.push_back(enumSlots[i] ? makeEnum(*enumSlots[i]) : builtin.enums[i]);
        for (const PendingEnum* e : newEnums) out_.enums_.push_back(makeEnum(*e));
        std::unordered_map<std::string_view, const codec::EnumDef*> enumByName;
        // Built once every enum is in place, so the pointers into out_.enums_ stay valid.
        for (const codec::EnumDef& e : out_.enums_) enumByName.emplace(e.name, &e);

        // Messages: the compiled ones, each replaced by the loaded message of
        // its id; new ids after them in load order.
        std::vector<const PendingMessage*> slots(builtin.messages.size(), nullptr);
        std::vector<const PendingMessage*> added;
        // Every loaded message, including ones taken from compiled files, fills the slot of a
        // compiled message of the same id; the Loader's id map leaves at most one per slot.
        for (const PendingMessage& m : loaded.messages) {
            if (const codec::MessageDef* def = codec::findMessage(builtin, m.id))
                slots[static_cast<std::size_t>(def - builtin.messages.data())] = &m;
            else
                added.push_back(&m);
        }
        if (builtin.messages.size() + added.size() > maxTableSize)
            return Error("dialect: too many messages");
        out_.messages_.reserve(builtin.messages.size() + added.size());
        auto place = [&](const PendingMessage* m, const codec::MessageDef* def) -> Error {
            // A message read from XML is built fresh; any other is a compiled definition, either
            // the loaded one or the slot's own when nothing loaded that id.
            if (m != nullptr && m->builtin == nullptr) {
                Result<codec::MessageDef> made = makeMessage(*m, enumByName);
                if (made.failed()) return made.error();
                out_.messages_.push_back(made.value());
            } else {
                out_.messages_.push_back(rebind(m ? *m->builtin : *def, enumByName));
            }
            return {};
        };
        // Compiled ids first in compiled order, then new ids in load order.
        for (std::size_t i = 0; i < builtin.messages.size(); ++i)
            if (Error e = place(slots[i], &builtin.messages[i]); e.failed()) return e;
        for (const PendingMessage* m : added)
            if (Error e = place(m, nullptr); e.failed()) return e;

        // A loaded message may not take the name of a compiled one it left in place.
        std::unordered_map<std::string_view, std::size_t> byName;
        // The Loader compared names only among loaded messages, so a compiled message left in
        // place may share a name with a loaded one; the scan stops at the first repeat.
        for (std::size_t i = 0; i < out_.messages_.size(); ++i) {
            auto [it, fresh] = byName.emplace(out_.messages_[i].name, i);
            if (fresh) continue;
            const std::size_t earlier = it->second;
            // The later entry is the loaded one when it lies past the compiled messages or fills a
            // slot; otherwise the earlier one is. A new message at index 300 clashing with an
            // untouched compiled one at 5 gives loadedAt 300.
            const bool laterLoaded = i >= builtin.messages.size() || slots[i] != nullptr;
            const std::size_t loadedAt = laterLoaded ? i : earlier;
            const std::size_t otherAt = laterLoaded ? earlier : i;
            const PendingMessage* m =
                loadedAt < builtin.messages.size() ? slots[loadedAt]
                                                   : added[loadedAt - builtin.messages.size()];
            return errorAt(m->file, m->line,
                           fmt::format("message name \"{}\" (id {}) is already the name of "
                                       "built-in message id {}",
                                       m->name, m->id, out_.messages_[otherAt].id));
        }

        // Ids are unique, so sorting the pairs sorts by id; sortedIds_ and indexById_ come out as
        // parallel arrays.
        std::vector<std::pair<std::uint32_t, std::uint16_t>> ids;
        ids.reserve(out_.messages_.size());
        for (std::size_t i = 0; i < out_.messages_.size(); ++i)
            ids.emplace_back(out_.messages_[i].id, static_cast<std::uint16_t>(i));
        std::sort(ids.begin(), ids.end());
        for (const auto& [id, index] : ids) {
            out_.sortedIds_.push_back(id);
            out_.indexById_.push_back(index);
        }
        // enumsByName_ holds enum indexes ordered by name.
        out_.enumsByName_.resize(out_.enums_.size());
        for (std::size_t i = 0; i < out_.enums_.size(); ++i)
            out_.enumsByName_[i] = static_cast<std::uint16_t>(i);
        std::sort(out_.enumsByName_.begin(), out_.enumsByName_.end(),
                  [&](std::uint16_t a, std::uint16_t b) {
                      return out_.enums_[a].name < out_.enums_[b].name;
                  });
        // The view points at the tables just stored; the file list stays the compiled one's.
        out_.view_ = codec::Catalogue{out_.messages_,  out_.enums_,       out_.sortedIds_,
                                      out_.indexById_, out_.enumsByName_, builtin.files};
        return {};
    }

private:
    // Stores s in the catalogue and returns a view of the stored copy.
    std::string_view keep(std::string s) { return out_.strings_.emplace_back(std::move(s)); }

    codec::EnumDef makeEnum(const PendingEnum& e) {
        std::vector<codec::EnumEntry> entries;
        entries.reserve(e.entries.size());
        for (const auto& [name, value] : e.entries) entries.push_back({keep(name), value});
        auto& stored = out_.entries_.emplace_back(std::move(entries));
        return codec::EnumDef{keep(e.name), e.bitmask, stored, keep(e.file)};
    }

    // A compiled message with its enum fields pointing at this catalogue's enums.
    codec::MessageDef rebind(const codec::MessageDef& def,
                             const std::unordered_map<std::string_view, const codec::EnumDef*>& enums) {
        std::vector<codec::FieldDef> fields(def.fields.begin(), def.fields.end());
        for (codec::FieldDef& f : fields)
            if (f.enumDef != nullptr) f.enumDef = enums.at(f.enumDef->name);
        codec::MessageDef out = def;
        // The field array is copied into this catalogue's storage so enum pointers can change.
        out.fields = out_.fields_.emplace_back(std::move(fields));
        return out;
    }

    Result<codec::MessageDef> makeMessage(
        const PendingMessage& m,
        const std::unordered_map<std::string_view, const codec::EnumDef*>& enums) {
        std::vector<codec::FieldDef> fields;
        fields.reserve(m.fields.size());
        bool hasText = false;
        for (std::size_t i = 0; i < m.fields.size(); ++i) {
            const PendingField& f = m.fields[i];
            const codec::EnumDef* enumDef = nullptr;
            if (!f.enumName.empty()) {
                // Looked up among all enums of the result, so a field may name an enum from a
                // later file or the compiled catalogue.
                auto it = enums.find(f.enumName);
                if (it == enums.end())
                    return errorAt(m.file, f.line,
                                   fmt::format("field \"{}\" has unknown enum \"{}\"", f.xmlName,
                                               f.enumName));
                enumDef = it->second;
            }
            hasText = hasText || f.isText;
            fields.push_back(codec::FieldDef{keep(f.key), f.type, f.arrayLen, f.isText, f.extension,
                                             static_cast<std::uint8_t>(m.wire.offsets[i]), enumDef,
                                             f.units.empty() ? std::string_view() : keep(f.units)});
        }
        // At most 255 fields fit, as each takes a byte and the payload is at most 255 bytes, so
        // 8-bit indexes suffice.
        std::vector<std::uint8_t> sorted(fields.size());
        for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = static_cast<std::uint8_t>(i);
        std::sort(sorted.begin(), sorted.end(),
                  [&](std::uint8_t a, std::uint8_t b) { return fields[a].name < fields[b].name; });
        auto& storedFields = out_.fields_.emplace_back(std::move(fields));
        auto& storedSorted = out_.sortedByName_.emplace_back(std::move(sorted));
        return codec::MessageDef{m.id,
                                 keep(m.name),
                                 m.wire.crcExtra,
                                 static_cast<std::uint8_t>(m.wire.minLen),
                                 static_cast<std::uint8_t>(m.wire.maxLen),
                                 storedFields,
                                 storedSorted,
                                 hasText,
                                 keep(m.file)};
    }

    LoadedCatalogue& out_;
};

Result<std::unique_ptr<LoadedCatalogue>> loadDialects(const std::vector<std::string>& paths) {
    Loader loader;
    // One Loader for all paths: a file shared by two paths loads once, and ids and names must be
    // unique across all of them.
    for (const std::string& path : paths) {
        if (Error e = loader.loadTop(path); e.failed()) return e;
    }
    auto out = std::make_unique<LoadedCatalogue>();
    // Building starts only after every path has loaded.
    if (Error e = Builder(*out).build(loader); e.failed()) return e;
    return out;
}

Error useDialects(const std::vector<std::string>& paths) {
    // With no paths the active catalogue stays as it is.
    if (paths.empty()) return {};
    Result<std::unique_ptr<LoadedCatalogue>> loaded = loadDialects(paths);
    if (loaded.failed()) return loaded.error();
    // Kept for the rest of the process: packets and per-message caches hold
    // pointers into it.
    static std::vector<std::unique_ptr<LoadedCatalogue>> kept;
    // Each call adds to this vector, so catalogues made active earlier remain alive too.
    kept.push_back(std::move(loaded).value());
    codec::setActiveCatalogue(kept.back()->catalogue());
    return {};
}

}  // namespace kelvo::dialect
