#include <chrono>
#include <future>
#include <thread>

#include "tui/model.hpp"
#include "tui/tui.hpp"

namespace kelvo {

void readPackets(Source& src, const Filter* filt, const std::function<bool(tuiMsg)>& post,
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
        Result<PacketPtr> next = src.Next();
        if (next.failed()) {
            if (isEOF(next.error())) post(inputEndedMsg{});
            else post(sourceErrorMsg{next.error()});
            return;
        }
        PacketPtr pkt = std::move(next).value();
        if (!pkt) continue;
        if (links) links->add(*pkt);
        if (!Match(filt, *pkt)) continue;
        if (!post(packetMsg{std::move(pkt)})) return;  // the view has ended
    }
}

Error runTUIWith(Source& src, const Filter* filter, const term::ProgramOptions& options) {
    tuiModel model({}, filter, src.hasRealTimes());
    term::Program<tuiMsg> program(model, options);
    // The reader hands every packet straight to the loop; post holds it back
    // while the loop is behind, so the source is read no faster than shown.
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::thread reader([&] {
        readPackets(
            src, filter, [&program](tuiMsg m) { return program.post(std::move(m)); },
            &model.links());
        finished.set_value();
    });
    const Error err = program.run();

    // The reader must be gone before the caller closes and frees the source.
    // run has closed the post, so the reader stops at its next packet; if it
    // still waits inside Next (a quiet network source), closing the source
    // makes Next return.
    if (done.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) src.Close();
    reader.join();
    if (err.failed()) return err;
    return model.sourceError();
}

Error runTUI(Source& src, const Filter* filter) { return runTUIWith(src, filter, {}); }

}  // namespace kelvo
