/*
 * Table-driven tests for parseFilter and Match, plus a cross-check that HeaderFilter decides
 * exactly as Match does. describe renders a Filter as one canonical string, so each parse case
 * compares a single line. FakeMessage wraps a Packet around its own MessageDef, so match cases can
 * use any name and id. The last test walks every catalogue message and several ids outside it,
 * across two sys and two comp values, and compares the header decision with Match on an equivalent
 * Packet.
 */
#include "filter/filter.hpp"

#include <bitset>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// The filter as text: "sys=1|255 comp=0 ids=30 names=ATT|30|GPS", keys unset left out.
std::string describe(const Filter& f) {
    // Keys appear in a fixed order (sys, comp, ids, names), each separated by one space, and keys
    // that are unset are left out.
    std::string out;
    auto ids8 = [&](std::string_view key, const std::optional<std::bitset<256>>& set) {
        if (!set) return;
        out += out.empty() ? "" : " ";
        out += key;
        out += '=';
        bool first = true;
        // Bits are read from 0 upward, so "s = 255 | 1 | 1 " prints as sys=1|255: order is lost
        // and duplicates merge.
        for (int i = 0; i < 256; ++i) {
            if (!(*set)[static_cast<std::size_t>(i)]) continue;
            out += first ? "" : "|";
            out += std::to_string(i);
            first = false;
        }
    };
    auto msgs = [&](std::string_view key, const std::optional<MsgAlternatives>& alts) {
        if (!alts) return;
        out += out.empty() ? "" : " ";
        out += key;
        out += '=';
        bool first = true;
        // Ids come before names because parseMessages stores them in separate vectors, so
        // "m=30|GPS" prints as names=30|'GPS' whatever the typed order.
        for (std::uint32_t id : alts->ids) {
            out += first ? "" : "|";
            out += std::to_string(id);
            first = false;
        }
        for (const std::string& n : alts->names) {
            out += first ? "" : "|";
            // Quotes make an empty name visible as ''.
            out += "'" + n + "'";
            first = false;
        }
    };
    ids8("sys", f.SysIDs);
    ids8("comp", f.CompIDs);
    msgs("ids", f.MsgIDs);
    msgs("names", f.MsgNames);
    return out;
}

struct ParseCase {
    std::string text;
    std::string parsed;  // describe() of the result
};

// gtest calls this to show the failing parameter as its filter text.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.text; }

class FilterParse : public testing::TestWithParam<ParseCase> {};

TEST_P(FilterParse, SetsFields) {
    const ParseCase& c = GetParam();
    const Result<Filter> parsed = parseFilter(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    EXPECT_EQ(describe(parsed.value()), c.parsed);
}

// "m=1|2,m=GPS|3,m=4" gives ids=4 because the last numeric item replaces 1|2, while the named item
// keeps its own id 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterParse,
    testing::Values(
        ParseCase{"", ""},
        ParseCase{"s=1,c=190,m=HEARTBEAT", "sys=1 comp=190 names='HEARTBEAT'"},
        ParseCase{" S = 1 , m = heartbeat ", "sys=1 names='heartbeat'"},
        ParseCase{"SYSTEM=255,Component=0,MsgId=33", "sys=255 comp=0 ids=33"},
        ParseCase{"sysid=7,compid=8,type=gps,message=24", "sys=7 comp=8 ids=24 names='gps'"},
        ParseCase{"s=001", "sys=1"},
        ParseCase{"m=0", "ids=0"},
        ParseCase{"m=", "names=''"},
        ParseCase{"m=4294967295", "ids=4294967295"},
        ParseCase{"m=4294967296", "names='4294967296'"},
        ParseCase{"m=-1", "names='-1'"},
        ParseCase{"msg=a=b", "names='a=b'"},
        ParseCase{"m=a b", "names='a b'"},
        ParseCase{"s=1,s=2", "sys=2"},
        ParseCase{"m=30,m=ATT", "ids=30 names='ATT'"},
        ParseCase{"\ts=3\n", "sys=3"},
        // Alternatives: any of them; a later item of the same kind still replaces.
        ParseCase{"s=1|255", "sys=1|255"},
        ParseCase{"s = 255 | 1 | 1 ", "sys=1|255"},
        ParseCase{"c=1|190,c=0|5", "comp=0|5"},
        ParseCase{"m=ATTITUDE|GPS_RAW_INT|HEARTBEAT",
                  "names='ATTITUDE'|'GPS_RAW_INT'|'HEARTBEAT'"},
        ParseCase{"m=30|33", "ids=30|33"},
        ParseCase{"m=30|GPS", "names=30|'GPS'"},
        ParseCase{"m = att | gps ", "names='att'|'gps'"},
        ParseCase{"m=ATT|", "names='ATT'|''"},
        ParseCase{"m=1|2,m=GPS|3,m=4", "ids=4 names=3|'GPS'"},
        ParseCase{"s=1|2,c=3|4,m=5|6,m=A|B", "sys=1|2 comp=3|4 ids=5|6 names='A'|'B'"}));

