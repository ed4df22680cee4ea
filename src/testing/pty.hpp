// A pseudo-terminal pair for tests of serial sources: the test writes into
// the master side what a device would send; kelvo opens the slave by path.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace kelvo::testing {

class Pty {
public:
    // In the terminal driver's default (cooked) settings, as a device is found.
    Pty() {
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) master_ = slave_ = -1;
        path_ = name;
        // A kelvo started by the test must not hold the pair open.
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    }
    ~Pty() {
        unplug();
        if (slave_ >= 0) ::close(slave_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ok() const { return master_ >= 0; }
    const std::string& path() const { return path_; }

    bool write(const std::vector<std::uint8_t>& b) {
        std::size_t done = 0;
        while (done < b.size()) {
            ssize_t n = ::write(master_, b.data() + done, b.size() - done);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // The device goes away: the slave side reads an error from now on.
    void unplug() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    // Waits until someone switched the line to raw (non-canonical) input,
    // as kelvo does once it has the port; false after `limit`.
    bool waitForRaw(std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            termios t{};
            if (::tcgetattr(slave_, &t) == 0 && !(t.c_lflag & ICANON)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Waits until kelvo listens: it switches the line to raw and then
    // discards what came before, so bytes are written a moment later.
    bool waitUntilListening() const {
        if (!waitForRaw()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        return true;
    }

private:
    int master_ = -1;
    int slave_ = -1;  // held so the pair stays as it is between kelvo's opens
    std::string path_;
};

}  // namespace kelvo::testing
