// libFuzzer entry: parseFilter must never crash or hang, whatever text the
// user types, must explain every failure in text safe to print (the typed
// text escaped), and a filter it accepts must judge any packet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "codec/catalogue.hpp"
#include "filter/filter.hpp"
#include "source/text_check.hpp"

namespace {

// Packets of a known message, of an id the dialect lacks, and of none.
const kelvo::Packet* packets() {
    static kelvo::Packet p[3];
    static bool made = [] {
        p[0].SysID = 1, p[0].CompID = 1, p[0].MsgID = 30;
        p[0].Def = kelvo::codec::findMessage(30);
        p[1].SysID = 255, p[1].CompID = 190, p[1].MsgID = 42000;
        p[1].SetRawMessage();
        return true;
    }();
    (void)made;
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const kelvo::Result<kelvo::Filter> parsed = kelvo::parseFilter(text);
    if (parsed.failed()) {
        if (parsed.error().message().empty()) std::abort();
        kelvo::fuzzing::checkTerminalText(parsed.error().message(), "");
        return 0;
    }
    const kelvo::Filter& filter = parsed.value();
    const kelvo::Packet* p = packets();
    for (int i = 0; i < 3; ++i) {
        volatile bool m = kelvo::Match(&filter, p[i]);
        (void)m;
    }
    // Only a filter naming something can turn a packet away.
    if (text.find('=') == std::string_view::npos) {
        for (int i = 0; i < 3; ++i)
            if (!kelvo::Match(&filter, p[i])) std::abort();
    }
    return 0;
}
