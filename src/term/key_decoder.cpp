/*
 * Turns raw terminal input into key and paste events. decodeKeys is stateless: it scans from the
 * front and names each control byte, UTF-8 character or ESC-led sequence (CSI, SS3, Alt with a
 * control key, or a lone Esc). It stops at a unit cut off by the end unless flushing, and reports
 * how many bytes it consumed. KeyDecoder::take wraps it with a pending buffer and a paste mode. It
 * decodes keys until decodeKeys halts at a paste start marker, then gathers pasted bytes up to the
 * end marker, even across reads. Callers feed bytes and then take; take(true) after a pause
 * settles what is left.
 */
#include "term/key_decoder.hpp"

#include <charconv>

#include "base/utf8.hpp"
#include "term/width.hpp"

namespace kelvo::term {

namespace {

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";
// Longer control sequences than this are garbage, not keys.
constexpr std::size_t kMaxSequence = 32;

// Bytes not listed map to ctrl+letter: 0x03 gives 'a' + 3 - 1 = 'c', so "ctrl+c", and 0x08 gives
// "ctrl+h".
std::string controlName(unsigned char b) {
    switch (b) {
    case 0x00: return "ctrl+@";
    case 0x09: return "tab";
    case 0x0D: return "enter";
    case 0x1B: return "esc";
    case 0x1C: return "ctrl+\\";
    case 0x1D: return "ctrl+]";
    case 0x1E: return "ctrl+^";
    case 0x1F: return "ctrl+_";
    case 0x7F: return "backspace";
    default: return std::string("ctrl+") + static_cast<char>('a' + b - 1);
    }
}

// C0 controls and DEL are named keys and never go to the UTF-8 decoder.
bool isControl(unsigned char b) { return b < 0x20 || b == 0x7F; }

// Names of the modifier parameter of CSI 1;mX: bits of m-1 are shift, alt, ctrl.
std::string modifierPrefix(int m) {
    // An absent parameter parses as 0 and 1 means no modifier, so both give no prefix. For "1;5C",
    // m = 5 and bits = 4, giving "ctrl+". m = 3 gives "alt+" and m = 2 gives "shift+".
    if (m < 2) return {};
    const int bits = m - 1;
    std::string out;
    if (bits & 4) out += "ctrl+";
    if (bits & 2) out += "alt+";
    if (bits & 1) out += "shift+";
    return out;
}

// Shared by CSI and SS3 finals; an unknown final yields empty, so the sequence is skipped.
std::string letterKey(char final) {
    switch (final) {
    case 'A': return "up";
    case 'B': return "down";
    case 'C': return "right";
    case 'D': return "left";
    case 'H': return "home";
    case 'F': return "end";
    case 'P': return "f1";
    case 'Q': return "f2";
    case 'R': return "f3";
    case 'S': return "f4";
    default: return {};
    }
}

// Codes not listed, such as 99, give empty and the sequence is dropped without a key.
std::string tildeKey(int code) {
    switch (code) {
    case 1: case 7: return "home";
    case 2: return "insert";
    case 3: return "delete";
    case 4: case 8: return "end";
    case 5: return "pgup";
    case 6: return "pgdown";
    case 11: return "f1";
    case 12: return "f2";
    case 13: return "f3";
    case 14: return "f4";
    case 15: return "f5";
    case 17: return "f6";
    case 18: return "f7";
    case 19: return "f8";
    case 20: return "f9";
    case 21: return "f10";
    case 23: return "f11";
    case 24: return "f12";
    default: return {};
    }
}

// The key of CSI params final, or empty for sequences that are not keys.
std::string csiKey(std::string_view params, char final) {
    // A first byte that is not a digit, such as '?', marks a private form that is never a key.
    if (!params.empty() && (params[0] < '0' || params[0] > '9')) return {};  // private forms
    int numbers[2] = {0, 0};
    int count = 0;
    std::size_t pos = 0;
    // Reads at most two ';'-separated numbers, and further ones are ignored. Empty parts leave 0.
    // Because pos may equal size, empty params still count as one empty part. "3;5" gives {3, 5}.
    while (pos <= params.size() && count < 2) {
        const std::size_t end = std::min(params.find(';', pos), params.size());
        const std::string_view part = params.substr(pos, end - pos);
        if (!part.empty()) {
            const char* end = part.data() + part.size();
            auto [ptr, ec] = std::from_chars(part.data(), end, numbers[count]);
            // A part that is not wholly a number, or that overflows int, rejects the sequence.
            if (ec != std::errc() || ptr != end) return {};
        }
        ++count;
        pos = end + 1;
    }
    // Only a bare "\x1b[Z" is shift+tab; "\x1b[1;2Z" falls through and, with no letter mapping, is
    // skipped.
    if (final == 'Z' && params.empty()) return "shift+tab";
    // For '~' the first number picks the key: "3;5~" becomes delete with modifier 5,
    // "ctrl+delete". For letter finals the first number is ignored.
    std::string base = final == '~' ? tildeKey(numbers[0]) : letterKey(final);
    if (base.empty()) return {};
    return modifierPrefix(numbers[1]) + base;
}

std::string ss3Key(char final) {
    // SS3 M is keypad Enter; other finals reuse the CSI letters, so "\x1bOP" is f1.
    if (final == 'M') return "enter";
    return letterKey(final);
}

// A UTF-8 lead byte whose continuation bytes have not all arrived yet.
bool isTruncatedUtf8(std::string_view bytes, std::size_t pos) {
    // Only a valid lead byte (0xC2 to 0xF4) whose length runs past the end counts, and only if
    // every byte after it is a continuation byte. "\xe6\x97" needs 3 bytes but has 2, so it is
    // truncated. Otherwise the caller treats the lead as a stray byte.
    const auto b0 = static_cast<unsigned char>(bytes[pos]);
    std::size_t len = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) len = 3;
    else if (b0 >= 0xF0 && b0 <= 0xF4) len = 4;
    if (len == 0 || pos + len <= bytes.size()) return false;
    for (std::size_t i = pos + 1; i < bytes.size(); ++i) {
        if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) return false;
    }
    return true;
}

}  // namespace

