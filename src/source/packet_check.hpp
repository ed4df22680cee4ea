// Invariants of a decoded Packet, checked by the fuzzers on every packet:
// reads every field through the same accessors the printers use.
#pragma once

#include <cstdlib>
#include <string>

#include "packet/packet.hpp"

namespace kelvo::fuzzing {

inline void checkPacket(const Packet& p) {
    // Only versions 1 and 2 are valid, and a version 1 packet carries no flags.
    if (p.Version != 1 && p.Version != 2) __builtin_trap();
    if (p.Version == 1 && (p.IncompatFlags != 0 || p.CompatFlags != 0)) __builtin_trap();
    if (p.MsgName().empty()) __builtin_trap();
    // A packet with no definition must still give its raw message.
    if (!p.Def) {
        if (!p.RawMessage()) __builtin_trap();
        return;
    }
    const codec::MessageDef& m = *p.Def;
    // The raw length lies between 1 and maxLen, and for version 1 it must equal minLen exactly.
    if (p.RawLen == 0 || p.RawLen > m.maxLen) __builtin_trap();
    if (p.Version == 1 && p.RawLen != m.minLen) __builtin_trap();
    // Payload bytes past maxLen must all be zero.
    for (std::size_t i = m.maxLen; i < p.Payload.size(); ++i)
        if (p.Payload[i] != 0) __builtin_trap();
    std::string text;
    for (const auto& f : m.fields) {
        FieldValue v(f, p.Payload.data());
        if (f.isText) {
            if (v.text().find('\0') != std::string_view::npos) __builtin_trap();
            continue;
        }
        for (int i = 0; i < v.count(); ++i) {
            // The volatile stores keep each accessor call from being dropped as unused, so every
            // element is decoded.
            volatile double d = v.asDouble(i);
            volatile std::int64_t n = v.asInt(i);
            (void)d;
            (void)n;
            // Enum values also go through the enum-text lookup.
            if (f.enumDef) appendEnumText(text, *f.enumDef, v.asUint(i));
        }
    }
}

}  // namespace kelvo::fuzzing
