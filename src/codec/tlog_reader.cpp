#include "codec/tlog_reader.hpp"

namespace kelvo::codec {

ReadResult TlogReader::read(std::int64_t& micros, Frame& f, Error& err) {
    BufferedReader& in = *in_;
    if (!in.ensure(8)) {
        const bool partial = in.buffered() > 0;
        in.consume(in.buffered());
        err = partial && isEOF(in.error()) ? errorUnexpectedEOF() : in.error();
        return ReadResult::Error;
    }
    const std::uint8_t* p = in.data();
    std::uint64_t t = 0;
    for (int i = 0; i < 8; ++i) t = (t << 8) | p[i];
    micros = static_cast<std::int64_t>(t);
    in.consume(8);
    const ReadResult r = frames_.read(f, err);
    if (r == ReadResult::FrameError && frames_.fault() == FrameFault::StrayBytes) {
        if (FrameErrorCounts* c = frames_.errorCounts()) c->skippedBytes += 8;
    }
    return r;
}

}  // namespace kelvo::codec
