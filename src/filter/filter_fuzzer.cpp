// libFuzzer entry: parseFilter must never crash, hang or leave a half-set
// filter, whatever text the user types.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filter/filter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    kelvo::Filter filter;
    filter.MsgNames = kelvo::MsgAlternatives{{}, {"sentinel"}};
    kelvo::Error err = kelvo::parseFilter(text, filter);
    if (err) {
        // A failed parse leaves the output alone and explains itself.
        if (!filter.MsgNames || filter.MsgNames->names != std::vector<std::string>{"sentinel"} ||
            filter.SysIDs || filter.CompIDs || filter.MsgIDs || err.message().empty()) {
            __builtin_trap();
        }
        return 0;
    }
    // Parsing is deterministic.
    kelvo::Filter again;
    auto same = [](const std::optional<kelvo::MsgAlternatives>& a,
                   const std::optional<kelvo::MsgAlternatives>& b) {
        return a.has_value() == b.has_value() && (!a || (a->ids == b->ids && a->names == b->names));
    };
    if (kelvo::parseFilter(text, again) || !same(again.MsgNames, filter.MsgNames) ||
        !same(again.MsgIDs, filter.MsgIDs) || again.SysIDs != filter.SysIDs ||
        again.CompIDs != filter.CompIDs) {
        __builtin_trap();
    }
    return 0;
}
