// Test helpers: a Source that replays a list of packets and then an error,
// and hand-built packets of catalogue messages.
#pragma once

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <deque>
#include <initializer_list>
#include <string>
#include <utility>

#include "codec/catalogue.hpp"
#include "source/source.hpp"

namespace kelvo::testing {

class FakeSource : public Source {
public:
    explicit FakeSource(std::deque<PacketPtr> pkts, Error end = errorEOF(), bool live = false)
        : pkts_(std::move(pkts)), end_(std::move(end)), live_(live) {}
    Result<PacketPtr> Next() override {
        if (pkts_.empty()) return end_;
        PacketPtr out = std::move(pkts_.front());
        pkts_.pop_front();
        ++delivered;
        return out;
    }
    Error Close() override {
        closed = true;
        return {};
    }
    bool IsLive() const override { return live_; }

    int delivered = 0;
    bool closed = false;

private:
    std::deque<PacketPtr> pkts_;
    Error end_;
    bool live_;
};

// Little-endian writes into a packet's payload at a field's wire offset.
template <typename T>
void putField(Packet& p, std::string_view field, T value, int index = 0) {
    for (const auto& f : p.Def->fields) {
        if (f.name == field) {
            std::memcpy(p.Payload.data() + f.wireOffset + index * sizeof(T), &value, sizeof(T));
            return;
        }
    }
    throw std::invalid_argument("no field " + std::string(field));
}

inline void putText(Packet& p, std::string_view field, std::string_view text) {
    for (const auto& f : p.Def->fields) {
        if (f.name == field) {
            std::memcpy(p.Payload.data() + f.wireOffset, text.data(),
                        std::min<std::size_t>(text.size(), f.arrayLen));
            return;
        }
    }
    throw std::invalid_argument("no field " + std::string(field));
}

// A packet of catalogue message `id` with all fields zero, payload of full
// length; set fields with putField/putText, then trim with `RawLen`.
inline Packet makePacket(std::uint32_t id, int version = 2, std::uint8_t sys = 1,
                         std::uint8_t comp = 1) {
    Packet p;
    p.Version = version;
    p.SysID = sys;
    p.CompID = comp;
    p.MsgID = id;
    p.Def = codec::findMessage(id);
    if (!p.Def) {
        p.SetRawMessage();
        return p;
    }
    p.RawLen = version == 1 ? p.Def->minLen : p.Def->maxLen;
    return p;
}

}  // namespace kelvo::testing
