#include "source/reconnect.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

#include "source/io_readers.hpp"

namespace kelvo {

namespace {

class ReconnectingSource : public Source {
public:
    ReconnectingSource(SourcePtr first, Reopener reopen, int wake,
                       std::chrono::milliseconds retryEvery)
        : cur_(std::move(first)), reopen_(std::move(reopen)), wake_(wake), retryEvery_(retryEvery) {}

    ~ReconnectingSource() override {
        Close();
        cur_.reset();
        ::close(wake_);
    }

    Error Next(PacketPtr& out) override {
        for (;;) {
            Source* cur = nullptr;
            {
                std::lock_guard lock(mu_);
                if (closed_) return lastErr_ ? lastErr_ : errorEOF();
                cur = cur_.get();
            }
            if (cur != nullptr) {
                Error err = cur->Next(out);
                if (!err) return {};
                SourcePtr broken;
                {
                    std::lock_guard lock(mu_);
                    if (closed_) return err;
                    broken = std::move(cur_);
                }
                broken->Close();
                lastErr_ = err;
            }
            if (waitForClose(retryEvery_)) return lastErr_;
            Error openErr;
            SourcePtr fresh = reopen_(openErr, wake_);
            if (!fresh) continue;
            std::lock_guard lock(mu_);
            if (closed_) {
                fresh->Close();
                return lastErr_;
            }
            cur_ = std::move(fresh);
        }
    }

    Error Close() override {
        std::lock_guard lock(mu_);
        if (closed_) return {};
        closed_ = true;
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t w = ::write(wake_, &one, sizeof one);
        return cur_ ? cur_->Close() : Error();
    }

    bool isLive() const override { return true; }

private:
    // Waits `d`; true when Close came first.
    bool waitForClose(std::chrono::milliseconds d) {
        const auto until = std::chrono::steady_clock::now() + d;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd p{wake_, POLLIN, 0};
            int r = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
            if (r > 0) return true;
            if (r == 0) return false;
            if (errno != EINTR) return false;
        }
    }

    std::mutex mu_;  // guards cur_ and closed_ between Next and Close
    SourcePtr cur_;
    bool closed_ = false;
    Reopener reopen_;
    int wake_;
    std::chrono::milliseconds retryEvery_;
    Error lastErr_;  // what broke the link last; only Next touches it
};

}  // namespace

SourcePtr withReconnect(SourcePtr first, Reopener reopen, Error& err,
                        std::chrono::milliseconds retryEvery) {
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        err = systemError("eventfd", errno);
        first->Close();
        return nullptr;
    }
    return std::make_unique<ReconnectingSource>(std::move(first), std::move(reopen), wake,
                                                retryEvery);
}

}  // namespace kelvo
