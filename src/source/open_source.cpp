// Choosing the source by the form of its argument.
#include "source/source.hpp"

namespace kelvo {

std::string parseUDPAddr(std::string_view arg) {
    if (arg.starts_with("udp://")) arg.remove_prefix(6);
    if (arg.starts_with("udp:")) arg.remove_prefix(4);
    std::string addr;
    if (arg.find(':') == std::string_view::npos) addr = "0.0.0.0:";  // a port alone
    addr.append(arg);
    return addr;
}

Result<SourcePtr> openSource(std::string_view arg) {
    if (arg == "-") return openStdin();
    if (arg.size() >= 4 && arg.starts_with("udp:")) return openUDP(arg);
    if (arg.starts_with("tcp://")) return openTCP(arg);
    return openFile(std::string(arg));
}

}  // namespace kelvo
