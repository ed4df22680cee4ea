// libFuzzer entry: parseFilter must never crash, hang or leave a half-set
// filter, whatever text the user types.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "filter/filter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    kelvo::Filter filter;
    filter.MsgName = "sentinel";
    kelvo::Error err = kelvo::parseFilter(text, filter);
    if (err) {
        // A failed parse leaves the output alone and explains itself.
        if (filter.MsgName != "sentinel" || filter.SysID || filter.CompID || filter.MsgID ||
            err.message().empty()) {
            __builtin_trap();
        }
        return 0;
    }
    // Parsing is deterministic.
    kelvo::Filter again;
    if (kelvo::parseFilter(text, again) || again.MsgName != filter.MsgName ||
        again.SysID != filter.SysID || again.CompID != filter.CompID ||
        again.MsgID != filter.MsgID) {
        __builtin_trap();
    }
    return 0;
}
