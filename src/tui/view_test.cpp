/*
 * Tests the terminal UI's rendered frames: the tab bar and footer, the stream tab, the bandwidth
 * tab and the links tab. Each test builds a ViewRig, which joins a tuiModel to a clock the test
 * moves by hand and to a HeadlessDriver that delivers resize, key, tick and packet messages, and
 * then reads the view back as lines. Lines are compared with trailing spaces trimmed, and plain
 * strips escape sequences so that coloured lines can be measured in columns. UtcZone renders times
 * in UTC, so the rig's starting second shows as 22:13:20.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "base/sanitize.hpp"
#include "dialect/dialect.hpp"
#include "testing/headless.hpp"
#include "term/style.hpp"
#include "term/width.hpp"
#include "stats/test_fixture.hpp"
#include "testing/fake_source.hpp"
#include "tui/model.hpp"
#include "tui/styles.hpp"

namespace kelvo {
namespace {

using testing::makePacket;
using testing::putField;
using testing::putText;

// packetMsg carries packets as shared const pointers.
PacketPtr share(Packet p) { return std::make_shared<const Packet>(std::move(p)); }

std::vector<std::string> lines(const std::string& view) {
    std::vector<std::string> out;
    // Each line is copied out, since the views point into the caller's string.
    for (std::string_view l : term::splitLines(view)) out.emplace_back(l);
    return out;
}

// The text of a line without its escape sequences.
std::string plain(std::string_view line) {
    std::string text;
    for (std::size_t k = 0; k < line.size();) {
        if (line[k] == '\x1b') {
            // escapeLength gives the byte length of the sequence starting at k, and the whole
            // sequence is skipped.
            k += term::escapeLength(line, k);
            continue;
        }
        text += line[k++];
    }
    return text;
}

std::string trimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Shows times in UTC for the length of a test.
class UtcZone {
public:
    UtcZone() {
        // The old TZ is saved only if it was set, so the destructor can restore it or remove it.
        // tzset makes the C library read TZ again.
        if (const char* tz = std::getenv("TZ")) saved_ = tz, had_ = true;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    ~UtcZone() {
        if (had_) ::setenv("TZ", saved_.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string saved_;
    bool had_ = false;
};

struct ViewRig {
    // Tests move this clock by adding to now, and the model reads it through the lambda below.
    std::chrono::system_clock::time_point now{std::chrono::seconds(1'700'000'000)};
    // The lambda captures this, so the model sees every later change to now. now is declared
    // first, so it is initialised before the model.
    tuiModel model{[this] { return now; }};
    term::HeadlessDriver<tuiMsg> driver{model};
    UtcZone utc;

    // Colour is a global switch, and the destructor turns it off again so other tests get plain
    // output.
    explicit ViewRig(bool color = false) { term::setColorEnabled(color); }
    ~ViewRig() { term::setColorEnabled(false); }
    void feed(Packet p) { driver.send(packetMsg{share(std::move(p))}); }
    std::vector<std::string> view() { return lines(driver.view()); }
};

// The stream rows of a view: the lines after the header and the rule.
std::vector<std::string> streamRowsOf(const std::vector<std::string>& v) {
    std::vector<std::string> rows;
    for (std::size_t i = 7; i + 2 < v.size(); ++i) {
        if (trimRight(v[i]).empty()) break;
        rows.push_back(trimRight(v[i]));
    }
    return rows;
}

TEST(TuiFrame, InitializingUntilTheFirstSize) {
    ViewRig r;
    // Until a size arrives, View returns this placeholder.
    EXPECT_EQ(r.model.View(), "initializing…");
    r.driver.resize(80, 24);
    EXPECT_NE(r.model.View(), "initializing…");
}

TEST(TuiFrame, TabBarFooterAndHeightAt80Columns) {
    ViewRig r;
    r.driver.resize(80, 24);
    auto v = r.view();
    // Ten lines: tab bar, rule, three box lines, heads, head rule, one blank list line, the error
    // line and the footer.
    ASSERT_EQ(v.size(), 10u);  // an empty list takes one blank line
    // The three labels take 14, 17 and 13 columns, 44 in all, and spaces pad the line to 80.
    EXPECT_EQ(v[0], "   1:Stream   " "   2:Bandwidth   " "   3:Links   " + std::string(80 - 44, ' '));
    std::string rule;
    // "─" is a multi-byte character, so the rule is built by repeating the string.
    for (int i = 0; i < 80; ++i) rule += "─";
    EXPECT_EQ(v[1], rule);
    EXPECT_EQ(trimRight(v.back()),
              "  pkts:0  avg:0/s  tab/1-3:switch  f:filter  g:group  r:rate mode  q:quit");

    // The footer counts all packets over the time since the start, on both
    // tabs and while the filter box has the keyboard.
    for (int i = 0; i < 12; ++i) r.feed(makePacket(0));
    // 12 packets over the 4 seconds since the start give avg:3/s.
    r.now += std::chrono::seconds(4);
    const std::string want =
        "  pkts:12  avg:3/s  tab/1-3:switch  f:filter  g:group  r:rate mode  q:quit";
    EXPECT_EQ(trimRight(r.view().back()), want);
    r.driver.key("f");
    EXPECT_EQ(trimRight(r.view().back()), want);
    r.driver.key("esc");
    r.driver.key("2");
    EXPECT_EQ(trimRight(r.view().back()), want);

    // At end of input the footer says so instead of a falling average.
    r.driver.send(inputEndedMsg{});
    // After inputEndedMsg, moving the clock 100 s on would lower the average, and the footer shows
    // "end of input" in its place.
    r.now += std::chrono::seconds(100);
    const std::string ended =
        "  pkts:12  end of input  tab/1-3:switch  f:filter  g:group  r:rate mode  q:quit";
    EXPECT_EQ(trimRight(r.view().back()), ended);
    r.driver.key("1");
    EXPECT_EQ(trimRight(r.view().back()), ended);
}

TEST(TuiFrame, NarrowWindowWrapsTheTabLabels) {
    ViewRig r;
    for (int i = 0; i < 100; ++i) r.feed(makePacket(0));
    r.driver.resize(20, 24);
    auto v = r.view();
    EXPECT_EQ(trimRight(v[0]), "   1:Stream      2:B");
    EXPECT_EQ(trimRight(v[1]), "andwidth      3:Link");
    EXPECT_EQ(trimRight(v[2]), "s");
    // The first 6 bytes are two 3-byte "─".
    EXPECT_EQ(v[3].substr(0, 6), "──");
    // Body rows fewer: with a full list the screen is the window's height.
    EXPECT_EQ(v.size(), 24u);
    auto countRows = [](const std::vector<std::string>& view) {
        return std::count_if(view.begin(), view.end(), [](const std::string& l) {
            return l.find("HEARTBEAT") != std::string::npos;
        });
    };
    // At 31 columns the labels need two lines instead of three, which leaves room for one more
    // heartbeat row, 14 against 13.
    EXPECT_EQ(countRows(v), 13);
    r.driver.resize(31, 24);
    EXPECT_EQ(r.view().size(), 24u);
    EXPECT_EQ(countRows(r.view()), 14);
    EXPECT_EQ(trimRight(r.view()[0]), "   1:Stream      2:Bandwidth");
}

TEST(TuiFrame, ActiveTabStylesSwap) {
    ViewRig r(true);
    r.driver.resize(80, 24);
    const std::string active = term::styleOpening(activeTabStyle);
    const std::string inactive = term::styleOpening(inactiveTabStyle);
    EXPECT_EQ(active, "\x1b[1m\x1b[4m\x1b[38;5;220m");
    EXPECT_EQ(inactive, "\x1b[38;5;240m");
    const std::string stream = r.view()[0];
    // The label, with its spaces, follows the style opening directly.
    EXPECT_NE(stream.find(active + " 1:Stream "), std::string::npos);
    EXPECT_NE(stream.find(inactive + " 2:Bandwidth "), std::string::npos);
    r.driver.key("2");
    const std::string bandwidth = r.view()[0];
    EXPECT_NE(bandwidth.find(inactive + " 1:Stream "), std::string::npos);
    EXPECT_NE(bandwidth.find(active + " 2:Bandwidth "), std::string::npos);
    // displayWidth skips escapes, so the styled bar still fills exactly 80 columns.
    EXPECT_EQ(term::displayWidth(stream), 80);
}

TEST(TuiFrame, TinyWindowsDoNotBreak) {
    // The sizes go down to 1×1 and include negative values; every tab is drawn at each size.
    for (auto [w, h] : {std::pair{1, 1}, {2, 1}, {3, 2}, {4, 3}, {10, 5}, {-5, -5}}) {
        for (int tab : {0, 1, 2}) {
            ViewRig r;
            r.feed(makePacket(30));
            // The links feed gets a packet and a refresh so the links tab has a row to draw.
            r.model.links().add(makePacket(30));
            r.model.links().refresh(nullptr);
            r.driver.resize(w, h);
            r.driver.key(std::to_string(tab + 1));
            EXPECT_FALSE(r.model.View().empty()) << w << "x" << h;
        }
    }
}

TEST(TuiStream, EmptyListAndFilterBox) {
    ViewRig r;
    r.driver.resize(100, 24);
    auto v = r.view();
    std::string edge;
    // The 43 dashes match the width of the text between the box's side bars; the box is sized to
    // its content, and it is wider once focused.
    for (int i = 0; i < 43; ++i) edge += "─";
    EXPECT_EQ(trimRight(v[2]), "╭" + edge + "╮");
    EXPECT_EQ(trimRight(v[4]), "╰" + edge + "╯");
    EXPECT_EQ(trimRight(v[3]), "│ filter  (all packets) — press f to filter │");
    // The heads sit in columns of 23, 9 and 26 after a two-space indent, with two spaces between
    // columns.
    EXPECT_EQ(trimRight(v[5]),
              "  Time                     Src        Message                     Fields");
    EXPECT_EQ(trimRight(v[6]), "  " + [] {
        std::string s;
        for (int i = 0; i < 96; ++i) s += "─";
        return s;
    }());
    EXPECT_EQ(trimRight(v[7]), "");
    EXPECT_EQ(trimRight(v[8]), "");
    // Focus shows the input: prompt and the placeholder.
    r.driver.key("f");
    v = r.view();
    EXPECT_EQ(trimRight(v[3]), "│ filter  > s=1,m=ATTITUDE  (enter to apply, esc to leave) │");
}

TEST(TuiStream, FullRingIn24RowsShows15Rows) {
    ViewRig r;
    r.driver.resize(120, 24);
    // 1200 packets 1 ms apart. 24 lines, less 7 header lines, the error line and the footer, leave
    // 15 rows.
    for (int i = 0; i < 1200; ++i) {
        Packet p = makePacket(30);
        p.Timestamp = Time::FromMicros(1'700'000'000'000'000 + i * 1000);
        r.feed(p);
    }
    auto v = r.view();
    ASSERT_EQ(v.size(), 24u);
    auto rows = streamRowsOf(v);
    ASSERT_EQ(rows.size(), 15u);
    // Newest last: the 1200th packet's millisecond.
    EXPECT_EQ(rows.back().substr(2, 12), "22:13:21.199");
    EXPECT_EQ(rows.front().substr(2, 12), "22:13:21.185");
}

TEST(TuiStream, RowColumnsAndTopFields) {
    ViewRig r;
    // The last two arguments become the source, shown as 255:190.
    Packet att = makePacket(30, 2, 255, 190);
    att.Timestamp = Time::FromMicros(1'700'000'000'123'456);
    putField<float>(att, "roll", 0.5f);
    putField<float>(att, "pitch", -1e-5f);
    putField<float>(att, "yaw", 1234567.f);
    putField<std::uint32_t>(att, "time_boot_ms", 42);
    // The 123456 µs show as .123. -1e-5f has exponent -5, so it prints "-1e-05", and the float
    // 1234567 prints "1.234567e+06".
    EXPECT_EQ(formatStreamRow(att, 200),
              fmt::format("  {:<23}  {:<9}  {:<26}  {}", "22:13:20.123", "255:190", "ATTITUDE",
                          "roll=0.5  pitch=-1e-05  yaw=1.234567e+06"));

    Packet hb = makePacket(0, 2, 1, 1);
    hb.Timestamp = Time::FromMicros(1'700'000'000'000'000);
    putField<std::uint8_t>(hb, "type", 2);
    const std::string row = formatStreamRow(hb, 200);
    // Fields start at column 66: 2+23+2+9+2+26+2. The message column starts at 38.
    EXPECT_EQ(row.substr(0, 66),
              fmt::format("  {:<23}  {:<9}  {:<26}  ", "22:13:20.000", "1:1", "HEARTBEAT"));
    // None of the preferred names: three fields of the message.
    const std::string fields = row.substr(66);
    // Each shown field has one '='. HEARTBEAT has no preferred names, so three fields come in
    // declaration order.
    EXPECT_EQ(std::count(fields.begin(), fields.end(), '='), 3);
    EXPECT_NE(fields.find("type=MAV_TYPE_QUADROTOR"), std::string::npos);

    Packet raw = makePacket(60000);
    // A message without a definition shows the name MSG_60000 and no fields.
    EXPECT_EQ(trimRight(formatStreamRow(raw, 200)).substr(38), "MSG_60000");
}

TEST(TuiStream, LongNamesAndNarrowFieldsColumn) {
    codec::MessageDef def26{1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, 0, 0, {}, {}, false};
    codec::MessageDef def27{1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ7", 0, 0, 0, {}, {}, false};
    Packet p;
    p.Def = &def26;
    // A 26-letter name fills the message column exactly.
    EXPECT_EQ(formatStreamRow(p, 100).substr(38, 28), "ABCDEFGHIJKLMNOPQRSTUVWXYZ  ");
    p.Def = &def27;
    // A 27-letter name shows 25 letters and "…"; substr takes 30 bytes because "…" is 3 bytes.
    EXPECT_EQ(formatStreamRow(p, 100).substr(38, 30), "ABCDEFGHIJKLMNOPQRSTUVWXY…  ");

    Packet att = makePacket(30);
    const struct {
        int width;
        std::string fields;
    } cases[] = {{70, "r…"}, {69, "…"}, {40, "…"}, {75, "roll=0…"}};
    for (const auto& c : cases) {
        const std::string row = formatStreamRow(att, c.width);
        EXPECT_EQ(row.substr(66), c.fields) << c.width;
        if (c.width >= 70) {
            // Below 70 the fixed columns and the "…" alone would pass width - 2, so only wider
            // rows are checked.
            EXPECT_LE(term::displayWidth(row), c.width - 2);
        }
    }
}

// A message of a loaded dialect (not made active here: the other tests
// expect the compiled catalogue) shows like any other.
TEST(TuiStream, LoadedDialectMessages) {
    auto loaded = dialect::loadDialects({KELVO_SOURCE_DIR "/src/dialect/testdata/custom.xml"});
    ASSERT_TRUE(loaded.ok()) << loaded.error().message();
    Packet p;
    p.Version = 2;
    p.SysID = 7;
    p.CompID = 1;
    p.MsgID = 45000;
    // The loaded catalogue is searched directly, since it is not made the active one.
    p.Def = codec::findMessage(loaded.value()->catalogue(), 45000);
    ASSERT_NE(p.Def, nullptr);
    // The packet is built by hand, so its length is set from the definition before fields are
    // written.
    p.RawLen = p.Def->maxLen;
    putField<std::uint8_t>(p, "state", 16);
    putText(p, "label", "probe-7");
    putField<std::uint16_t>(p, "flags", 5);
    const std::string row = formatStreamRow(p, 300);
    EXPECT_EQ(row.substr(38, 28), "KV_PAYLOAD_STATUS           ");
    // The enum text comes from the loaded dialect, and the text field shows as written.
    EXPECT_NE(row.find("state=KV_PAYLOAD_STATE_RUNNING"), std::string::npos) << row;
    EXPECT_NE(row.find("label=probe-7"), std::string::npos) << row;
}

TEST(TuiStream, WireTextCannotDriveTheTerminal) {
    Packet st = makePacket(253);
    putText(st, "text", "hi\x1b[2J\x07\xc2\x9b \xff ok");
    const std::string row = formatStreamRow(st, 300);
    EXPECT_EQ(row.find('\x1b'), std::string::npos);
    EXPECT_EQ(row.find('\x07'), std::string::npos);
    EXPECT_NE(row.find("text=hi\\x1b[2J\\x07\\u009b \xEF\xBF\xBD ok"), std::string::npos);
    // Typed escapes and direction overrides show as what they are.
    Packet typed = makePacket(253);
    putText(typed, "text", "hi\\x1b\u202Ex");
    EXPECT_NE(formatStreamRow(typed, 300).find("text=hi\\\\x1b\\u202ex"), std::string::npos);
    // A cut never splits a character.
    Packet u = makePacket(253);
    putText(u, "text", "ééééééééé");
    // Sanitizing the cut text again must change nothing at every width from 68 to 99, so no cut
    // leaves part of a character.
    for (int w = 68; w < 100; ++w) {
        const std::string cut = formatStreamRow(u, w).substr(66);
        EXPECT_EQ(sanitizeForTerminal(cut), cut) << w;
    }
}

TEST(TuiStream, StreamFilterAppliesToPacketsAlreadyTaken) {
    ViewRig r;
    r.driver.resize(120, 30);
    r.feed(makePacket(0));
    r.feed(makePacket(30));
    r.feed(makePacket(0, 2, 7));
    EXPECT_EQ(streamRowsOf(r.view()).size(), 3u);
    // Typing "m=att" and pressing enter filters the rows already in the list, and only the
    // ATTITUDE row stays.
    for (auto k : {"f", "m", "=", "a", "t", "t", "enter"}) r.driver.key(k);
    auto rows = streamRowsOf(r.view());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].find("ATTITUDE"), std::string::npos);
    // Out of focus, the box shows the filter in force.
    EXPECT_EQ(trimRight(r.view()[3]), "│ filter  m=att │");

    // A bad filter: error line under the list, the filter in force stays.
    for (auto k : {"f", "ctrl+u", "s", "=", "x", "enter"}) r.driver.key(k);
    auto v = r.view();
    EXPECT_EQ(streamRowsOf(v).size(), 1u);
    EXPECT_EQ(trimRight(v[v.size() - 2]), "  filter error: sys \"x\": not a number (0 to 255)");
    r.driver.key("f");
    // Focusing the box and leaving it with esc clears the error line.
    r.driver.key("esc");
    v = r.view();
    EXPECT_EQ(trimRight(v[v.size() - 2]), "");
    // Applying an empty filter brings back all three rows.
    for (auto k : {"f", "ctrl+u", "enter"}) r.driver.key(k);
    EXPECT_EQ(streamRowsOf(r.view()).size(), 3u);
}

TEST(TuiStream, ColumnsLineUpWithAndWithoutColours) {
    for (bool color : {false, true}) {
        ViewRig r(color);
        r.driver.resize(120, 20);
        r.feed(makePacket(30, 2, 1, 1));
        r.feed(makePacket(0, 2, 255, 190));
        const auto v = r.view();
        for (std::size_t i : {5u, 7u, 8u}) {
            const std::string text = plain(v[i]);
            EXPECT_NE(text.substr(27, 1), " ") << color << i;
            EXPECT_NE(text.substr(38, 1), " ") << color << i;
            EXPECT_EQ(text.substr(36, 2), "  ") << color << i;
        }
    }
}

// The bandwidth tab.

TEST(TuiBandwidth, WaitingTextHeaderAndAxis) {
    ViewRig r;
    r.driver.resize(80, 24);
    r.driver.key("2");
    auto v = r.view();
    EXPECT_EQ(trimRight(v[2]),
              "  group: msg (g)  |  rate: msgs/s (r)  |  "
              "← scrolls right-to-left, newest on right");
    EXPECT_EQ(trimRight(v[4]), "");
    EXPECT_EQ(trimRight(v[5]), "  waiting for packets…");
    // 80 columns show 42 seconds; "now" ends in the newest bar's column.
    EXPECT_EQ(trimRight(v[7]), std::string(28, ' ') + "← 42s ago" + std::string(28, ' ') + "now");
    // r switches the rate to bytes/s, and g moves the grouping on to msg+origin.
    r.driver.key("r");
    r.driver.key("g");
    EXPECT_EQ(trimRight(r.view()[2]).substr(0, 47),
              "  group: msg+origin (g)  |  rate: bytes/s (r)  ");
}

TEST(TuiBandwidth, RowsSortAsTextAndCutLongKeys) {
    ViewRig r;
    r.driver.resize(80, 24);
    r.driver.key("2");
    // Each g moves the grouping on; the assert checks that two presses from msg reach origin.
    for (int i = 0; i < 2; ++i) r.driver.key("g");  // origin (sys:comp)
    ASSERT_EQ(r.model.bandwidth().groupBy(), GroupBy::origin);
    for (int i = 0; i < 5; ++i) r.feed(makePacket(0, 2, 2, 1));
    r.feed(makePacket(0, 2, 10, 1));
    auto v = r.view();
    const std::string bars(41, ' ');
    EXPECT_EQ(trimRight(v[4]),
              "  Group" + std::string(17, ' ') + "  " + std::string(42, ' ') + "  pkts/s");
    // Keys sort as text, so "10:1" comes before "2:1". The newest column's glyph is taller for 5
    // packets than for 1.
    EXPECT_EQ(trimRight(v[5]), "  10:1" + std::string(18, ' ') + "  " + bars + "╷" + "       1/s");
    EXPECT_EQ(trimRight(v[6]), "  2:1" + std::string(19, ' ') + "  " + bars + "│" + "       5/s");

    // msg+origin of a long name: 23 bytes and more show 21 bytes and "…".
    r.driver.key("g");  // sys
    for (int i = 0; i < 3; ++i) r.driver.key("g");  // msg+origin
    ASSERT_EQ(r.model.bandwidth().groupBy(), GroupBy::msgOrigin);
    r.feed(makePacket(24, 2, 1, 1));  // GPS_RAW_INT@1:1, 15 bytes
    r.feed(makePacket(33, 2, 1, 1));  // GLOBAL_POSITION_INT@1:1, 23 bytes
    v = r.view();
    // The key column holds 22 columns. GLOBAL_POSITION_INT@1:1 is 23 bytes, so it shows 21 and
    // "…", which takes 2+21+3+2 bytes.
    EXPECT_EQ(v[5].substr(0, 28), "  GLOBAL_POSITION_INT@1…  ");
    EXPECT_EQ(v[6].substr(0, 26), "  GPS_RAW_INT@1:1" + std::string(9, ' '));
}

TEST(TuiBandwidth, GroupsThatDoNotFitAreCounted) {
    ViewRig r;
    r.driver.resize(80, 12);  // body 9 rows: timeline of 4, header and 3 rows
    r.driver.key("2");
    for (std::uint32_t id : {0u, 1u, 2u}) r.feed(makePacket(id));
    auto v = r.view();
    ASSERT_EQ(v.size(), 11u);  // the tab takes h - 1 rows
    // Three groups fit exactly.
    EXPECT_EQ(v[5].substr(0, 11), "  HEARTBEAT");
    EXPECT_EQ(v[6].substr(0, 15), "  SYSTEM_TIME  ");
    // Sorted by name, the three groups fill the three rows.
    EXPECT_EQ(v[7].substr(0, 14), "  SYS_STATUS  ");
    // Three more: the first keys in order, and the last row counts the rest.
    for (std::uint32_t id : {24u, 30u, 33u}) r.feed(makePacket(id));
    v = r.view();
    ASSERT_EQ(v.size(), 11u);
    EXPECT_EQ(v[5].substr(0, 10), "  ATTITUDE");
    EXPECT_EQ(v[6].substr(0, 23), "  GLOBAL_POSITION_INT  ");
    // With six groups, two rows show keys, and the last row counts the other 4.
    EXPECT_EQ(trimRight(v[7]), "  +4 more");
    // The list is followed by the axis rule.
    EXPECT_EQ(v[8].substr(0, 5), "  ─");
    // With colours the count is muted.
    ViewRig colored(true);
    colored.driver.resize(80, 12);
    colored.driver.key("2");
    for (std::uint32_t id : {0u, 1u, 2u, 24u}) colored.feed(makePacket(id));
    // Four groups: two rows of keys and a muted "+2 more".
    EXPECT_NE(colored.view()[7].find(term::styleOpening(mutedStyle) + "  +2 more"),
              std::string::npos);
}

TEST(TuiBandwidth, TickGapShiftsBarsAndLateTicksCountInTheEarlierSecond) {
    ViewRig r;
    r.driver.resize(60, 20);  // 22 seconds
    r.driver.key("2");
    r.feed(makePacket(0));
    r.now += std::chrono::seconds(3);
    // A tick 3 s later moves the heartbeat's bar three columns left of the newest one, and the
    // current second shows 0/s.
    r.driver.send(tickMsg{r.now});
    auto row = r.view()[5];
    EXPECT_EQ(trimRight(row.substr(26)), std::string(18, ' ') + "╷   " + "       0/s");
    // Packets taken in before the next tick count in the current second, however late.
    r.now += std::chrono::milliseconds(2500);
    // Without a tick, packets 2.5 s later still count in the newest column, giving 31/s.
    for (int i = 0; i < 31; ++i) r.feed(makePacket(0));
    row = r.view()[5];
    EXPECT_EQ(trimRight(row.substr(26)), std::string(18, ' ') + "╷  ┃" + "      31/s");
    // Bytes: a HEARTBEAT counts its 9 payload bytes and 12.
    r.driver.key("r");
    row = r.view()[5];
    // 31 heartbeats of 21 bytes make 651 B/s.
    EXPECT_EQ(trimRight(row.substr(26)), std::string(18, ' ') + "║  ┃" + "     651B/s");
}

TEST(TuiBandwidth, BarsStartInOneColumnAndRowsFitTheWindow) {
    for (bool color : {false, true}) {
        ViewRig r(color);
        r.driver.key("2");
        r.driver.key("r");
        r.feed(makePacket(30, 2, 1, 1));
        // The widest rate text, "1024.0KB/s": 49,930 HEARTBEATs of 21 bytes
        // (9 payload bytes and 12) make 1,048,530 bytes in the current second.
        const PacketPtr hb = share(makePacket(0, 2, 1, 1));
        for (int i = 0; i < 49'930; ++i) r.driver.send(packetMsg{hb});
        // The widths cover both clamp limits: 48 gives 10 columns, and 638 and 700 give 600.
        for (int width : {48, 49, 80, 133, 200, 638, 700}) {
            r.driver.resize(width, 30);
            const auto v = r.view();
            // The timeline's rows and its axis fit; only the header line may be cut.
            for (std::size_t i = 4; i + 1 < v.size(); ++i) {
                EXPECT_LE(term::displayWidth(trimRight(plain(v[i]))), width) << width << " " << i;
            }
            const int cols = std::clamp(width - 38, 10, 600);
            const std::string att = plain(v[5]);
            const std::string hb = plain(v[6]);
            ASSERT_EQ(att.substr(0, 10), "  ATTITUDE");
            // The newest bar sits in column 26 + cols - 1 in every row.
            EXPECT_EQ(term::displayWidth(att.substr(0, att.find("┃"))), 26 + cols - 1);
            EXPECT_EQ(term::displayWidth(hb.substr(0, hb.find("┃"))), 26 + cols - 1);
            EXPECT_EQ(trimRight(hb).substr(hb.find("┃") + 3), "  1024.0KB/s");
            // Across this range the HEARTBEAT row fills the window exactly. At 700 the columns
            // stop at 600, so the row is narrower.
            if (width >= 48 && width <= 638) {
                EXPECT_EQ(term::displayWidth(trimRight(hb)), width);
            }
            if (color) {
                EXPECT_NE(v[5].find("\x1b[38;5;208m"), std::string::npos);
            }
        }
    }
}

}  // namespace
}  // namespace kelvo

namespace kelvo {
namespace {

// The Links tab.

// The link fixture of the statistics tests, fed as the reader thread feeds it.
void feedFixture(linksFeed& links) {
    const stats::testing::Fixture fx = stats::testing::linkFixture();
    codec::MemoryReader mem(fx.raw);
    codec::BufferedReader in(mem);
    codec::FrameReader fr(in);
    // Frame errors go to the feed's error sink, as the reader thread counts them.
    fr.setErrorCounts(links.errorSink());
    std::size_t n = 0;
    for (;;) {
        codec::Frame f;
        Error err;
        const codec::ReadResult res = fr.read(f, err);
        // Only an Error result ends the loop; results other than Frame are read past. Each frame
        // takes the next fixture time.
        if (res == codec::ReadResult::Error) break;
        if (res == codec::ReadResult::Frame) links.add(*frameToPacket(f, Time::FromMicros(fx.times[n++])));
    }
    // Flushing passes the damaged-frame and skipped-byte counts on to the feed.
    links.flushErrors();
}

TEST(TuiLinks, WaitingThenTheLinksTableEverySecond) {
    ViewRig r;
    r.driver.resize(80, 24);
    r.driver.key("3");
    auto v = r.view();
    EXPECT_EQ(trimRight(v[0]), "   1:Stream      2:Bandwidth      3:Links");
    EXPECT_EQ(trimRight(v[2]), "  links: 0  |  packets: 0  |  damaged frames: 0  |  skipped bytes: 0");
    EXPECT_EQ(trimRight(v[5]), "  waiting for packets…");

    // Packets show at the next tick, not before.
    feedFixture(r.model.links());
    // Packets added straight to the feed change nothing until a tick.
    EXPECT_EQ(r.view(), v);
    r.driver.send(tickMsg{r.now});
    v = r.view();
    std::vector<std::string> body;
    for (std::size_t i = 2; i + 1 < v.size(); ++i) body.push_back(trimRight(v[i]));
    std::string rule;
    for (int i = 0; i < 76; ++i) rule += "─";
    // Loss % is lost over packets plus lost: 3/(9+3) is 25%, and 4/(6+4) is 40%.
    EXPECT_EQ(body, (std::vector<std::string>{
                        "  links: 3  |  packets: 18  |  damaged frames: 5  |  skipped bytes: 8",
                        "  " + rule,
                        "  sys  comp  packets  lost  loss %  dup  late  bytes  pkt/s   B/s",
                        "    1     1        9     3  25.00%    1     0    293   2.67  90.7",
                        "   42   200        6     4  40.00%    0     1    216   2.50  88.0",
                        "   51    68        3     0   0.00%    0     0     63   1.00  21.0",
                    }));
    EXPECT_EQ(trimRight(v.back()),
              "  pkts:0  avg:0/s  tab/1-3:switch  f:filter  g:group  r:rate mode  q:quit");
}

TEST(TuiLinks, EnteringTheTabTakesTheFiguresAtOnceAndTheFilterPicksRows) {
    std::chrono::system_clock::time_point now{std::chrono::seconds(1'700'000'000)};
    const Result<Filter> heartbeats = parseFilter("m=HEARTBEAT");
    ASSERT_FALSE(heartbeats.failed());
    // The model is given a filter as well as the clock, and on the links tab it shows only the
    // rows that match it.
    tuiModel model{[&] { return now; }, &heartbeats.value()};
    term::HeadlessDriver<tuiMsg> driver{model};
    driver.resize(80, 24);
    feedFixture(model.links());
    // "3" enters the links tab, and three tab presses come round to it again; no tick is sent.
    for (std::string_view key : {"3", "tab", "tab", "tab"}) {  // "3", then round the three tabs
        driver.key(key);
        if (model.activeTab() != Tab::links) continue;
        const auto v = lines(std::string(model.View()));
        SCOPED_TRACE(key);
        ASSERT_GE(v.size(), 7u);
        // Only the sender of heartbeats, with its loss over all its packets.
        EXPECT_EQ(trimRight(v[5]), "    1     1        9     3  25.00%    1     0    293   2.67  90.7");
        EXPECT_EQ(v.size(), 7u);
    }
}

TEST(TuiLinks, DrawsOnlyWhatFits) {
    ViewRig r;
    for (int sys = 1; sys <= 40; ++sys) {
        Packet p = makePacket(0, 2, static_cast<std::uint8_t>(sys));
        p.WireLen = 21;
        r.model.links().add(p);
    }
    r.driver.resize(60, 12);
    r.driver.key("3");
    const auto v = r.view();
    // Forty links at 12 lines: five rows fit.
    EXPECT_EQ(v.size(), 12u);
    // The tab bar's two lines, the totals, the rule, the heads, five rows, the
    // "more" line and the footer; rows cut at the window's edge.
    EXPECT_EQ(trimRight(v[5]), "    1     1        1     0   0.00%    0     0     21      -…");
    EXPECT_EQ(trimRight(v[9]), "    5     1        1     0   0.00%    0     0     21      -…");
    // 40 links less the 5 shown leaves 35.
    EXPECT_EQ(trimRight(v[10]), "  … 35 more links");
    for (std::size_t i = 2; i <= 10; ++i) EXPECT_LE(term::displayWidth(trimRight(v[i])), 60) << v[i];
}

TEST(TuiLinks, LossAboveOnePercentStandsOut) {
    ViewRig r(true);
    r.driver.resize(100, 24);
    feedFixture(r.model.links());
    r.driver.key("3");
    const auto v = r.view();
    const std::string red = term::styleOpening(errorStyle);
    ASSERT_FALSE(red.empty());
    EXPECT_NE(v[5].find(red + "25.00%"), std::string::npos) << v[5];
    // The 25.00% row uses the error style, and the 0.00% row has none.
    EXPECT_EQ(v[7].find(red), std::string::npos) << v[7];  // 0.00 %
}

}  // namespace
}  // namespace kelvo