struct ErrorCase {
    std::string text;
    std::string error;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.text; }

class FilterParseError : public testing::TestWithParam<ErrorCase> {};

// Each case checks the exact message, including which alternative is quoted.
TEST_P(FilterParseError, FailsWithMessage) {
    const ErrorCase& c = GetParam();
    const Result<Filter> parsed = parseFilter(c.text);
    ASSERT_TRUE(parsed.failed());
    EXPECT_EQ(parsed.error().message(), c.error);
}

// "s=1|" fails on the empty alternative, while "m=ATT|" parses, because an empty message
// alternative is a name.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterParseError,
    testing::Values(
        ErrorCase{"s=1,", "expected key=value, got \"\""},
        ErrorCase{",", "expected key=value, got \"\""},
        ErrorCase{"  heartbeat  ", "expected key=value, got \"heartbeat\""},
        ErrorCase{"sys=256", "sys \"256\": out of range (0 to 255)"},
        ErrorCase{"s=-1", "sys \"-1\": out of range (0 to 255)"},
        ErrorCase{"s=0x01", "sys \"0x01\": not a number (0 to 255)"},
        ErrorCase{"s=+1", "sys \"+1\": not a number (0 to 255)"},
        ErrorCase{"s=", "sys \"\": not a number (0 to 255)"},
        ErrorCase{"s=1=2", "sys \"1=2\": not a number (0 to 255)"},
        ErrorCase{"c=1 000", "comp \"1 000\": not a number (0 to 255)"},
        ErrorCase{"comp=99999999999999999999999",
                  "comp \"99999999999999999999999\": out of range (0 to 255)"},
        ErrorCase{"x=1", "unknown filter key \"x\" (use s/sys, c/comp, m/msg)"},
        ErrorCase{"s=1, MSGNAME=HEARTBEAT",
                  "unknown filter key \"msgname\" (use s/sys, c/comp, m/msg)"},
        ErrorCase{"=5", "unknown filter key \"\" (use s/sys, c/comp, m/msg)"},
        ErrorCase{"s=\x01", "sys \"\\x01\": not a number (0 to 255)"},
        // A bad alternative is named on its own.
        ErrorCase{"s=1|256", "sys \"256\": out of range (0 to 255)"},
        ErrorCase{"s=1 | x |2", "sys \"x\": not a number (0 to 255)"},
        ErrorCase{"s=1|", "sys \"\": not a number (0 to 255)"},
        ErrorCase{"c=|1", "comp \"\": not a number (0 to 255)"},
        ErrorCase{"m=ATT|GPS,c=1|-2", "comp \"-2\": out of range (0 to 255)"},
        ErrorCase{"m=ATT|GPS,s=1|2,", "expected key=value, got \"\""}));

// A packet of a message with the given name (the dialect's own or a made-up one).
struct FakeMessage {
    // packet.Def points at this object's own def, so a copy or move would leave the new packet
    // pointing at the old def. Each FakeMessage is used where it was built.
    codec::MessageDef def{};
    Packet packet;
    FakeMessage(std::string_view name, std::uint32_t id, std::uint8_t sys, std::uint8_t comp) {
        def.id = id;
        def.name = name;
        packet.Def = &def;
        packet.MsgID = id;
        packet.SysID = sys;
        packet.CompID = comp;
    }
};

