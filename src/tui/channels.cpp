/*
 * abandon wakes every waiter on both condition variables. waitForReader, under the hub lock,
 * returns exactly one kind of result per call: packets, an error, the end, or abandonment.
 */
#include "tui/channels.hpp"

namespace kelvo {

void chanHub::abandon() {
    std::lock_guard lock(mu);
    abandoned = true;
    received.notify_all();
    drained.notify_all();
}

readerOutcome waitForReader(packetChan& pktCh, errorChan& errCh, std::size_t max) {
    chanHub& hub = pktCh.hub();
    readerOutcome out;
    std::unique_lock lock(hub.mu);
    // The predicate is checked under the lock, so spurious wakeups just wait again.
    hub.received.wait(lock, [&] {
        return hub.abandoned || !pktCh.emptyLocked() || pktCh.closedLocked() ||
               !errCh.emptyLocked();
    });
    if (hub.abandoned) {
        out.abandoned = true;
    } else if (!pktCh.emptyLocked()) {
        // Since send waits at capacity, the queue never holds more than capacity values, which
        // bounds the reservation.
        out.packets.reserve(std::min(max, pktCh.capacity()));
        pktCh.takeManyLocked(out.packets, max);
    } else if (!errCh.emptyLocked()) {
        out.err = errCh.takeLocked();
    } else {
        out.ended = true;
    }
    return out;
}

}  // namespace kelvo