// Each branch either advances i past a whole unit or breaks with i at the start of an unfinished
// one, so consumed never covers a partial unit.
DecodedInput decodeKeys(std::string_view bytes, bool flush) {
    DecodedInput out;
    auto key = [&](std::string name) {
        out.events.push_back({InputEvent::Kind::key, std::move(name)});
    };
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b != 0x1B) {
            if (isControl(b)) {
                key(controlName(b));
                ++i;
                continue;
            }
            const Utf8Char ch = decodeUtf8(bytes, i);
            if (ch.valid) {
                key(std::string(bytes.substr(i, ch.length)));
                i += ch.length;
            } else if (isTruncatedUtf8(bytes, i) && !flush) {
                break;
            } else {
                ++i;  // a stray byte is no key
            }
            continue;
        }

        // A trailing ESC may begin a sequence still in transit, so it becomes "esc" only when
        // flushing.
        if (i + 1 == n) {
            if (!flush) break;
            key("esc");
            ++i;
            continue;
        }
        const char next = bytes[i + 1];
        if (next == '[') {
            // Collects parameter and intermediate bytes (0x20 to 0x3F), at most kMaxSequence bytes
            // from the ESC.
            std::size_t j = i + 2;
            while (j < n && j - i < kMaxSequence && bytes[j] >= 0x20 && bytes[j] <= 0x3F) ++j;
            // With 200 digits, the first scan stops at 32 bytes. This loop eats the remaining
            // digits and the '~' final, so decoding resumes at the next key.
            if (j - i >= kMaxSequence) {
                // Runaway sequence: drop it up to and including its final byte.
                while (j < n && bytes[j] >= 0x20 && bytes[j] <= 0x3F) ++j;
                if (j < n && bytes[j] >= 0x40 && bytes[j] <= 0x7E) ++j;
                i = j;
                continue;
            }
            // The end came before a final byte. When flushed, only a bare "\x1b[" yields "esc" and
            // "["; longer unfinished ones such as "\x1b[1;5" are dropped.
            if (j == n) {
                if (!flush) break;
                if (j == i + 2) {
                    key("esc");
                    key("[");
                }
                i = j;
                continue;
            }
            if (bytes[j] < 0x40 || bytes[j] > 0x7E) {
                // i stops at the offending byte rather than after it, so in "\x1b[12\x01" the 0x01
                // still decodes as ctrl+a.
                i = j;  // broken sequence: drop it, decode what follows
                continue;
            }
            // The paste text is taken raw, escape sequences included. When the end marker is
            // missing, the marker stays unconsumed and KeyDecoder::take switches to paste mode on
            // seeing it at the front.
            if (bytes.substr(i, j + 1 - i) == kPasteStart) {
                const std::size_t end = bytes.find(kPasteEnd, j + 1);
                if (end == std::string_view::npos) break;  // the rest is still coming
                out.events.push_back(
                    {InputEvent::Kind::paste, std::string(bytes.substr(j + 1, end - j - 1))});
                i = end + kPasteEnd.size();
                continue;
            }
            std::string name = csiKey(bytes.substr(i + 2, j - i - 2), bytes[j]);
            if (!name.empty()) key(std::move(name));
            i = j + 1;
            continue;
        }
        if (next == 'O') {
            // "\x1bO" at the end may be SS3 still arriving; when flushed it is the two keys esc
            // and O.
            if (i + 2 == n) {
                if (!flush) break;
                key("esc");
                key("O");
                i += 2;
                continue;
            }
            std::string name = ss3Key(bytes[i + 2]);
            if (!name.empty()) key(std::move(name));
            // Three bytes are consumed even when the final is unknown and no key results.
            i += 3;
            continue;
        }
        if (next == '\x1b') {
            // Only the first ESC is used; the second starts the next round, so "\x1b\x1b[A" gives
            // esc, then up.
            key("esc");
            ++i;
            continue;
        }
        if (isControl(static_cast<unsigned char>(next))) {
            // ESC before a control byte is Alt with that key: "\x1b\x7f" gives alt+backspace and
            // "\x1b\r" gives alt+enter.
            key("alt+" + controlName(static_cast<unsigned char>(next)));
            i += 2;
            continue;
        }
        // ESC before a cut-off character waits for the rest. When flushed, "\x1b\xc3" gives esc,
        // and the lone lead byte is then skipped as stray.
        if (!decodeUtf8(bytes, i + 1).valid && isTruncatedUtf8(bytes, i + 1) && !flush) break;
        // A printable key right after ESC is Esc and that key, not Alt with it:
        // leaving a text box with Esc and pressing "q" sends exactly these
        // bytes, often within one read.
        key("esc");
        // Only the ESC is consumed; the printable byte after it is decoded as its own key next
        // round.
        ++i;
    }
    out.consumed = i;
    return out;
}

