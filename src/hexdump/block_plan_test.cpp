#include "hexdump/block_plan.hpp"

#include <gtest/gtest.h>

#include <random>

#include "hexdump/field_tree.hpp"
#include "hexdump/hex_rows.hpp"
#include "hexdump/packet_block.hpp"

namespace kelvo {
namespace {

// The block as the step-by-step printers make it: frame rebuilt, annotation
// map built, rows printed byte by byte, tree coloured from the map.
std::string referenceBody(const Packet& p, bool include, int verbosity) {
    std::string out = "\n  \033[1mOffs  Hex" + std::string(45, ' ') + "\033[0m\n  ";
    for (int i = 0; i < 56; ++i) out += "─";
    out += '\n';
    auto annotations = buildAnnotations(p.Def, p.RawPayload());
    printAnnotatedHex(out, rebuildFrameFromPayload(p), annotations, p.Version);
    if (p.HasFields() || include) printFields(out, p, annotations, include, verbosity);
    return out;
}

std::string blockBody(const Packet& p, bool include, int verbosity) {
    std::string out;
    appendPacketBlock(out, p, 1, "", include, verbosity);
    return out.substr(out.find('\n') + 1);
}

// The reused per-message texts and hex templates give what the printers give,
// for every message, payload length and version, and keep doing so when the
// same shape comes again with other bytes.
TEST(BlockPlanTest, BlocksMatchTheStepByStepPrinters) {
    std::mt19937 rng(7);
    std::vector<const codec::MessageDef*> defs{nullptr};
    for (const auto& m : codec::messages()) defs.push_back(&m);
    for (const codec::MessageDef* def : defs) {
        const int maxLen = def != nullptr ? def->maxLen : 255;
        const int minLen = def != nullptr ? def->minLen : 3;
        for (int version : {2, 1, 0}) {
            for (int len : {0, 1, minLen / 2, minLen, maxLen}) {
                for (int round = 0; round < 2; ++round) {
                    Packet p;
                    p.Version = version;
                    p.MsgID = def != nullptr ? def->id : 60000;
                    p.Def = def;
                    if (def == nullptr) p.SetRawMessage();
                    p.Seq = static_cast<std::uint8_t>(rng());
                    p.Checksum = static_cast<std::uint16_t>(rng());
                    p.IncompatFlags = static_cast<std::uint8_t>(rng() & 1);
                    p.RawLen = static_cast<std::uint8_t>(len);
                    for (int i = 0; i < len; ++i) p.Payload[i] = static_cast<std::uint8_t>(rng());
                    const bool include = round == 1;
                    const int verbosity = round;
                    ASSERT_EQ(blockBody(p, include, verbosity), referenceBody(p, include, verbosity))
                        << (def ? def->name : "raw") << " v" << version << " len " << len;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kelvo
