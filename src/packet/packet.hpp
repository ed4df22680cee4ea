// Packet: one decoded MAVLink frame, the one type that crosses from the
// sources to the printers. A Packet is built once by frameToPacket and never
// changed afterwards; it is shared by reference (PacketPtr) between threads.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "codec/catalogue.hpp"

namespace kelvo {

// A point in time with nanosecond resolution, wide enough for any 64-bit
// microsecond count a telemetry log may hold. `Set` is false for "no time".
struct Time {
    std::int64_t Sec = 0;   // seconds since 1970-01-01 00:00:00 UTC (floor)
    std::int32_t Nsec = 0;  // 0 .. 999'999'999
    bool Set = false;

    static Time Now();
    static Time FromMicros(std::int64_t us) {
        // Floor division, so times before 1970 keep a non-negative fraction.
        std::int64_t sec = us / 1'000'000;
        std::int64_t rem = us % 1'000'000;
        if (rem < 0) {
            rem += 1'000'000;
            sec -= 1;
        }
        Time t;
        t.Sec = sec;
        t.Nsec = static_cast<std::int32_t>(rem * 1000);
        t.Set = true;
        return t;
    }
    // Whole microseconds since the epoch (the part below one microsecond dropped).
    std::int64_t Micros() const;
};

struct Packet {
    Time Timestamp;
    int Version = 0;                // 1 or 2
    std::uint8_t IncompatFlags = 0; // 0 for version 1
    std::uint8_t CompatFlags = 0;   // 0 for version 1
    std::uint8_t Seq = 0;
    std::uint8_t SysID = 0;
    std::uint8_t CompID = 0;
    std::uint32_t MsgID = 0;
    std::uint16_t Checksum = 0;
    // Bytes of the whole frame as received: header, payload as sent,
    // checksum and signature.
    std::uint16_t WireLen = 0;

    // The message: `Def` is the dialect's definition (null when the dialect
    // does not know MsgID, or when there is no message at all). For a known
    // message `Payload` holds the decoded message in wire order, zero-extended
    // to Def->maxLen, text fields cut at their first zero byte and zero-filled.
    // For a raw message it holds the bytes as received.
    const codec::MessageDef* Def = nullptr;
    std::uint8_t RawLen = 0;        // length of RawPayload()
    std::array<std::uint8_t, 255> Payload{};

    // "HEARTBEAT"; "MSG_60000" for a raw message; "UNKNOWN" with no message.
    std::string_view MsgName() const {
        if (Def) return Def->name;
        if (rawNameLen_ != 0) return {rawName_.data(), rawNameLen_};
        return "UNKNOWN";
    }
    // The payload as the codec re-encodes it (v2: trailing zeros trimmed).
    std::span<const std::uint8_t> RawPayload() const { return {Payload.data(), RawLen}; }
    // Whether the packet has a field map (the dialect knows the message).
    bool HasFields() const { return Def != nullptr; }
    // Whether the message is one the dialect does not have (kept as received).
    bool RawMessage() const { return rawNameLen_ != 0; }
    // Marks the message as one the dialect does not have and names it
    // "MSG_<MsgID>". Part of making a packet: call it once MsgID is set.
    void SetRawMessage();
    // Undoes SetRawMessage, for a packet that is filled again.
    void ClearRawMessage() { rawNameLen_ = 0; }

private:
    std::array<char, 16> rawName_{};  // "MSG_4294967295" at the longest
    std::uint8_t rawNameLen_ = 0;
};

using PacketPtr = std::shared_ptr<const Packet>;

// One decoded field value: a view on the field's bytes in a Packet's payload.
// Values keep their declared width and signedness; enum fields read their
// wire type and carry their enum.
class FieldValue {
public:
    FieldValue(const codec::FieldDef& def, const std::uint8_t* payload)
        : def_(&def), data_(payload + def.wireOffset) {}

    const codec::FieldDef& def() const { return *def_; }
    std::string_view key() const { return def_->name; }
    int count() const { return def_->count(); }

    // Element i (0 for a scalar) read as its declared type and widened.
    std::int64_t asInt(int i = 0) const;
    std::uint64_t asUint(int i = 0) const;   // raw bits zero-extended (enum values)
    double asDouble(int i = 0) const;        // any numeric type, widened
    // Text field: the declared bytes cut at the first zero byte.
    std::string_view text() const;

    bool isFloat() const {
        return def_->type == codec::BaseType::Float || def_->type == codec::BaseType::Double;
    }
    bool isSigned() const;
    // The field's first byte in the payload (little-endian elements follow).
    const std::uint8_t* data() const { return data_; }

private:
    const codec::FieldDef* def_;
    const std::uint8_t* data_;
};

// Text form of an enum value (writeEnumText in packet/enum_text.hpp): the
// entry name, or the decimal number; for a bitmask "0" for zero, else the
// contained flags joined by " | ".
void appendEnumText(std::string& out, const codec::EnumDef& e, std::uint64_t value);

}  // namespace kelvo