// Only buffers; nothing is decoded until take.
void KeyDecoder::feed(std::string_view bytes) { pending_.append(bytes); }

// Alternates between decoding keys and collecting a paste until no further progress is possible
// with the bytes at hand.
std::vector<InputEvent> KeyDecoder::take(bool flush) {
    std::vector<InputEvent> events;
    while (!pending_.empty()) {
        if (inPaste_) {
            const std::size_t end = pending_.find(kPasteEnd);
            if (end != std::string::npos) {
                paste_.append(pending_, 0, end);
                events.push_back({InputEvent::Kind::paste, std::move(paste_)});
                paste_.clear();
                // The marker is removed and the loop continues, so keys after the paste come out
                // in the same call.
                pending_.erase(0, end + kPasteEnd.size());
                inPaste_ = false;
                continue;
            }
            // Keep a tail that may be the start of the end marker.
            std::size_t keep = 0;
            // Finds the longest suffix of pending that is a prefix of the end marker, at most 5
            // bytes. For "q two\x1b[20", "\x1b[20" is kept and "q two" goes into the paste.
            for (std::size_t k = std::min(pending_.size(), kPasteEnd.size() - 1); k > 0; --k) {
                if (pending_.compare(pending_.size() - k, k, kPasteEnd, 0, k) == 0) {
                    keep = k;
                    break;
                }
            }
            paste_.append(pending_, 0, pending_.size() - keep);
            pending_.erase(0, pending_.size() - keep);
            // Everything left is either pasted already or a possible marker piece, so wait for
            // more bytes.
            break;
        }
        DecodedInput decoded = decodeKeys(pending_, flush);
        for (InputEvent& e : decoded.events) events.push_back(std::move(e));
        pending_.erase(0, decoded.consumed);
        // decodeKeys halts at a paste start whose end has not arrived; take the marker here and
        // enter paste mode.
        if (pending_.compare(0, kPasteStart.size(), kPasteStart) == 0) {
            pending_.erase(0, kPasteStart.size());
            inPaste_ = true;
            continue;
        }
        // decodeKeys has consumed all it can, so leftovers wait for the next feed or a flush.
        break;
    }
    // A paste whose end has not come yet is handed over in pieces after a
    // pause, so the text is never held back; later bytes still count as pasted.
    if (inPaste_ && flush && !paste_.empty()) {
        events.push_back({InputEvent::Kind::paste, std::move(paste_)});
        paste_.clear();
    }
    return events;
}

}  // namespace kelvo::term
