#include "filter/filter.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

struct ParseCase {
    std::string text;
    std::optional<int> sys;
    std::optional<int> comp;
    std::optional<std::uint32_t> msgID;
    std::string msgName;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.text; }

class FilterParse : public testing::TestWithParam<ParseCase> {};

TEST_P(FilterParse, SetsFields) {
    const ParseCase& c = GetParam();
    const Result<Filter> parsed = parseFilter(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    const Filter& f = parsed.value();
    EXPECT_EQ(f.SysID ? std::optional<int>(*f.SysID) : std::nullopt, c.sys);
    EXPECT_EQ(f.CompID ? std::optional<int>(*f.CompID) : std::nullopt, c.comp);
    EXPECT_EQ(f.MsgID, c.msgID);
    EXPECT_EQ(f.MsgName, c.msgName);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilterParse,
    testing::Values(
        ParseCase{"", {}, {}, {}, ""},
        ParseCase{"s=1,c=190,m=HEARTBEAT", 1, 190, {}, "HEARTBEAT"},
        ParseCase{" S = 1 , m = heartbeat ", 1, {}, {}, "heartbeat"},
        ParseCase{"SYSTEM=255,Component=0,MsgId=33", 255, 0, 33, ""},
        ParseCase{"sysid=7,compid=8,type=gps,message=24", 7, 8, 24, "gps"},
        ParseCase{"s=001", 1, {}, {}, ""},
        ParseCase{"m=0", {}, {}, 0, ""},
        ParseCase{"m=", {}, {}, {}, ""},
        ParseCase{"m=4294967295", {}, {}, 4294967295u, ""},
        ParseCase{"m=4294967296", {}, {}, {}, "4294967296"},
        ParseCase{"m=-1", {}, {}, {}, "-1"},
        ParseCase{"msg=a=b", {}, {}, {}, "a=b"},
        ParseCase{"s=1,s=2", 2, {}, {}, ""},
        ParseCase{"m=30,m=ATT", {}, {}, 30, "ATT"},
        ParseCase{"\ts=3\n", 3, {}, {}, ""}));

struct ErrorCase {
    std::string text;
    std::string error;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.text; }

class FilterParseError : public testing::TestWithParam<ErrorCase> {};

TEST_P(FilterParseError, FailsWithMessage) {
    const ErrorCase& c = GetParam();
    const Result<Filter> parsed = parseFilter(c.text);
    ASSERT_TRUE(parsed.failed());
    EXPECT_EQ(parsed.error().message(), c.error);
}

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
        ErrorCase{"s=\x01", "sys \"\\x01\": not a number (0 to 255)"}));

// A packet of a message with the given name (the dialect's own or a made-up one).
struct FakeMessage {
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
    ASSERT_EQ(msg.packet.MsgName(), c.name);
    EXPECT_EQ(Match(&f.value(), msg.packet), c.matches) << c.filter << " vs " << c.name;
}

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
                    MatchCase{"m=31,m=ATT", "ATTITUDE", 30, 1, 1, false}));

TEST(FilterMatchNull, NullFilterMatchesEverything) {
    FakeMessage msg("ANYTHING", 9, 200, 200);
    EXPECT_TRUE(Match(nullptr, msg.packet));
}

// The header-only decision is Match's, for every message of the catalogue
// and for ids it lacks, from every sender.
TEST(HeaderFilter, DecidesAsMatchDoesOnEveryMessage) {
    for (const char* text : {"", "s=1", "c=154", "s=2,c=1", "m=30", "m=ATTITUDE", "m=gps", "m=msg_6",
                             "m=MSG_600", "m=x", "m=30,m=ATT", "s=1,m=heartbeat", "m=42000"}) {
        const Result<Filter> f = parseFilter(text);
        ASSERT_TRUE(f.ok()) << text;
        const HeaderFilter header(&f.value());
        EXPECT_EQ(header.passesAll(), std::string_view(text).empty()) << text;
        std::vector<std::pair<std::uint32_t, const codec::MessageDef*>> ids;
        for (const auto& m : codec::messages()) ids.emplace_back(m.id, &m);
        for (std::uint32_t raw : {42500u, 60000u, 600u, 6u, 4294967295u}) ids.emplace_back(raw, nullptr);
        for (const auto& [id, def] : ids) {
            for (std::uint8_t sys : {1, 2}) {
                for (std::uint8_t comp : {1, 154}) {
                    Packet p;
                    p.SysID = sys;
                    p.CompID = comp;
                    p.MsgID = id;
                    p.Def = def;
                    if (def == nullptr) p.SetRawMessage();
                    ASSERT_EQ(header.matches(sys, comp, id, def), Match(&f.value(), p))
                        << text << " " << p.MsgName() << " " << int(sys) << "/" << int(comp);
                }
            }
        }
    }
}

}  // namespace
}  // namespace kelvo
