// Choosing the source by the form of its argument.
#include "source/source.hpp"

#include "source/reconnect.hpp"

namespace kelvo {

std::string parseUDPAddr(std::string_view arg) {
    if (arg.starts_with("udp://")) arg.remove_prefix(6);
    if (arg.starts_with("udp:")) arg.remove_prefix(4);
    std::string addr;
    if (arg.find(':') == std::string_view::npos) addr = "0.0.0.0:";  // a port alone
    addr.append(arg);
    return addr;
}

SourcePtr openSource(std::string_view arg, Error& err, const SourceOptions& opts) {
    if (arg.size() >= 4 && arg.starts_with("udp:")) return openUDP(arg, err);
    if (arg.starts_with("tcp://")) {
        SourcePtr src = openTCP(arg, err);
        if (!src || !opts.reconnect) return src;
        return withReconnect(
            std::move(src),
            [addr = std::string(arg)](Error& e, int cancelFd) { return openTCP(addr, e, cancelFd); },
            err);
    }
    if (arg.starts_with("serial:")) return openSerial(arg, err, opts);
    return openFile(std::string(arg), err, opts);
}

}  // namespace kelvo
