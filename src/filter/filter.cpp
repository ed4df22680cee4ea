/*
 * Parses comma-separated filter text into a Filter and decides whether packets pass it.
 * parseFilter folds each key to lower case, picks the key through its aliases, and parses the
 * value: sys and comp values become 256-bit sets, and message values become numeric ids or name
 * prefixes. Match requires every key that is set to pass. HeaderFilter copies those parts and,
 * when a message key is set, works out once for each catalogue entry whether it passes, so a
 * header check needs only an index lookup. An id outside the catalogue is judged by rawMatches
 * using the name MSG_<id>.
 */
#include "filter/filter.hpp"

#include <charconv>
#include <initializer_list>
#include <string>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "packet/parse_number.hpp"
#include "packet/text_format.hpp"

namespace kelvo {
namespace {

// Compares exactly; callers pass a key already folded to lower case.
bool isOneOf(std::string_view key, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names) {
        if (key == n) return true;
    }
    return false;
}

// An 8-bit id for the sys or comp key; `label` names the key in the error.
Result<std::uint8_t> parseID8(std::string_view label, std::string_view value) {
    // The 8 limits the value to 0 to 255. The error gains a prefix such as sys "256": that names
    // the key and quotes the alternative.
    const Result<std::uint64_t> n = parseUnsigned(value, 8);
    if (n.failed()) return n.error().wrap(fmt::format("{} {}: ", label, quoteText(value)));
    return static_cast<std::uint8_t>(n.value());
}

// Calls fn with each alternative of a value ("1|255"), trimmed.
template <class Fn>
Error forEachAlternative(std::string_view value, Fn fn) {
    for (;;) {
        const std::size_t bar = value.find('|');
        // Text with no '|' calls fn once with all of it. "1|" calls it twice, the second time with
        // empty text. The first error stops the loop.
        if (Error err = fn(trimSpace(value.substr(0, bar))); err.failed()) return err;
        if (bar == std::string_view::npos) return {};
        value.remove_prefix(bar + 1);
    }
}

Error parseIDs(std::string_view label, std::string_view value,
               std::optional<std::bitset<256>>& out) {
    // out is assigned only after every alternative parses, so a failure leaves it unset. A later
    // item of the same key replaces the whole set, and a repeated id just sets the same bit again.
    std::bitset<256> ids;
    Error err = forEachAlternative(value, [&](std::string_view alt) {
        const Result<std::uint8_t> id = parseID8(label, alt);
        if (id.failed()) return id.error();
        ids.set(id.value());
        return Error();
    });
    if (err.failed()) return err;
    out = ids;
    return {};
}

// A number is an id; anything else (even one too big for 32 bits) is a name.
void parseMessages(std::string_view value, Filter& f) {
    // Never fails: an alternative that does not parse as a 32-bit unsigned number ("-1", "",
    // "4294967296") becomes a name. The lambda returns no error, so forEachAlternative's result is
    // ignored.
    MsgAlternatives alts;
    forEachAlternative(value, [&](std::string_view alt) {
        if (const Result<std::uint64_t> id = parseUnsigned(alt, 32); id.ok()) {
            alts.ids.push_back(static_cast<std::uint32_t>(id.value()));
        } else {
            alts.names.emplace_back(alt);
        }
        return Error();
    });
    // One name sends the whole item, its ids included, to MsgNames: m=30|GPS becomes names holding
    // id 30 and "GPS". Only an all-numeric item goes to MsgIDs.
    if (alts.names.empty()) f.MsgIDs = std::move(alts);
    else f.MsgNames = std::move(alts);
}

bool matchesAny(const MsgAlternatives& alts, const Packet& packet) {
    for (std::uint32_t id : alts.ids) {
        if (id == packet.MsgID) return true;
    }
    // Skips building the name when the item has only ids.
    if (alts.names.empty()) return false;
    const std::string_view name = packet.MsgName();
    for (const std::string& want : alts.names) {
        // The test is a case-insensitive prefix: "gps" matches GPS2_RAW, and an empty alternative
        // matches every name.
        if (startsWithFoldASCII(name, want)) return true;
    }
    return false;
}

}  // namespace

