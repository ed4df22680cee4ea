#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tui/model.hpp"
#include "tui/tui.hpp"

namespace kelvo {
namespace {

// The reader's end, so runTUI can wait for it a short while before closing the source.
struct readerDone {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
};

}  // namespace

void readPackets(Source& src, const Filter* filt, packetChan& pktCh, errorChan& errCh,
                 linksFeed* links) {
    // The source counts frame errors for the Links tab while this thread reads.
    struct SinkGuard {
        Source& src;
        linksFeed* links;
        ~SinkGuard() {
            if (!links) return;
            src.setFrameErrorSink(nullptr);
            links->flushErrors();
        }
    } guard{src, links};
    if (links) src.setFrameErrorSink(links->errorSink());
    while (true) {
        PacketPtr pkt;
        if (Error err = src.Next(pkt)) {
            if (isEOF(err)) pktCh.close();
            else errCh.send(std::move(err));
            return;
        }
        if (!pkt) continue;
        if (links) links->add(*pkt);
        if (!Match(filt, *pkt)) continue;
        if (!pktCh.send(std::move(pkt))) return;  // the view has ended
    }
}

Error runTUIWith(Source& src, const Filter* filter, const term::ProgramOptions& options) {
    tuiModel model(&src, filter);
    readerDone finished;
    std::thread reader([&src, filter, &model, &finished] {
        readPackets(src, filter, *model.pktCh, *model.errCh, model.links.get());
        std::lock_guard lock(finished.mu);
        finished.done = true;
        finished.cv.notify_all();
    });

    term::Program program(model, options);
    Error err = program.run();

    // The reader must be gone before the caller closes and frees the source:
    // release it from a full queue, and if it still waits inside Next (a quiet
    // network source), closing the source makes Next return.
    model.pktCh->hub().abandon();
    {
        std::unique_lock lock(finished.mu);
        if (!finished.cv.wait_for(lock, std::chrono::milliseconds(200),
                                  [&] { return finished.done; })) {
            lock.unlock();
            src.Close();
        }
    }
    reader.join();
    if (err) return err;
    return model.srcErr;
}

Error runTUI(Source& src, const Filter* filter) { return runTUIWith(src, filter, {}); }

}  // namespace kelvo
