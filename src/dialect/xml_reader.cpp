/*
 * Turns one MAVLink definition file into the XmlFile records by driving expat's streaming
 * callbacks. parseDefinitions creates a parser, points its user data at a Reader and feeds it the
 * bytes in chunks. The Reader's start, end and text handlers track the depth and whether they are
 * inside an include, enum or message. Each opening tag appends a record to the matching vector of
 * out, so entries and fields attach to the last enum or message. The first failure a handler meets
 * is stored in Reader::error and stops the parser, and it is reported instead of expat's own
 * message.
 */
#include "dialect/xml_reader.hpp"

#include <expat.h>

#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace kelvo::dialect {

namespace {

struct ParserFree {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};
using ParserPtr = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree>;

class Reader {
public:
    Reader(XML_Parser parser, XmlFile& out) : parser_(parser), out_(out) {}

    std::optional<XmlError> error;

    void start(std::string_view tag, const XML_Char** atts) {
        // The depth is raised before the limit check, so the matching end call, which always
        // lowers it, keeps it balanced; with maxDepth 64 the 65th nested open tag fails.
        if (++depth_ > maxDepth) {
            fail(fmt::format("elements nest deeper than {}", maxDepth));
            return;
        }
        const int line = currentLine();
        if (depth_ == 1) {
            // Depth 1 is the root: only its name is checked, and none of its attributes are
            // recorded.
            if (tag != "mavlink") fail(fmt::format("the root element is <{}>, not <mavlink>", tag));
            return;
        }
        if (tag == "include" && depth_ == 2) {
            out_.includes.push_back({{}, line});
            inInclude_ = true;
        } else if (tag == "enum") {
            if (inEnum_) return fail("an <enum> inside an <enum>");
            XmlEnum& e = out_.enums.emplace_back();
            e.line = line;
            e.name = attribute(atts, "name");
            const auto bitmask = attribute(atts, "bitmask");
            // An absent bitmask attribute gives false; the compare ignores ASCII case, so "True"
            // and "TRUE" also give true.
            e.bitmask = bitmask && lowerEquals(*bitmask, "true");
            inEnum_ = true;
            // Remembered so that only direct children of this enum count as entries, and only its
            // own closing tag ends it.
            enumDepth_ = depth_;
        } else if (tag == "entry" && inEnum_ && depth_ == enumDepth_ + 1) {
            XmlEntry& entry = out_.enums.back().entries.emplace_back();
            entry.line = line;
            entry.name = attribute(atts, "name");
            entry.value = attribute(atts, "value");
        } else if (tag == "message") {
            if (inMessage_) return fail("a <message> inside a <message>");
            XmlMessage& m = out_.messages.emplace_back();
            m.line = line;
            m.id = attribute(atts, "id");
            m.name = attribute(atts, "name");
            inMessage_ = true;
            // Reset for each message, so an <extensions/> in one message never marks the fields of
            // the next.
            extensions_ = false;
            messageDepth_ = depth_;
        } else if (inMessage_ && depth_ == messageDepth_ + 1) {
            if (tag == "extensions") {
                extensions_ = true;
            } else if (tag == "field") {
                XmlField& f = out_.messages.back().fields.emplace_back();
                f.line = line;
                f.name = attribute(atts, "name");
                f.type = attribute(atts, "type");
                f.enumName = attribute(atts, "enum");
                // Missing units become an empty string, unlike the other attributes, which stay
                // nullopt.
                f.units = attribute(atts, "units").value_or("");
                f.extension = extensions_;
            }
        }
    }

    void end() {
        if (inInclude_ && depth_ == 2) inInclude_ = false;
        if (inEnum_ && depth_ == enumDepth_) inEnum_ = false;
        if (inMessage_ && depth_ == messageDepth_) inMessage_ = false;
        --depth_;
    }

    void text(std::string_view s) {
        if (!inInclude_) return;
        std::string& name = out_.includes.back().name;
        // expat may deliver one text run in several calls, so the name is built up piece by piece
        // and the 4096-byte bound is checked on the running total.
        if (name.size() + s.size() > 4096) return fail("an <include> longer than 4096 bytes");
        name += s;
    }

