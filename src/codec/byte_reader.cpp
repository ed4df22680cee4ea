#include "codec/byte_reader.hpp"

#include <algorithm>
#include <cstring>

namespace kelvo::codec {

Error MemoryReader::read(std::uint8_t* buf, std::size_t cap, std::size_t& n) {
    n = 0;
    if (pos_ >= data_.size()) return errorEOF();
    n = std::min({cap, chunk_, data_.size() - pos_});
    std::memcpy(buf, data_.data() + pos_, n);
    pos_ += n;
    return {};
}

bool BufferedReader::fill(std::size_t n) {
    // Bytes from `keep` on stay: the unread ones and those after the mark.
    const std::size_t keep = std::min(mark_, pos_);
    if (n > capacity - (pos_ - keep)) n = capacity - (pos_ - keep);
    while (end_ - pos_ < n) {
        if (err_) return false;
        // Move the kept tail (less than n bytes plus a record or so after a
        // mark) to the front, so that every read can take most of the buffer.
        if (const std::size_t drop = std::min(mark_, pos_); drop > 0) {
            std::memmove(buf_.data(), buf_.data() + drop, end_ - drop);
            end_ -= drop;
            pos_ -= drop;
            if (mark_ != noMark) mark_ -= drop;
        }
        std::size_t got = 0;
        Error e = in_->read(buf_.data() + end_, capacity - end_, got);
        if (e) {
            err_ = std::move(e);
            return end_ - pos_ >= n;
        }
        end_ += std::min(got, capacity - end_);
    }
    return true;
}

}  // namespace kelvo::codec
