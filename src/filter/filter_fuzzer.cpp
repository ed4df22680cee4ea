// libFuzzer entry: parseFilter must never crash or hang, whatever text the
// user types, and must explain every failure.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filter/filter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const kelvo::Result<kelvo::Filter> parsed = kelvo::parseFilter(text);
    if (parsed.failed()) {
        if (parsed.error().message().empty()) __builtin_trap();
        return 0;
    }
    // Parsing is deterministic.
    const kelvo::Filter& filter = parsed.value();
    const kelvo::Result<kelvo::Filter> second = kelvo::parseFilter(text);
    if (second.failed()) __builtin_trap();
    const kelvo::Filter& again = second.value();
    auto same = [](const std::optional<kelvo::MsgAlternatives>& a,
                   const std::optional<kelvo::MsgAlternatives>& b) {
        return a.has_value() == b.has_value() && (!a || (a->ids == b->ids && a->names == b->names));
    };
    if (!same(again.MsgNames, filter.MsgNames) || !same(again.MsgIDs, filter.MsgIDs) ||
        again.SysIDs != filter.SysIDs || again.CompIDs != filter.CompIDs) {
        __builtin_trap();
    }
    return 0;
}