struct MatchCase {
    std::string filter;
    std::string name;
    std::uint32_t id;
    std::uint8_t sys;
    std::uint8_t comp;
    bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.filter << " vs " << c.name; }

class FilterMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(FilterMatch, Decides) {
    const MatchCase& c = GetParam();
    const Result<Filter> f = parseFilter(c.filter);
    ASSERT_TRUE(f.ok());
    FakeMessage msg(c.name, c.id, c.sys, c.comp);
    // Checks that MsgName comes from def.name, so the case really tests the name it lists.
    ASSERT_EQ(msg.packet.MsgName(), c.name);
    EXPECT_EQ(Match(&f.value(), msg.packet), c.matches) << c.filter << " vs " << c.name;
}

// "m=ATT|" matches HEARTBEAT through its empty alternative. "m=msg_6" matches MSG_60000 by
// case-folded prefix. "m=4294967296" is a name, so HEARTBEAT with id 0 fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterMatch,
    testing::Values(MatchCase{"", "HEARTBEAT", 0, 1, 1, true},
                    MatchCase{"s=1", "HEARTBEAT", 0, 1, 1, true},
                    MatchCase{"s=2", "HEARTBEAT", 0, 1, 1, false},
                    MatchCase{"c=1", "HEARTBEAT", 0, 1, 2, false},
                    MatchCase{"s=1,c=2", "HEARTBEAT", 0, 1, 2, true},
                    MatchCase{"m=0", "HEARTBEAT", 0, 1, 1, true},
                    MatchCase{"m=1", "HEARTBEAT", 0, 1, 1, false},
                    MatchCase{"m=heartbeat", "HEARTBEAT", 0, 1, 1, true},
                    MatchCase{"m=ATTITUDE", "ATTITUDE_QUATERNION", 31, 1, 1, true},
                    MatchCase{"m=ATTITUDE", "ATTITUDE_TARGET", 83, 1, 1, true},
                    MatchCase{"m=gps", "GPS2_RAW", 124, 1, 1, true},
                    MatchCase{"m=gps", "SCALED_PRESSURE", 29, 1, 1, false},
                    MatchCase{"m=ATTITUDE_QUATERNION_X", "ATTITUDE_QUATERNION", 31, 1, 1, false},
                    MatchCase{"m=TITUDE", "ATTITUDE", 30, 1, 1, false},
                    MatchCase{"m=msg_6", "MSG_60000", 60000, 1, 1, true},
                    MatchCase{"m=4294967296", "HEARTBEAT", 0, 1, 1, false},
                    // Numeric and named items both apply.
                    MatchCase{"m=30,m=ATT", "ATTITUDE", 30, 1, 1, true},
                    MatchCase{"m=31,m=ATT", "ATTITUDE", 30, 1, 1, false},
                    // Alternatives: any one of them is enough.
                    MatchCase{"m=ATTITUDE|GPS_RAW_INT|HEARTBEAT", "HEARTBEAT", 0, 1, 1, true},
                    MatchCase{"m=ATTITUDE|GPS_RAW_INT|HEARTBEAT", "GPS_RAW_INT", 24, 1, 1, true},
                    MatchCase{"m=ATTITUDE|GPS_RAW_INT|HEARTBEAT", "SYS_STATUS", 1, 1, 1, false},
                    MatchCase{"m=att|gps", "GPS2_RAW", 124, 1, 1, true},
                    MatchCase{"m=30|GPS", "ATTITUDE", 30, 1, 1, true},
                    MatchCase{"m=30|GPS", "GPS_RAW_INT", 24, 1, 1, true},
                    MatchCase{"m=30|GPS", "HEARTBEAT", 0, 1, 1, false},
                    MatchCase{"m=0|30", "ATTITUDE", 30, 1, 1, true},
                    MatchCase{"m=0|31", "ATTITUDE", 30, 1, 1, false},
                    MatchCase{"m=ATT|", "HEARTBEAT", 0, 1, 1, true},
                    MatchCase{"m=msg_7|msg_6", "MSG_60000", 60000, 1, 1, true},
                    MatchCase{"s=1|255", "HEARTBEAT", 0, 255, 1, true},
                    MatchCase{"s=1|255", "HEARTBEAT", 0, 1, 1, true},
                    MatchCase{"s=1|255", "HEARTBEAT", 0, 2, 1, false},
                    MatchCase{"s=0|255", "HEARTBEAT", 0, 0, 1, true},
                    MatchCase{"c=1|190", "HEARTBEAT", 0, 1, 190, true},
                    MatchCase{"c=1|190", "HEARTBEAT", 0, 1, 2, false},
                    // Keys still all apply; a numbers-only item and a named one both do.
                    MatchCase{"s=1|2,m=ATT|GPS", "GPS_RAW_INT", 24, 3, 1, false},
                    MatchCase{"s=1|2,m=ATT|GPS", "GPS_RAW_INT", 24, 2, 1, true},
                    MatchCase{"m=30|31,m=ATTITUDE_Q", "ATTITUDE_QUATERNION", 31, 1, 1, true},
                    MatchCase{"m=30|31,m=ATTITUDE_Q", "ATTITUDE", 30, 1, 1, false},
                    MatchCase{"m=30|GPS,m=24", "GPS_RAW_INT", 24, 1, 1, true},
                    MatchCase{"m=30|GPS,m=24", "ATTITUDE", 30, 1, 1, false}));

