#include "output/ndjson.hpp"

#include "output/json_text.hpp"
#include "output/stdout_writer.hpp"
#include "output/timestamp.hpp"

namespace kelvo {
namespace {

void appendKey(std::string& out, std::string_view key) {
    // Keys are catalogue names and our own: plain ASCII, nothing to escape.
    out += '"';
    out += key;
    out += "\":";
}

void appendElement(std::string& out, const FieldValue& v, int i) {
    const codec::FieldDef& d = v.def();
    if (d.enumDef) {
        // Entry names, numbers and " | " need no escaping.
        out += '"';
        appendEnumText(out, *d.enumDef, v.asUint(i));
        out += '"';
        return;
    }
    switch (d.type) {
    case codec::BaseType::Float: appendJSONNumber(out, static_cast<float>(v.asDouble(i))); break;
    case codec::BaseType::Double: appendJSONNumber(out, v.asDouble(i)); break;
    case codec::BaseType::UInt8:
    case codec::BaseType::UInt16:
    case codec::BaseType::UInt32:
    case codec::BaseType::UInt64:
    case codec::BaseType::Char: appendJSONNumber(out, v.asUint(i)); break;
    default: appendJSONNumber(out, v.asInt(i)); break;
    }
}

void appendValue(std::string& out, const FieldValue& v) {
    const codec::FieldDef& d = v.def();
    if (d.isText) {
        appendJSONString(out, v.text());
        return;
    }
    if (!d.isArray()) {
        appendElement(out, v, 0);
        return;
    }
    out += '[';
    for (int i = 0; i < d.count(); ++i) {
        if (i) out += ',';
        appendElement(out, v, i);
    }
    out += ']';
}

void appendHeader(std::string& out, const Packet& p) {
    // Keys in byte order; the two flag keys exist only for version 2.
    out += "{\"_type\":";
    appendJSONString(out, p.MsgName());
    out += ",\"checksum\":";
    appendJSONNumber(out, std::uint64_t{p.Checksum});
    out += ",\"comp_id\":";
    appendJSONNumber(out, std::uint64_t{p.CompID});
    if (p.Version == 2) {
        out += ",\"compat_flags\":";
        appendJSONNumber(out, std::uint64_t{p.CompatFlags});
        out += ",\"incompat_flags\":";
        appendJSONNumber(out, std::uint64_t{p.IncompatFlags});
    }
    out += ",\"msg_id\":";
    appendJSONNumber(out, std::uint64_t{p.MsgID});
    out += ",\"payload_len\":";
    appendJSONNumber(out, std::uint64_t{p.RawPayload().size()});
    out += ",\"seq\":";
    appendJSONNumber(out, std::uint64_t{p.Seq});
    out += ",\"sys_id\":";
    appendJSONNumber(out, std::uint64_t{p.SysID});
    out += ",\"version\":";
    appendJSONNumber(out, std::int64_t{p.Version});
    out += '}';
}

}  // namespace

void packetToJSON(std::string& out, const Packet& p, bool include, int mode) {
    out += '{';
    if (include) {
        appendKey(out, "_header");
        appendHeader(out, p);
        out += ',';
    }
    appendKey(out, "_type");
    appendJSONString(out, p.MsgName());

    bool tsPending = p.Timestamp.set;
    auto appendTs = [&] {
        out += ',';
        appendKey(out, "ts");
        out += '"';
        appendTimestamp(out, p.Timestamp, mode);  // digits, '-', ':', '.', ' ' only
        out += '"';
        tsPending = false;
    };
    if (p.Def) {
        for (std::uint8_t idx : p.Def->sortedByName) {
            const codec::FieldDef& f = p.Def->fields[idx];
            if (tsPending && f.name >= std::string_view("ts")) {
                if (f.name == "ts") tsPending = false;  // a field of that name replaces it
                else appendTs();
            }
            out += ',';
            appendKey(out, f.name);
            appendValue(out, FieldValue(f, p.payload.data()));
        }
    }
    if (tsPending) appendTs();
    out += '}';
}

Error runJSON(Source& src, const Filter* filter, bool include, std::int64_t count, int mode) {
    return runJSONTo(1, src, filter, include, count, mode);
}

Error runJSONTo(int fd, Source& src, const Filter* filter, bool include, std::int64_t count,
                int mode) {
    StdoutWriter w(fd, src.isLive());
    std::int64_t written = 0;
    for (;;) {
        PacketPtr p;
        Error err = src.Next(p);
        if (err) {
            Error ferr = w.flush();
            if (isEOF(err)) return ferr;
            return err;
        }
        if (!Match(filter, *p)) continue;
        std::string& buf = w.buffer();
        packetToJSON(buf, *p, include, mode);
        buf += '\n';
        if (Error werr = w.commit()) return werr;
        ++written;
        if (count > 0 && written >= count) return w.flush();
    }
}

}  // namespace kelvo
