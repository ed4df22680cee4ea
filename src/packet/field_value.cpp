// Field values read straight from a Packet's payload bytes. Every read goes
// through memcpy of little-endian bytes, so any byte pattern is a valid value.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "packet/packet.hpp"

namespace kelvo {

namespace {

using codec::BaseType;

// Reads a T from possibly unaligned bytes; on a big-endian host the bytes are reversed first, so
// the wire's little-endian order is kept.
template <typename T>
T loadLE(const std::uint8_t* p) {
    T v;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, sizeof v);
    } else {
        std::uint8_t b[sizeof(T)];
        for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = p[sizeof(T) - 1 - i];
        std::memcpy(&v, b, sizeof v);
    }
    return v;
}

// Float to integer without undefined behaviour: NaN gives 0, the rest saturates.
template <typename I>
I saturate(double d) {
    if (std::isnan(d)) return 0;
    // The int64 limits become ±2^63 as doubles; comparing with <= and >= catches every value the
    // final cast could not represent.
    if (d <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
    if (d >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
    return static_cast<I>(d);
}

}  // namespace

std::int64_t FieldValue::asInt(int i) const {
    if (i < 0 || i >= count()) return 0;
    // Elements lie back to back: element i of a [4]u16 starts at byte 2*i, so i=2 reads bytes 4
    // and 5.
    const std::uint8_t* p = data_ + i * codec::typeFacts(def_->type).size;
    switch (def_->type) {
    // Sign-extends: a byte 0xFF gives -1.
    case BaseType::Int8: return static_cast<std::int8_t>(p[0]);
    case BaseType::UInt8:
    case BaseType::Char: return p[0];
    case BaseType::Int16: return loadLE<std::int16_t>(p);
    case BaseType::UInt16: return loadLE<std::uint16_t>(p);
    case BaseType::Int32: return loadLE<std::int32_t>(p);
    case BaseType::UInt32: return loadLE<std::uint32_t>(p);
    case BaseType::Int64: return loadLE<std::int64_t>(p);
    // Values above INT64_MAX wrap to negatives here; asDouble reads UInt64 itself to avoid that.
    case BaseType::UInt64: return static_cast<std::int64_t>(loadLE<std::uint64_t>(p));
    // Floats truncate toward zero and saturate: 2.7 gives 2, 1e30 gives INT64_MAX, and NaN gives
    // 0.
    case BaseType::Float: return saturate<std::int64_t>(loadLE<float>(p));
    case BaseType::Double: return saturate<std::int64_t>(loadLE<double>(p));
    }
    return 0;
}

std::uint64_t FieldValue::asUint(int i) const {
    if (i < 0 || i >= count()) return 0;
    const std::uint8_t* p = data_ + i * codec::typeFacts(def_->type).size;
    switch (def_->type) {
    case BaseType::Int8:
    case BaseType::UInt8:
    // No sign extension here: an Int8 byte 0xFF gives 255, the raw bits.
    case BaseType::Char: return p[0];
    case BaseType::Int16:
    case BaseType::UInt16: return loadLE<std::uint16_t>(p);
    case BaseType::Int32:
    case BaseType::UInt32: return loadLE<std::uint32_t>(p);
    case BaseType::Int64:
    case BaseType::UInt64: return loadLE<std::uint64_t>(p);
    // Raw bits for floats too: this is the bit-level read.
    case BaseType::Float: return loadLE<std::uint32_t>(p);
    case BaseType::Double: return loadLE<std::uint64_t>(p);
    }
    return 0;
}

double FieldValue::asDouble(int i) const {
    if (i < 0 || i >= count()) return 0;
    const std::uint8_t* p = data_ + i * codec::typeFacts(def_->type).size;
    switch (def_->type) {
    case BaseType::Float: return loadLE<float>(p);
    case BaseType::Double: return loadLE<double>(p);
    // Read directly, so values of 2^63 and above stay positive instead of going through asInt's
    // wrap.
    case BaseType::UInt64: return static_cast<double>(loadLE<std::uint64_t>(p));
    default: return static_cast<double>(asInt(i));
    }
}

std::string_view FieldValue::text() const {
    // A field not marked as text has no text, even if its bytes are printable.
    if (!def_->isText) return {};
    auto n = static_cast<std::size_t>(def_->count());
    // The search stops at the declared length, so a field filled to the end without a zero byte
    // yields all its bytes.
    const void* zero = std::memchr(data_, 0, n);
    if (zero != nullptr) n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - data_);
    // The view points into the packet's payload and is valid only while that packet lives.
    return {reinterpret_cast<const char*>(data_), n};
}

// Floats count as signed; Char and every unsigned type do not.
bool FieldValue::isSigned() const {
    switch (def_->type) {
    case BaseType::Int8:
    case BaseType::Int16:
    case BaseType::Int32:
    case BaseType::Int64:
    case BaseType::Float:
    case BaseType::Double: return true;
    default: return false;
    }
}

}  // namespace kelvo
