/*
 * Tests Fd ownership with real descriptors. Moving hands the descriptor over without closing it,
 * and close works once and then succeeds with nothing left to close. release gives the number back
 * still open, and a failed close is worded by systemError.
 */
#include "base/fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// F_GETFD returns -1 for a number that is not an open descriptor, so this tells whether the number
// is still in use.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(FdTest, ClosesWhenTheOwnerGoes) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    {
        Fd reading(pipeFds[0]);
        Fd writing(pipeFds[1]);
        Fd moved = std::move(reading);  // ownership moves, nothing closes yet
        EXPECT_FALSE(reading.valid());
        EXPECT_TRUE(isOpen(pipeFds[0]));
        EXPECT_EQ(moved.get(), pipeFds[0]);
        EXPECT_TRUE(writing.close("close pipe").ok());
        EXPECT_FALSE(isOpen(pipeFds[1]));
        EXPECT_TRUE(writing.close("close pipe").ok());  // nothing left to close
    }
    EXPECT_FALSE(isOpen(pipeFds[0]));
}

TEST(FdTest, ReleaseGivesTheDescriptorUp) {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    { EXPECT_EQ(Fd(fd).release(), fd); }
    EXPECT_TRUE(isOpen(fd));
    ::close(fd);
}

TEST(FdTest, CloseFailureIsWordedLikeOurErrors) {
    Fd bogus(1'000'000);  // no such descriptor
    EXPECT_EQ(bogus.close("close x").message(), "close x: bad file descriptor");
}

}  // namespace
}  // namespace kelvo
