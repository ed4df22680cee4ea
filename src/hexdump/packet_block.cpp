/*
 * Appends one packet's hex dump block to a string: a bold title with the number padded to four
 * columns, then the time, name, ids and version, a column heading, hex rows laid out by the
 * message's plan, and a field tree. The second part opens with a reset that ends the first part's
 * bold, so the two parts must be appended in that order.
 */
#include "hexdump/packet_block.hpp"

#include <charconv>

#include "hexdump/block_plan.hpp"
#include "hexdump/field_tree.hpp"
#include "packet/text_format.hpp"

namespace kelvo {

namespace {

template <typename Int>
void appendInt(std::string& out, Int value) {
    // 24 bytes hold any 64-bit integer, which is at most 20 digits plus a sign.
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// Column heading and rule over the hex rows.
const std::string& hexHeading() {
    static const std::string text = [] {
        std::string s = "\n  \033[1mOffs  Hex";
        s.append(45, ' ');
        s += ansiReset;
        s += "\n  ";
        appendRule(s, 56);
        s += '\n';
        return s;
    }();
    return text;
}

}  // namespace

void appendBlockNumber(std::string& out, std::int64_t number) {
    // Title: "#%-4d" in bold.
    out += "\033[1m#";
    const std::size_t numberAt = out.size();
    appendInt(out, number);
    // Pads the number to four columns: 12 writes "12" and two blanks, while 12345 gets no padding.
    if (out.size() - numberAt < 4) out.append(4 - (out.size() - numberAt), ' ');
}

void appendBlockAfterNumber(std::string& out, const Packet& pkt, std::string_view timeText,
                            bool include, int verbosity) {
    // The rest of the title: time, name in bright yellow, ids and version.
    out += ansiReset;
    out += "  ";
    out += timeText;
    out += "\033[93m";
    out += pkt.MsgName();
    out += ansiReset;
    out += "  sys=";
    appendInt(out, pkt.SysID);
    out += " comp=";
    appendInt(out, pkt.CompID);
    out += "  v";
    appendInt(out, pkt.Version);
    out += '\n';

    out += hexHeading();
    MessagePlan& plan = messagePlan(pkt.Def);
    appendHexRows(out, plan, pkt);

    // The field tree is skipped only when the packet has no fields and include is false.
    if (!pkt.HasFields() && !include) return;
    appendFieldTree(out, pkt, plan, include, verbosity);
}

void appendPacketBlock(std::string& out, const Packet& pkt, std::int64_t number,
                       std::string_view timeText, bool include, int verbosity) {
    appendBlockNumber(out, number);
    appendBlockAfterNumber(out, pkt, timeText, include, verbosity);
}

}  // namespace kelvo
