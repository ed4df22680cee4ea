#include "output/ndjson.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "output/frame_selection.hpp"
#include "output/json_text.hpp"
#include "output/stdout_writer.hpp"
#include "output/timestamp.hpp"
#include "output/write.hpp"
#include "packet/enum_text.hpp"
#include "source/frame_to_packet.hpp"
#include "source/parallel.hpp"

namespace kelvo {
namespace {

// Each packet's line is written with plain pointer stores into room reserved
// up front: small appends to a std::string (a capacity check and a memcpy
// each) were most of the cost on large logs. The room is an upper bound
// computed once per message from its definition.

constexpr std::size_t kNumberBound = 48;   // any integer, float text or "null"
constexpr std::size_t kFixedBound = 512;   // braces, _type, ts, the _header object

std::size_t enumTextBound(const codec::EnumDef& e) {
    std::size_t bound = 20;  // an undeclared value in decimal
    if (e.bitmask) {
        std::size_t all = 0;
        for (const auto& entry : e.entries) all += entry.name.size() + 3;
        return std::max(bound, all);
    }
    for (const auto& entry : e.entries) bound = std::max(bound, entry.name.size());
    return bound;
}

std::size_t fieldBound(const codec::FieldDef& f) {
    std::size_t key = f.name.size() + 4;  // ,"name":
    if (f.isText) return key + 2 + 6 * f.arrayLen;  // every byte may become \u00XX
    std::size_t element = f.enumDef ? enumTextBound(*f.enumDef) + 2 : kNumberBound;
    return key + 2 + static_cast<std::size_t>(f.count()) * (element + 1);
}

std::size_t lineBound(const Packet& p) {
    // By message index in the active catalogue, worked out again only when
    // another catalogue has been made active (a loaded dialect).
    struct Bounds {
        const codec::Catalogue* of = nullptr;
        std::vector<std::size_t> byIndex;
    };
    thread_local Bounds bounds;
    if (!p.Def) return kFixedBound + p.MsgName().size();
    const codec::Catalogue& catalogue = codec::activeCatalogue();
    if (bounds.of != &catalogue) {
        bounds.byIndex.clear();
        for (const auto& m : catalogue.messages) {
            std::size_t n = kFixedBound + m.name.size();
            for (const auto& f : m.fields) n += fieldBound(f);
            bounds.byIndex.push_back(n);
        }
        bounds.of = &catalogue;
    }
    return bounds.byIndex[static_cast<std::size_t>(p.Def - catalogue.messages.data())];
}

class RawOut {
public:
    explicit RawOut(char* p) : p_(p) {}
    char* pos() const { return p_; }
    void put(char c) { *p_++ = c; }
    void put(std::string_view s) {
        // Keys and names are short: two overlapping fixed-size copies beat a
        // call into the library's general memcpy.
        const char* src = s.data();
        const std::size_t n = s.size();
        if (n >= 8 && n <= 16) {
            std::memcpy(p_, src, 8);
            std::memcpy(p_ + n - 8, src + n - 8, 8);
        } else if (n >= 4 && n < 8) {
            std::memcpy(p_, src, 4);
            std::memcpy(p_ + n - 4, src + n - 4, 4);
        } else if (n < 4) {
            for (std::size_t i = 0; i < n; ++i) p_[i] = src[i];
        } else {
            std::memcpy(p_, src, n);
        }
        p_ += n;
    }
    template <typename T>
    void number(T v) {
        p_ = std::to_chars(p_, p_ + kNumberBound, v).ptr;
    }
    template <typename F>
    void floating(F v) {
        // The shared JSON rules (exponent thresholds, -0, null) live in json_text.
        const F a = std::fabs(v);
        if (std::isfinite(v) && v != 0 && a >= F(1e-6) && a < F(1e21)) {
            // Below 2^24 (2^53 for doubles) the fixed form is the shortest
            // text; larger values need their digits padded with zeros.
            constexpr F exactLimit = sizeof(F) == 4 ? F(16777216.0) : F(9007199254740992.0);
            p_ = a < exactLimit
                     ? std::to_chars(p_, p_ + kNumberBound, v, std::chars_format::fixed).ptr
                     : writePlainNumber(p_, v);
            return;
        }
        scratch_.clear();
        appendJSONNumber(scratch_, v);
        put(scratch_);
    }
    void string(std::string_view s) {
        scratch_.clear();
        appendJSONString(scratch_, s);
        put(scratch_);
    }
    void enumText(const codec::EnumDef& e, std::uint64_t value) {
        put('"');
        writeEnumText(*this, e, value);  // entry names and " | ": nothing to escape
        put('"');
    }

private:
    char* p_;
    static thread_local std::string scratch_;
};

thread_local std::string RawOut::scratch_;

void putKey(RawOut& w, std::string_view key) {
    // Keys are catalogue names and our own: plain ASCII, nothing to escape.
    w.put('"');
    w.put(key);
    w.put("\":");
}

// Elements of one numeric type, read straight from the payload: one switch
// per field rather than one per element.
template <typename T>
void putNumbers(RawOut& w, const std::uint8_t* p, int n) {
    for (int i = 0; i < n; ++i) {
        if (i) w.put(',');
        T v;
        std::memcpy(&v, p + i * sizeof(T), sizeof(T));
        if constexpr (std::is_floating_point_v<T>) {
            w.floating(v);
        } else {
            w.number(v);
        }
    }
}

void putValue(RawOut& w, const FieldValue& v) {
    const codec::FieldDef& d = v.def();
    if (d.isText) {
        w.string(v.text());
        return;
    }
    const bool array = d.isArray();
    const int n = d.count();
    if (array) w.put('[');
    if (d.enumDef) {
        for (int i = 0; i < n; ++i) {
            if (i) w.put(',');
            w.enumText(*d.enumDef, v.asUint(i));
        }
    } else {
        const std::uint8_t* p = v.data();
        switch (d.type) {
        case codec::BaseType::Int8: putNumbers<std::int8_t>(w, p, n); break;
        case codec::BaseType::UInt8:
        case codec::BaseType::Char: putNumbers<std::uint8_t>(w, p, n); break;
        case codec::BaseType::Int16: putNumbers<std::int16_t>(w, p, n); break;
        case codec::BaseType::UInt16: putNumbers<std::uint16_t>(w, p, n); break;
        case codec::BaseType::Int32: putNumbers<std::int32_t>(w, p, n); break;
        case codec::BaseType::UInt32: putNumbers<std::uint32_t>(w, p, n); break;
        case codec::BaseType::Int64: putNumbers<std::int64_t>(w, p, n); break;
        case codec::BaseType::UInt64: putNumbers<std::uint64_t>(w, p, n); break;
        case codec::BaseType::Float: putNumbers<float>(w, p, n); break;
        case codec::BaseType::Double: putNumbers<double>(w, p, n); break;
        }
    }
    if (array) w.put(']');
}

void putHeader(RawOut& w, const Packet& p) {
    // Keys in byte order; the two flag keys exist only for version 2.
    w.put("{\"_type\":");
    w.string(p.MsgName());
    w.put(",\"checksum\":");
    w.number(p.Checksum);
    w.put(",\"comp_id\":");
    w.number(p.CompID);
    if (p.Version == 2) {
        w.put(",\"compat_flags\":");
        w.number(p.CompatFlags);
        w.put(",\"incompat_flags\":");
        w.number(p.IncompatFlags);
    }
    w.put(",\"msg_id\":");
    w.number(p.MsgID);
    w.put(",\"payload_len\":");
    w.number(p.RawPayload().size());
    w.put(",\"seq\":");
    w.number(p.Seq);
    w.put(",\"sys_id\":");
    w.number(p.SysID);
    w.put(",\"version\":");
    w.number(p.Version);
    w.put('}');
}

void putTimestamp(RawOut& w, const Packet& p, TimestampMode mode) {
    thread_local std::string text;
    text.clear();
    appendTimestamp(text, p.Timestamp, mode);  // digits, '-', ':', '.', ' ', letters only
    w.put(",\"ts\":\"");
    w.put(text);
    w.put('"');
}

}  // namespace

void packetToJSON(std::string& out, const Packet& p, const PrintOptions& opts) {
    std::size_t start = out.size();
    out.resize(start + lineBound(p));
    RawOut w(out.data() + start);
    w.put('{');
    if (opts.Include) {
        putKey(w, "_header");
        putHeader(w, p);
        w.put(',');
    }
    putKey(w, "_type");
    w.string(p.MsgName());

    bool tsPending = p.Timestamp.Set;
    if (p.Def) {
        for (std::uint8_t idx : p.Def->sortedByName) {
            const codec::FieldDef& f = p.Def->fields[idx];
            if (tsPending && f.name >= std::string_view("ts")) {
                // A field of that name replaces it.
                if (f.name != "ts") putTimestamp(w, p, opts.Mode);
                tsPending = false;
            }
            w.put(',');
            putKey(w, f.name);
            putValue(w, FieldValue(f, p.Payload.data()));
        }
    }
    if (tsPending) putTimestamp(w, p, opts.Mode);
    w.put('}');
    out.resize(static_cast<std::size_t>(w.pos() - out.data()));
}

Error runJSON(Source& src, const Filter* filter, const PrintOptions& opts) {
    return runJSONTo(1, src, filter, opts);
}

namespace {

// One worker's lines: frames the header filter rejects are skipped before a
// Packet is made; the one Packet is filled again for every frame.
class JSONWorker : public parallel::Worker {
public:
    JSONWorker(const Filter* filter, const PrintOptions& opts)
        : filter_(filter), header_(filter), opts_(opts), pkt_(std::make_unique<Packet>()) {}

