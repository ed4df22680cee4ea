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

bool isOneOf(std::string_view key, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names) {
        if (key == n) return true;
    }
    return false;
}

// An 8-bit id for the sys or comp key; `label` names the key in the error.
Error parseID8(std::string_view label, std::string_view value, std::optional<std::uint8_t>& out) {
    const Result<std::uint64_t> n = parseUnsigned(value, 8);
    if (n.failed()) return n.error().wrap(fmt::format("{} {}: ", label, quoteText(value)));
    out = static_cast<std::uint8_t>(n.value());
    return {};
}

}  // namespace

Result<Filter> parseFilter(std::string_view text) {
    Filter f;
    if (text.empty()) return f;
    // Every piece between commas is an item, empty ones included.
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        std::string_view item =
            trimSpace(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
        std::size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            return Error(fmt::format("expected key=value, got {}", quoteText(item)));
        }
        std::string key = lowerASCII(trimSpace(item.substr(0, eq)));
        std::string_view value = trimSpace(item.substr(eq + 1));

        if (isOneOf(key, {"s", "sys", "sysid", "system"})) {
            if (Error err = parseID8("sys", value, f.SysID); err.failed()) return err;
        } else if (isOneOf(key, {"c", "comp", "compid", "component"})) {
            if (Error err = parseID8("comp", value, f.CompID); err.failed()) return err;
        } else if (isOneOf(key, {"m", "msg", "msgid", "type", "message"})) {
            // A number is an id; anything else (even one too big for 32 bits) is a name.
            if (const Result<std::uint64_t> id = parseUnsigned(value, 32); id.ok()) {
                f.MsgID = static_cast<std::uint32_t>(id.value());
            } else {
                f.MsgName = std::string(value);
            }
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
    if (filter->SysID && *filter->SysID != packet.SysID) return false;
    if (filter->CompID && *filter->CompID != packet.CompID) return false;
    if (filter->MsgID && *filter->MsgID != packet.MsgID) return false;
    const std::string& want = filter->MsgName;
    if (want.empty()) return true;
    return startsWithFoldASCII(packet.MsgName(), want);
}

HeaderFilter::HeaderFilter(const Filter* filter) {
    if (filter == nullptr) return;
    sysID_ = filter->SysID;
    compID_ = filter->CompID;
    msgID_ = filter->MsgID;
    byName_ = !filter->MsgName.empty();
    name_ = filter->MsgName;
    all_ = !sysID_ && !compID_ && !msgID_ && !byName_;
    const std::span<const codec::MessageDef> all = codec::messages();
    catalogue_ = all.data();
    if (byName_) {
        names_.resize(all.size());
        for (std::size_t i = 0; i < all.size(); ++i)
            names_[i] = startsWithFoldASCII(all[i].name, name_);
    }
}

bool HeaderFilter::rawNameMatches(std::uint32_t msgId) const {
    // Named as Packet::SetRawMessage names it: MSG_ and the id.
    char text[16] = {'M', 'S', 'G', '_'};
    const char* end = std::to_chars(text + 4, text + sizeof text, msgId).ptr;
    return startsWithFoldASCII(std::string_view(text, static_cast<std::size_t>(end - text)), name_);
}

}  // namespace kelvo
