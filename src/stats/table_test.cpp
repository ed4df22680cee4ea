/*
 * Checks formatTable on the fixture summary as full text, at 80 columns in UTC and again with no
 * width limit. It then checks a 60-column coloured rendering without real times, an uncoloured
 * one, and an empty summary. It ends with the rounding and threshold edges of figureText, lossText
 * and lossStandsOut.
 */
#include "stats/table.hpp"

#include <gtest/gtest.h>

#include "output/timestamp.hpp"
#include "stats/test_fixture.hpp"

namespace kelvo::stats {
namespace {

// The expected report. Every table fits in 80 columns: the widest lines, the message lines, are 2
// + 2*8 + 58 = 76 characters, so gaps stay two spaces and no name is cut.
const char* const kFixtureAt80 = R"(Stream: 18 packets, 572 bytes
  2025-04-20 12:34:56.000 UTC to 2025-04-20 12:34:59.000 UTC

Links
  sys  comp  packets  lost  loss %  dup  late  bytes  pkt/s   B/s
    1     1        9     3  25.00%    1     0    293   2.67  90.7
   42   200        6     4  40.00%    0     1    216   2.50  88.0
   51    68        3     0   0.00%    0     0     63   1.00  21.0

Link 1/1: MAVLink 1 and 2, 1 signed frame
     id  name          packets    Hz  mean ms  min ms  max ms  std ms  bytes
      0  HEARTBEAT           4  1.00   1000.0  1000.0  1000.0    0.00     93
     30  ATTITUDE            5  3.81    262.5    50.0   700.0   258.3    200

Link 42/200: MAVLink 2
     id  name          packets    Hz  mean ms  min ms  max ms  std ms  bytes
     30  ATTITUDE            5  3.32    301.2    10.0   995.0   402.2    200
  60000  MSG_60000           1     -        -       -       -       -     16

Link 51/68: MAVLink 2
     id  name          packets    Hz  mean ms  min ms  max ms  std ms  bytes
    109  RADIO_STATUS        3  1.00   1000.0  1000.0  1000.0    0.00     63

Frame errors
  bytes skipped between frames        8
  frames with a bad checksum          3
    HEARTBEAT (0)                     1
    ATTITUDE (30)                     1
    RADIO_STATUS (109)                1
  frames cut short                    1
  unsupported incompatibility flags   0
  payloads of the wrong length        1
  packets of unknown message ids      1

Radio (RADIO_STATUS)
  link   value     min   mean  max  last
  51/68  rssi      100  110.0  120
         remrssi    90   95.0  100
         noise      40   42.0   44
         remnoise   30   31.0   33
         rxerrors                      5
         fixed                         1
)";

TEST(StatsTable, FixtureAt80ColumnsInUtc) {
    TableOptions o;
    o.width = 80;
    o.mode = TimestampMode::UTC;
    EXPECT_EQ(formatTable(testing::fixtureSummary(), o), kFixtureAt80);
    o.width = 0;  // no limit: the same, since it fits
    EXPECT_EQ(formatTable(testing::fixtureSummary(), o), kFixtureAt80);
}

// Splits text on line breaks and drops them. The text formatTable returns ends in a line break, so
// no empty last line is added.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        out.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}

// Narrow windows take the wide gaps first, then the message names; a loss
// above 1 % is red only with colours on; unknown figures show as "-".
TEST(StatsTable, NarrowWidthColourAndUnknownTimes) {
    TableOptions o;
    o.width = 60;
    o.color = true;
    // Without real times every rate and interval is unknown, so the Hz column narrows to its
    // header and those figures show as "-".
    const std::vector<std::string> got = linesOf(formatTable(testing::fixtureSummary(false), o));
    const std::vector<std::string> head(got.begin(), got.begin() + 8);
    // The links lines would need 2 + 2*9 + 44 = 64 characters, over 60, so the gap is one space
    // (55 characters). The red escapes wrap only the loss cells above 1 %, inside their padding.
    EXPECT_EQ(head, (std::vector<std::string>{
                        "Stream: 18 packets, 572 bytes",
                        "Rates and intervals unknown: a raw frame file's packets carry no times.",
                        "",
                        "Links",
                        "  sys comp packets lost loss % dup late bytes pkt/s B/s",
                        "    1    1       9    3 \033[91m25.00%\033[0m   1    0   293     -   -",
                        "   42  200       6    4 \033[91m40.00%\033[0m   0    1   216     -   -",
                        "   51   68       3    0  0.00%   0    0    63     -   -",
                    }));
    // Index 10 is the first message header: the eight head lines, a blank line, then the Link 1/1
    // title. The widths sum to 56, giving 66 with single gaps; cutting the name column from 12 to
    // its floor of 8 leaves 62.
    EXPECT_EQ(got[10], "     id name     packets Hz mean ms min ms max ms std ms bytes");
    // HEARTBEAT is cut to seven characters plus the ellipsis.
    EXPECT_EQ(got[11], "      0 HEARTBE…       4  -       -      -      -      -    93");
    // Index 21 is the only message row of link 51/68, after a blank line, its title and its
    // header; RADIO_STATUS is cut the same way.
    EXPECT_EQ(got[21], "    109 RADIO_S…       3  -       -      -      -      -    63");

    o.color = false;
    const std::string plain = formatTable(testing::fixtureSummary(false), o);
    // With colour off no escape sequence remains anywhere in the output.
    EXPECT_EQ(plain.find('\033'), std::string::npos);

    // Nothing read: no links, zero errors.
    EXPECT_EQ(formatTable(Summary{}, o),
              "Stream: 0 packets, 0 bytes\n\nNo links.\n\nFrame errors\n"
              "  bytes skipped between frames        0\n"
              "  frames with a bad checksum          0\n"
              "  frames cut short                    0\n"
              "  unsupported incompatibility flags   0\n"
              "  payloads of the wrong length        0\n"
              "  packets of unknown message ids      0\n");
}

TEST(StatsTable, FigureAndLossTexts) {
    EXPECT_EQ(figureText(std::nullopt), "-");
    EXPECT_EQ(figureText(0.0), "0.00");
    // 9.994 is below 9.995, so it keeps two decimals; 9.9989 rounds up into the next band.
    EXPECT_EQ(figureText(9.994), "9.99");
    EXPECT_EQ(figureText(9.9989), "10.0");
    EXPECT_EQ(figureText(10.0), "10.0");
    EXPECT_EQ(figureText(9999.9), "9999.9");
    EXPECT_EQ(figureText(9999.96), "10000");
    // At 9999.95 or more there are no decimals, so 123456.7 rounds to 123457.
    EXPECT_EQ(figureText(123456.7), "123457");
    EXPECT_EQ(figureText(-250.0), "-250.0");  // a log whose clock went back
    EXPECT_EQ(lossText(0.0), "0.00%");
    EXPECT_EQ(lossText(100.0), "100.00%");
    // The red threshold is strictly greater than 1 %.
    EXPECT_FALSE(lossStandsOut(1.0));
    EXPECT_TRUE(lossStandsOut(1.01));
}

}  // namespace
}  // namespace kelvo::stats
