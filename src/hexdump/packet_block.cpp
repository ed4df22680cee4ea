#include "hexdump/packet_block.hpp"

#include <fmt/format.h>

#include "hexdump/field_tree.hpp"
#include "hexdump/hex_rows.hpp"

namespace kelvo {

namespace {

constexpr std::string_view reset = "\033[0m";
constexpr std::string_view bold = "\033[1m";
constexpr std::string_view brightYellow = "\033[93m";

}  // namespace

void appendPacketBlock(std::string& out, const Packet& pkt, std::int64_t number,
                       std::string_view timeText, bool include, int verbosity) {
    out += fmt::format("{}#{:<4}{}  {}{}{}{}  sys={} comp={}  v{}\n", bold, number, reset,
                       timeText, brightYellow, pkt.MsgName(), reset, pkt.SysID, pkt.CompID,
                       pkt.Version);

    auto frame = rebuildFrameFromPayload(pkt);
    auto annotations = buildAnnotations(pkt.Def, pkt.RawPayload());

    out += fmt::format("\n  {}Offs  {:<48}{}\n  ", bold, "Hex", reset);
    for (int i = 0; i < 56; ++i) out += "─";
    out += '\n';
    printAnnotatedHex(out, frame, annotations, pkt.Version);

    if (pkt.hasFields() || include) printFields(out, pkt, annotations, include, verbosity);
}

}  // namespace kelvo
