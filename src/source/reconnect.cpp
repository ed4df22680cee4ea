/*
 * Wraps a live source so that a failing Next closes the broken inner source, waits the retry
 * interval, and calls the reopener until it gives a fresh source, which then gets the frame-error
 * sink. The wait and the reopener share one eventfd: Close, from any thread, marks the wrapper
 * closed under the mutex, writes the eventfd so a waiting Next or a waiting reopen stops at once,
 * and closes the current inner source. Next holds the mutex only to read or swap cur_, never
 * during the inner Next or the reopen, so Close is never held up by a read in progress.
 */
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
    ReconnectingSource(SourcePtr first, Reopener reopen, Fd wake,
                       std::chrono::milliseconds retryEvery)
        : cur_(std::move(first)), reopen_(std::move(reopen)), wake_(std::move(wake)),
          retryEvery_(retryEvery) {}

    // Closing before dropping cur_ closes the inner source and writes the eventfd even when the
    // owner never called Close.
    ~ReconnectingSource() override {
        Close();
        cur_.reset();
    }

    Result<PacketPtr> Next() override {
        for (;;) {
            Source* cur = nullptr;
            {
                std::lock_guard lock(mu_);
                // Once closed, every later Next repeats the error that last broke the link, or EOF
                // when none did.
                if (closed_) return lastErr_.failed() ? lastErr_ : errorEOF();
                cur = cur_.get();
            }
            if (cur != nullptr) {
                Result<PacketPtr> got = cur->Next();
                if (got.ok()) {
                    last_ = cur;
                    return got;
                }
                last_ = nullptr;
                SourcePtr broken;
                {
                    std::lock_guard lock(mu_);
                    // Close ran during the inner Next: its error goes out as is, and cur_ stays
                    // for Close to handle.
                    if (closed_) return got;
                    // Taking cur_ out under the lock keeps Close from closing it a second time; it
                    // is closed below, outside the lock.
                    broken = std::move(cur_);
                }
                broken->Close();
                lastErr_ = got.error();
            }
            // Reached after a break and after each failed reopen (cur_ is then null), so every
            // attempt waits the interval first.
            if (waitForClose(retryEvery_)) return lastErr_;
            Result<SourcePtr> fresh = reopen_(wake_.get());
            // The reopen's own error is dropped; lastErr_ keeps the error that broke the link.
            if (fresh.failed()) continue;
            std::lock_guard lock(mu_);
            // Close came during the reopen: the fresh source would otherwise stay open.
            if (closed_) {
                fresh.value()->Close();
                return lastErr_;
            }
            cur_ = std::move(fresh).value();
            cur_->setFrameErrorSink(sink_);
        }
    }

    Error Close() override {
        std::lock_guard lock(mu_);
        if (closed_) return {};
        closed_ = true;
        std::uint64_t one = 1;
        // The eventfd is never read, so it stays readable and every later wait returns at once.
        [[maybe_unused]] ssize_t w = ::write(wake_.get(), &one, sizeof one);
        return cur_ ? cur_->Close() : Error();
    }

    bool IsLive() const override { return true; }
    // The connection that gave the last packet holds its frame; only Next
    // replaces the connection, on the same thread that asks.
    std::span<const std::uint8_t> LastFrame() const override {
        return last_ != nullptr ? last_->LastFrame() : std::span<const std::uint8_t>{};
    }
    // Kept for the connections to come: the counts go on across breaks.
    void setFrameErrorSink(codec::FrameErrorCounts* counts) override {
        std::lock_guard lock(mu_);
        sink_ = counts;
        if (cur_) cur_->setFrameErrorSink(counts);
    }

private:
    // Waits `d`; true when Close came first.
    bool waitForClose(std::chrono::milliseconds d) {
        const auto until = std::chrono::steady_clock::now() + d;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd p{wake_.get(), POLLIN, 0};
            // Remaining time is clamped at zero; after EINTR the loop works out what is left of
            // the deadline again.
            int r = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
            if (r > 0) return true;
            if (r == 0) return false;
            // Any other poll failure counts as the wait having passed, so Next goes on to reopen.
            if (errno != EINTR) return false;
        }
    }

    std::mutex mu_;  // guards cur_ and closed_ between Next and Close
    SourcePtr cur_;
    bool closed_ = false;
    Reopener reopen_;
    Fd wake_;
    std::chrono::milliseconds retryEvery_;
    codec::FrameErrorCounts* sink_ = nullptr;  // guarded by mu_
    Source* last_ = nullptr;  // what gave the last packet; only Next touches it
    Error lastErr_;  // what broke the link last; only Next touches it
};

}  // namespace

Result<SourcePtr> withReconnect(SourcePtr first, Reopener reopen,
                                std::chrono::milliseconds retryEvery) {
    Result<Fd> wake = openWakeFd();
    if (wake.failed()) {
        first->Close();
        return wake.error();
    }
    return SourcePtr(std::make_unique<ReconnectingSource>(std::move(first), std::move(reopen),
                                                          std::move(wake).value(), retryEvery));
}

}  // namespace kelvo
