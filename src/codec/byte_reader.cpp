#include "codec/byte_reader.hpp"

#include <algorithm>
#include <cstring>

namespace kelvo::codec {

Result<std::size_t> MemoryReader::read(std::uint8_t* buf, std::size_t cap) {
    if (pos_ >= data_.size()) return errorEOF();
    const std::size_t n = std::min({cap, chunk_, data_.size() - pos_});
    std::memcpy(buf, data_.data() + pos_, n);
    pos_ += n;
    return n;
}

bool BufferedReader::fill(std::size_t n) {
    // Bytes from `keep` on stay: the unread ones and those after the mark.
    const std::size_t keep = std::min(mark_, pos_);
    if (n > capacity_ - (pos_ - keep)) n = capacity_ - (pos_ - keep);
    while (end_ - pos_ < n) {
        if (err_.failed()) return false;
        // Move the kept tail (less than n bytes plus a record or so after a
        // mark) to the front, so that every read can take most of the buffer.
        if (const std::size_t drop = std::min(mark_, pos_); drop > 0) {
            std::memmove(buf_.get(), buf_.get() + drop, end_ - drop);
            end_ -= drop;
            pos_ -= drop;
            if (mark_ != noMark) mark_ -= drop;
        }
        const Result<std::size_t> got = in_->read(buf_.get() + end_, capacity_ - end_);
        if (got.failed()) {
            err_ = got.error();
            return end_ - pos_ >= n;
        }
        end_ += std::min(got.value(), capacity_ - end_);
    }
    return true;
}

}  // namespace kelvo::codec