    void frame(const codec::Frame& f, Time t, std::uint64_t index,
               parallel::Piece& out) override {
        if (!header_.matches(f.header.sysID, f.header.compID, f.header.msgID, f.def)) return;
        fillPacket(*pkt_, f, t);
        if (!Match(filter_, *pkt_)) return;
        packetToJSON(out.bytes, *pkt_, opts_);
        out.bytes += '\n';
        out.marks.push_back({static_cast<std::uint32_t>(out.bytes.size()), index});
    }

private:
    const Filter* filter_;
    HeaderFilter header_;
    PrintOptions opts_;
    std::unique_ptr<Packet> pkt_;
};

class JSONOutput : public parallel::Output {
public:
    JSONOutput(int fd, std::int64_t count) : fd_(fd), count_(count) {}

    Error piece(parallel::Piece& p, std::uint64_t, bool& done) override {
        if (count_ > 0) {
            const auto left = static_cast<std::uint64_t>(count_ - written_);
            if (p.marks.size() >= left) {
                p.bytes.resize(p.marks[left - 1].end);
                done = true;
            }
            written_ += static_cast<std::int64_t>(p.marks.size());
        }
        return writeOutput(fd_, p.bytes);
    }

private:
    int fd_;
    std::int64_t count_;
    std::int64_t written_ = 0;
};

}  // namespace

parallel::Options parallelOptions(const PrintOptions& opts) {
    parallel::Options o;
    o.jobs = opts.Jobs;
    o.chunkBytes = opts.ChunkBytes;
    o.syncBytes = opts.SyncBytes;
    return o;
}

Error runJSONTo(int fd, Source& src, const Filter* filter, const PrintOptions& opts) {
    if (opts.Jobs > 1) {
        if (std::optional<FileAccess> file = src.fileAccess()) {
            JSONOutput out(fd, opts.Count);
            return parallel::run(
                *file->input, file->tlog, parallelOptions(opts),
                [&] { return std::make_unique<JSONWorker>(filter, opts); }, out);
        }
    }
    FilterSelector selector(filter);
    SelectorScope scope(src, selector.passesAll() ? nullptr : &selector);
    StdoutWriter w(fd, src.IsLive());
    std::int64_t written = 0;
    for (;;) {
        Result<PacketPtr> next = src.Next();
        if (next.failed()) {
            Error ferr = w.flush();
            if (isEOF(next.error())) return ferr;
            return next.error();
        }
        const Packet& p = *next.value();
        if (!Match(filter, p)) continue;
        std::string& buf = w.buffer();
        packetToJSON(buf, p, opts);
        buf += '\n';
        if (Error werr = w.commit(); werr.failed()) return werr;
        ++written;
        if (opts.Count > 0 && written >= opts.Count) return w.flush();
    }
}

}  // namespace kelvo
