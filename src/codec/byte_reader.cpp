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
    if (n > capacity) n = capacity;
    while (end_ - pos_ < n) {
        if (err_) return false;
        // Move the unread tail (less than n bytes, so at most a frame or so) to
        // the front, so that every read can take most of the buffer.
        if (pos_ > 0) {
            std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
            end_ -= pos_;
            pos_ = 0;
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
