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

Result<SourcePtr> openSource(std::string_view arg, const SourceOptions& opts) {
    if (arg == "-") return openStdin();
    if (arg.size() >= 4 && arg.starts_with("udp:")) return openUDP(arg);
    if (arg.starts_with("tcp://")) {
        Result<SourcePtr> src = openTCP(arg);
        // Only a first connect that succeeds gets wrapped; a failed one, or reconnect being off,
        // returns the result as is.
        if (src.failed() || !opts.reconnect) return src;
        // The lambda keeps its own copy of the argument, because the view may not outlive this
        // call.
        return withReconnect(std::move(src).value(), [addr = std::string(arg)](int cancelFd) {
            return openTCP(addr, cancelFd);
        });
    }
    if (arg.starts_with("serial:")) return openSerial(arg, opts);
    // Any other argument is a file path.
    return openFile(std::string(arg), opts);
}

}  // namespace kelvo