Result<Filter> parseFilter(std::string_view text) {
    Filter f;
    // Only truly empty text takes this path. " " trims to an empty item and fails below for having
    // no '='.
    if (text.empty()) return f;
    // Every piece between commas is an item, empty ones included.
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        std::string_view item =
            trimSpace(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
        // The split is at the first '=', so "msg=a=b" gives the value "a=b".
        std::size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            return Error(fmt::format("expected key=value, got {}", quoteText(item)));
        }
        std::string key = lowerASCII(trimSpace(item.substr(0, eq)));
        std::string_view value = trimSpace(item.substr(eq + 1));

        if (isOneOf(key, {"s", "sys", "sysid", "system"})) {
            if (Error err = parseIDs("sys", value, f.SysIDs); err.failed()) return err;
        } else if (isOneOf(key, {"c", "comp", "compid", "component"})) {
            if (Error err = parseIDs("comp", value, f.CompIDs); err.failed()) return err;
        } else if (isOneOf(key, {"m", "msg", "msgid", "type", "message"})) {
            // Message items cannot fail, so there is no error to return.
            parseMessages(value, f);
        } else {
            return Error(fmt::format("unknown filter key {} (use s/sys, c/comp, m/msg)",
                                     quoteText(key)));
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return f;
}

bool Match(const Filter* filter, const Packet& packet) {
    if (filter == nullptr) return true;
    // Every key that is set must pass; an unset key passes anything.
    if (filter->SysIDs && !(*filter->SysIDs)[packet.SysID]) return false;
    if (filter->CompIDs && !(*filter->CompIDs)[packet.CompID]) return false;
    if (filter->MsgIDs && !matchesAny(*filter->MsgIDs, packet)) return false;
    if (filter->MsgNames && !matchesAny(*filter->MsgNames, packet)) return false;
    return true;
}

namespace {

// Whether a message of this id and name passes the alternatives (matchesAny
// without a Packet).
bool passes(const MsgAlternatives& alts, std::uint32_t id, std::string_view name) {
    for (std::uint32_t want : alts.ids) {
        if (want == id) return true;
    }
    for (const std::string& want : alts.names) {
        if (startsWithFoldASCII(name, want)) return true;
    }
    return false;
}

}  // namespace

HeaderFilter::HeaderFilter(const Filter* filter) {
    // A null filter keeps all_ at its default of true.
    if (filter == nullptr) return;
    sysIDs_ = filter->SysIDs;
    compIDs_ = filter->CompIDs;
    msgIDs_ = filter->MsgIDs;
    msgNames_ = filter->MsgNames;
    byMessage_ = msgIDs_ || msgNames_;
    // Filters with no keys set are marked all_, which lets matches skip every check.
    all_ = !sysIDs_ && !compIDs_ && !byMessage_;
    const std::span<const codec::MessageDef> all = codec::messages();
    // Stored so matches can turn a def into an index with def - catalogue_. This needs def to
    // point into the same codec::messages() span.
    catalogue_ = all.data();
    if (byMessage_) {
        known_.resize(all.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            // An entry passes only when both the numeric item and the named item accept it, the
            // same conjunction Match uses.
            known_[i] = (!msgIDs_ || passes(*msgIDs_, all[i].id, all[i].name)) &&
                        (!msgNames_ || passes(*msgNames_, all[i].id, all[i].name));
        }
    }
}

bool HeaderFilter::rawMatches(std::uint32_t msgId) const {
    // Named as Packet::SetRawMessage names it: MSG_ and the id.
    char text[16] = {'M', 'S', 'G', '_'};
    const char* end = std::to_chars(text + 4, text + sizeof text, msgId).ptr;
    const std::string_view name(text, static_cast<std::size_t>(end - text));
    return (!msgIDs_ || passes(*msgIDs_, msgId, name)) &&
           (!msgNames_ || passes(*msgNames_, msgId, name));
}

}  // namespace kelvo
