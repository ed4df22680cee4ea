// Test helpers for recording: varied telemetry logs built with the codec, and
// the records of a log read back with the project's own telemetry-log reader.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/byte_reader.hpp"
#include "codec/catalogue.hpp"
#include "codec/encoder.hpp"
#include "codec/tlog_reader.hpp"

namespace kelvo::record_testing {

using Bytes = std::vector<std::uint8_t>;

struct Record {
    std::int64_t micros = 0;
    Bytes frame;
    bool operator==(const Record&) const = default;
};

inline const codec::MessageDef& messageNamed(std::string_view name) {
    for (const auto& m : codec::messages())
        if (m.name == name) return m;
    static const codec::MessageDef none{};
    return none;
}

// n records of several systems and messages, in both versions, with signed
// frames, v2 payloads their sender did not trim, an id the dialect lacks, and
// times before and after 1970; record i carries i in its payload.
inline std::vector<Record> variedRecords(int n, std::int64_t firstMicros = -3'000'000) {
    using namespace codec;
    std::vector<Record> out;
    const char* names[] = {"HEARTBEAT", "ATTITUDE", "GPS_RAW_INT", "SYS_STATUS", "STATUSTEXT"};
    const std::uint8_t systems[] = {1, 2, 255};
    for (int i = 0; i < n; ++i) {
        FrameHeader h;
        h.seq = static_cast<std::uint8_t>(i);
        h.sysID = systems[i % 3];
        h.compID = i % 4 == 0 ? 190 : 1;
        std::uint8_t payload[255] = {};
        std::size_t len = 0;
        std::uint8_t crcExtra = 0;
        const int kind = i % 7;
        if (kind == 6) {
            h.msgID = 60000;  // not in the dialect: bytes as they come
            len = 5 + i % 3;
            for (std::size_t j = 0; j < len; ++j) payload[j] = static_cast<std::uint8_t>(i + j);
        } else {
            const MessageDef& m = messageNamed(names[i % 5]);
            MessageBuilder b(m);
            b.setUint(m.fields[0].name, static_cast<std::uint64_t>(i));
            if (m.name == "HEARTBEAT") b.setUint("mavlink_version", 3);
            if (m.name == "STATUSTEXT") b.setText("text", "record " + std::to_string(i));
            h.msgID = m.id;
            h.version = kind == 1 ? 1 : 2;
            std::copy(b.data(), b.data() + m.maxLen, payload);
            normalizeText(m, payload);
            len = kind == 3 && h.version == 2 ? m.maxLen  // untrimmed
                                              : encodedLength(m, payload, h.version == 2);
            crcExtra = m.crcExtra;
        }
        std::uint8_t sig[signatureLen];
        for (std::size_t j = 0; j < signatureLen; ++j) sig[j] = static_cast<std::uint8_t>(0xF0 + i + j);
        if (kind == 5 && h.version == 2) h.incompatFlags = incompatSigned;
        std::uint8_t frame[maxFrameLen];
        const std::size_t size = writeFrame(h, {payload, len}, crcExtra, frame, sig);
        out.push_back({firstMicros + std::int64_t{i} * 1'001, Bytes(frame, frame + size)});
    }
    return out;
}

inline Bytes tlogBytes(const std::vector<Record>& records) {
    Bytes out;
    for (const Record& r : records) {
        for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(std::uint64_t(r.micros) >> (8 * i)));
        out.insert(out.end(), r.frame.begin(), r.frame.end());
    }
    return out;
}

// The records of a telemetry log; `damaged` counts records the reader skipped
// and `end` is its closing error ("EOF" for a log that ends on a record boundary).
inline std::vector<Record> readRecords(const Bytes& log, int* damaged = nullptr,
                                       std::string* end = nullptr) {
    codec::MemoryReader mem(log);
    codec::BufferedReader in(mem);
    codec::TlogReader reader(in);
    std::vector<Record> out;
    if (damaged) *damaged = 0;
    for (;;) {
        std::int64_t t = 0;
        codec::Frame f;
        Error err;
        const codec::ReadResult r = reader.read(t, f, err);
        if (r == codec::ReadResult::Frame) {
            out.push_back({t, Bytes(f.bytes.begin(), f.bytes.end())});
        } else if (r == codec::ReadResult::FrameError) {
            if (damaged) ++*damaged;
        } else {
            if (end) *end = err.message();
            return out;
        }
    }
}

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const Bytes& data) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

}  // namespace kelvo::record_testing