// Match accepts a null filter without touching the packet.
TEST(FilterMatchNull, NullFilterMatchesEverything) {
    FakeMessage msg("ANYTHING", 9, 200, 200);
    EXPECT_TRUE(Match(nullptr, msg.packet));
}

// The header-only decision is Match's, for every message of the catalogue
// and for ids it lacks, from every sender.
TEST(HeaderFilter, DecidesAsMatchDoesOnEveryMessage) {
    for (const char* text : {"", "s=1", "c=154", "s=2,c=1", "s=1|2,c=154|7", "m=30", "m=ATTITUDE",
                             "m=gps", "m=msg_6", "m=MSG_600", "m=x", "m=30,m=ATT", "m=31,m=ATT",
                             "s=1,m=heartbeat", "m=42000", "m=30|0", "m=ATTITUDE|30|gps",
                             "m=60000|att", "m=", "m=att|", "m=0,m=HEARTBEAT|x"}) {
        const Result<Filter> f = parseFilter(text);
        ASSERT_TRUE(f.ok()) << text;
        const HeaderFilter header(&f.value());
        // Of these texts only the empty one sets no key, so only it passes everything.
        EXPECT_EQ(header.passesAll(), std::string_view(text).empty()) << text;
        std::vector<std::pair<std::uint32_t, const codec::MessageDef*>> ids;
        for (const auto& m : codec::messages()) ids.emplace_back(m.id, &m);
        // Ids paired with a null def take HeaderFilter's rawMatches path.
        for (std::uint32_t raw : {42500u, 60000u, 600u, 6u, 4294967295u}) ids.emplace_back(raw, nullptr);
        for (const auto& [id, def] : ids) {
            for (std::uint8_t sys : {1, 2}) {
                for (std::uint8_t comp : {1, 154}) {
                    Packet p;
                    p.SysID = sys;
                    p.CompID = comp;
                    p.MsgID = id;
                    p.Def = def;
                    // SetRawMessage gives the Packet the MSG_<id> name that rawMatches builds, so
                    // Match judges the same name.
                    if (def == nullptr) p.SetRawMessage();
                    // Compares for every pair of sys (1, 2) and comp (1, 154), so the sys and comp
                    // checks are crossed with each message decision.
                    ASSERT_EQ(header.matches(sys, comp, id, def), Match(&f.value(), p))
                        << text << " " << p.MsgName() << " " << int(sys) << "/" << int(comp);
                }
            }
        }
    }
}

}  // namespace
}  // namespace kelvo
