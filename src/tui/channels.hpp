// The two queues between the live view's reader thread and its event loop:
// packets (bounded, the reader waits while it is full) and the one error that
// stops the reader. They share one lock, so a waiter can watch both at once.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/error.hpp"
#include "packet/packet.hpp"

namespace kelvo {

struct chanHub {
    std::mutex mu;
    std::condition_variable received;  // a value arrived, a queue closed, or the hub was abandoned
    std::condition_variable drained;   // room was made in a queue, or the hub was abandoned
    // The receiving side has gone: senders stop waiting and their values are dropped.
    bool abandoned = false;

    // Wakes every waiter for good; called once the event loop has ended.
    void abandon();
};

// A bounded queue on a hub's lock. send waits while the queue is full.
template <class T>
class boundedChan {
public:
    boundedChan(std::shared_ptr<chanHub> hub, std::size_t capacity)
        : hub_(std::move(hub)), capacity_(capacity) {}

    // False when the receiver has gone (the value is dropped) or the queue is closed.
    bool send(T value) {
        std::unique_lock lock(hub_->mu);
        hub_->drained.wait(lock, [&] { return hub_->abandoned || items_.size() < capacity_; });
        if (hub_->abandoned || closed_) return false;
        items_.push_back(std::move(value));
        hub_->received.notify_all();
        return true;
    }

    // No more values will come; values already queued are still received.
    void close() {
        std::lock_guard lock(hub_->mu);
        closed_ = true;
        hub_->received.notify_all();
    }

    std::size_t capacity() const { return capacity_; }
    chanHub& hub() const { return *hub_; }

    // The rest needs the hub's lock held by the caller.
    bool emptyLocked() const { return items_.empty(); }
    bool closedLocked() const { return closed_; }
    T takeLocked() {
        T v = std::move(items_.front());
        items_.pop_front();
        hub_->drained.notify_all();
        return v;
    }
    // Moves up to max queued values to out.
    void takeManyLocked(std::vector<T>& out, std::size_t max) {
        const std::size_t n = std::min(max, items_.size());
        for (std::size_t i = 0; i < n; ++i) {
            out.push_back(std::move(items_.front()));
            items_.pop_front();
        }
        if (n) hub_->drained.notify_all();
    }

private:
    std::shared_ptr<chanHub> hub_;
    std::size_t capacity_;
    std::deque<T> items_;
    bool closed_ = false;
};

using packetChan = boundedChan<PacketPtr>;
using errorChan = boundedChan<Error>;

// What one wait on the reader's queues brought.
struct readerOutcome {
    std::vector<PacketPtr> packets;  // in queue order; empty when the wait ended otherwise
    std::optional<Error> err;        // the reader's error
    bool ended = false;              // the packet queue is closed and empty
    bool abandoned = false;          // the view has gone; nothing more is wanted
};

// Waits until packets are queued, the packet queue is closed and empty, the
// error queue holds an error, or the hub is abandoned. Queued packets come first,
// up to max at once, so an error or the end is seen only after them.
readerOutcome waitForReader(packetChan& pktCh, errorChan& errCh, std::size_t max);

}  // namespace kelvo
