/*
 * Writes a Summary as NDJSON by appending to a string: one stream object, then each link object
 * followed at once by that link's message objects, in the order the Summary holds them. Object
 * starts each line with its _type pair. Every later key goes through key(), which adds the leading
 * comma, so a value must follow each key and close() must end the line. Missing or non-finite
 * figures print as null, and the rest are rounded to three decimals by appendFigure, which the
 * range and interval sub-objects share.
 */
#include "stats/json.hpp"

#include <cmath>

#include "output/json_text.hpp"
#include "output/timestamp.hpp"

namespace kelvo::stats {
namespace {

// Appends "key": to the object under way; the first key opens it.
class Object {
public:
    // The constructor writes the _type pair, so every later key can begin with a comma without
    // tracking which key comes first.
    Object(std::string& out, std::string_view type) : out_(out) {
        out_ += "{\"_type\":";
        appendJSONString(out_, type);
    }
    // Returns the output string itself so the caller appends the value right after the colon.
    // Exactly one value must go in before the next key or close(), or the line is not valid JSON.
    std::string& key(std::string_view k) {
        out_ += ",\"";
        out_ += k;  // our own keys: nothing to escape
        out_ += "\":";
        return out_;
    }
    void count(std::string_view k, std::uint64_t v) { appendJSONNumber(key(k), v); }
    void figure(std::string_view k, std::optional<double> v) { appendFigure(key(k), v); }
    // An unset Time prints as a bare null. A set one is quoted text in the given mode, such as a
    // UTC date or Unix seconds.
    void time(std::string_view k, const Time& t, TimestampMode mode) {
        std::string& o = key(k);
        if (!t.Set) {
            o += "null";
            return;
        }
        o += '"';
        appendTimestamp(o, t, mode);  // digits, separators and letters: nothing to escape
        o += '"';
    }
    void close() { out_ += "}\n"; }

