/*
 * Tests stripEscapes on table cases, including cut-short and non-CSI sequences that must stay, and
 * writeOutput through a pipe with colour off and then on, then against /dev/full for the error
 * text.
 */
#include "output/write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(StripEscapes, DropsWholeSequencesOnly) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"\033[1m#1  \033[0m  \033[93mHEARTBEAT\033[0m", "#1    HEARTBEAT"},
        {"\033[38;5;75mab\033[0m\n", "ab\n"},
        {"├─ \033[2m[not sent]\033[0m", "├─ [not sent]"},
        {"a\033", "a\033"},            // cut short: nothing to drop
        {"a\033[12", "a\033[12"},
        {"a\033x", "a\033x"},          // not a control sequence
        {"\033[m\033[K", ""},
    };
    // Each case runs on a copy because stripEscapes changes its argument in place.
    for (const auto& c : cases) {
        std::string s = c.in;
        stripEscapes(s);
        EXPECT_EQ(s, c.want) << c.in;
    }
}

TEST(WriteOutput, ColourSwitchAndWriteErrors) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string coloured = "\033[1mID\033[0m\n";
    std::string text = coloured;
    // Off first, on second: the pipe then holds the stripped text followed by the coloured text,
    // which the single read checks in one go.
    setOutputColor(false);
    EXPECT_TRUE(writeOutput(fds[1], text).ok());
    setOutputColor(true);
    text = coloured;
    EXPECT_TRUE(writeOutput(fds[1], text).ok());
    ::close(fds[1]);
    char buf[64];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    ::close(fds[0]);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "ID\n" + coloured);

    // /dev/full fails every write with ENOSPC, which gives a known error message to compare.
    int full = ::open("/dev/full", O_WRONLY);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    std::string one = "x";
    Error err = writeOutput(full, one);
    ::close(full);
    EXPECT_EQ(err.message(), "write: no space left on device");
}

}  // namespace
}  // namespace kelvo
