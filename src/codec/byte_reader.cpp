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
    if (n > capacity) n = capacity;
    while (end_ - pos_ < n) {
        if (err_.failed()) return false;
        // Move the unread tail (less than n bytes, so at most a frame or so) to
        // the front, so that every read can take most of the buffer.
        if (pos_ > 0) {
            std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
            end_ -= pos_;
            pos_ = 0;
        }
        const Result<std::size_t> got = in_->read(buf_.data() + end_, capacity - end_);
        if (got.failed()) {
            err_ = got.error();
            return end_ - pos_ >= n;
        }
        end_ += std::min(got.value(), capacity - end_);
    }
    return true;
}

}  // namespace kelvo::codec