    static void appendFigure(std::string& o, std::optional<double> v) {
        if (!v || !std::isfinite(*v)) {
            o += "null";
            return;
        }
        // Rounding example: 2.66666 becomes 2666.66 after scaling, 2667 after rounding, and 2.667
        // after dividing. A whole value such as 25 stays 25.
        double r = std::round(*v * 1000.0) / 1000.0;
        // A value such as -0.0004 rounds to -0.0, and assigning 0 stores positive zero in its
        // place.
        if (r == 0) r = 0;  // no "-0"
        appendJSONNumber(o, r);
    }

private:
    std::string& out_;
};

// {"min":..,"mean":..,"max":..} of a radio value.
void appendRange(std::string& o, const Range& r) {
    // Each bound goes through appendFigure, so a missing bound prints as null and the key is still
    // present.
    o += "{\"min\":";
    Object::appendFigure(o, r.min);
    o += ",\"mean\":";
    Object::appendFigure(o, r.mean);
    o += ",\"max\":";
    Object::appendFigure(o, r.max);
    o += '}';
}

void appendRadio(std::string& o, const RadioSummary& r) {
    o += "{\"packets\":";
    appendJSONNumber(o, r.packets);
    // Pairs each key name with the field it reads, so the four ranges are always written in this
    // fixed order.
    const std::pair<std::string_view, const Range*> ranges[] = {
        {"rssi", &r.rssi}, {"remrssi", &r.remrssi}, {"noise", &r.noise}, {"remnoise", &r.remnoise}};
    for (const auto& [name, range] : ranges) {
        o += ",\"";
        o += name;
        o += "\":";
        appendRange(o, *range);
    }
    o += ",\"rxerrors\":";
    appendJSONNumber(o, std::uint64_t{r.rxerrors});
    o += ",\"fixed\":";
    appendJSONNumber(o, std::uint64_t{r.fixed});
    o += '}';
}

}  // namespace

void appendJSON(std::string& out, const Summary& s, TimestampMode mode) {
    {
        // The block ends the stream Object before the link loop starts. Object only holds a
        // reference to out, so the line is closed by close() and not by the destructor.
        Object o(out, "stream");
        o.count("packets", s.packets);
        o.count("bytes", s.bytes);
        const codec::FrameErrorCounts& e = s.frameErrors;
        std::string& fe = o.key("frame_errors");
        fe += "{\"skipped_bytes\":";
        appendJSONNumber(fe, e.skippedBytes);
        fe += ",\"bad_checksum\":";
        appendJSONNumber(fe, e.badChecksum);
        fe += ",\"cut_short\":";
        appendJSONNumber(fe, e.cutShort);
        fe += ",\"bad_incompat_flags\":";
        appendJSONNumber(fe, e.badFlags);
        fe += ",\"bad_length\":";
        appendJSONNumber(fe, e.badLength);
        fe += ",\"bad_crc_by_msg\":[";
        for (const auto& [id, n] : e.badChecksumByMsg) {
            // Adds a comma before every entry except the first. With no entries, the array stays
            // [].
            if (fe.back() != '[') fe += ',';
            fe += "{\"msg_id\":";
            appendJSONNumber(fe, std::uint64_t{id});
            fe += ",\"name\":";
            appendJSONString(fe, messageName(id));
            fe += ",\"frames\":";
            appendJSONNumber(fe, n);
            fe += '}';
        }
        fe += "]}";
        o.count("unknown_msg_packets", s.unknownMsgPackets);
        o.time("first_ts", s.first, mode);
        o.time("last_ts", s.last, mode);
        o.close();
    }
    for (const LinkSummary& l : s.links) {
        Object o(out, "link");
        o.count("sys_id", l.sysId);
        o.count("comp_id", l.compId);
        o.count("packets", l.packets);
        o.count("bytes", l.bytes);
        o.count("lost", l.lost);
        o.count("duplicates", l.duplicates);
        o.count("late", l.late);
        o.figure("loss_pct", l.lossPct);
        o.count("signed", l.signedFrames);
        std::string& v = o.key("versions");
        // Prints [1,2] when both flags are set, [1] when only v1 is set, and [2] otherwise,
        // including when neither is set.
        v += l.v1 && l.v2 ? "[1,2]" : l.v1 ? "[1]" : "[2]";
        o.time("first_ts", l.first, mode);
        o.time("last_ts", l.last, mode);
        o.figure("pkt_per_s", l.pktPerSec);
        o.figure("bytes_per_s", l.bytesPerSec);
        // The radio key is left out entirely for links with no radio figures, rather than written
        // as null.
        if (l.radio) appendRadio(o.key("radio"), *l.radio);
        o.close();

        // Each message line follows its link line directly, so a reader can attach messages to the
        // link above them.
        for (const MessageSummary& m : l.messages) {
            Object mo(out, "message");
            mo.count("sys_id", m.sysId);
            mo.count("comp_id", m.compId);
            mo.count("msg_id", m.msgId);
            appendJSONString(mo.key("name"), m.name);
            mo.count("packets", m.packets);
            mo.count("bytes", m.bytes);
            mo.figure("rate_hz", m.rateHz);
            std::string& iv = mo.key("interval_ms");
            // part returns null for every field when the message has no interval figures. The
            // interval_ms object therefore always has four keys; a message seen once has all four
            // null.
            auto part = [&](double IntervalMs::*p) -> std::optional<double> {
                if (!m.intervalMs) return std::nullopt;
                // .*p reads the member the pointer names, so this one lambda serves min, mean, max
                // and std.
                return (*m.intervalMs).*p;
            };
            iv += "{\"min\":";
            Object::appendFigure(iv, part(&IntervalMs::min));
            iv += ",\"mean\":";
            Object::appendFigure(iv, part(&IntervalMs::mean));
            iv += ",\"max\":";
            Object::appendFigure(iv, part(&IntervalMs::max));
            iv += ",\"std\":";
            Object::appendFigure(iv, part(&IntervalMs::std));
            iv += '}';
            mo.close();
        }
    }
}

}  // namespace kelvo::stats