    void fail(std::string text) {
        // Only the first failure is kept; later calls leave it alone.
        if (error) return;
        error = XmlError{currentLine(), std::move(text)};
        // XML_FALSE makes the stop final, so XML_Parse returns an error status and
        // parseDefinitions reports this stored error.
        XML_StopParser(parser_, XML_FALSE);
    }

private:
    int currentLine() const { return static_cast<int>(XML_GetCurrentLineNumber(parser_)); }

    static std::optional<std::string> attribute(const XML_Char** atts, std::string_view name) {
        // expat passes attributes as name, value pairs ending with a null name pointer, hence the
        // step of two.
        for (int i = 0; atts[i] != nullptr; i += 2) {
            if (name == atts[i]) return std::string(atts[i + 1]);
        }
        return std::nullopt;
    }

    static bool lowerEquals(std::string_view s, std::string_view lower) {
        if (s.size() != lower.size()) return false;
        for (std::size_t i = 0; i < s.size(); ++i) {
            char c = s[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != lower[i]) return false;
        }
        return true;
    }

    XML_Parser parser_;
    XmlFile& out_;
    int depth_ = 0;
    bool inInclude_ = false;
    bool inEnum_ = false;
    int enumDepth_ = 0;
    bool inMessage_ = false;
    bool extensions_ = false;
    int messageDepth_ = 0;
};

Reader& readerOf(void* data) { return *static_cast<Reader*>(data); }

}  // namespace

std::optional<XmlError> parseDefinitions(std::string_view bytes, XmlFile& out) {
    if (bytes.size() > maxFileBytes)
        return XmlError{0, fmt::format("larger than {} MiB", maxFileBytes >> 20)};
    ParserPtr parser(XML_ParserCreate(nullptr));
    if (!parser) return XmlError{0, "out of memory"};
    XML_Parser p = parser.get();
    Reader reader(p, out);
    XML_SetUserData(p, &reader);
    XML_SetElementHandler(
        p,
        [](void* d, const XML_Char* name, const XML_Char** atts) { readerOf(d).start(name, atts); },
        [](void* d, const XML_Char*) { readerOf(d).end(); });
    XML_SetCharacterDataHandler(p, [](void* d, const XML_Char* s, int len) {
        readerOf(d).text({s, static_cast<std::size_t>(len)});
    });
    // A DTD is where entities are declared, external ones included: refusing
    // it at its first byte leaves nothing to expand and nothing to fetch.
    XML_SetStartDoctypeDeclHandler(
        p, [](void* d, const XML_Char*, const XML_Char*, const XML_Char*, int) {
            readerOf(d).fail("a DTD (<!DOCTYPE>) is not accepted: entities are not expanded");
        });
    // Parameter entities are never parsed, and any external entity reference is refused, so
    // nothing outside the given bytes is read.
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetExternalEntityRefHandler(
        p, [](XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
            return static_cast<int>(XML_STATUS_ERROR);
        });

    // Fed in pieces: expat takes an int length.
    constexpr std::size_t chunk = 1u << 20;
    std::size_t at = 0;
    // A do-while, so empty input still gets one final call with length 0 and last set, letting
    // expat report the missing root; 2.5 MiB goes in as 1, 1 and 0.5 MiB, with last set only on
    // the third.
    do {
        const std::size_t n = std::min(chunk, bytes.size() - at);
        const bool last = at + n == bytes.size();
        if (XML_Parse(p, bytes.data() + at, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) !=
            XML_STATUS_OK) {
            // A stop from a handler also makes XML_Parse fail, and the handler's message is the
            // more specific one.
            if (reader.error) return reader.error;
            return XmlError{static_cast<int>(XML_GetCurrentLineNumber(p)),
                            fmt::format("malformed XML: {}",
                                        XML_ErrorString(XML_GetErrorCode(p)))};
        }
        at += n;
    } while (at < bytes.size());
    if (reader.error) return reader.error;
    return std::nullopt;
}

}  // namespace kelvo::dialect
