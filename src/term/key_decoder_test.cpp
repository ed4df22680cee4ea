/*
 * Tests key decoding with tables for decodeKeys and with step-by-step KeyDecoder sessions. The
 * first table checks names and full consumption on complete input. The second contrasts unflushed
 * and flushed decoding of cut-off input. The later tests feed bytes in pieces to check sequences,
 * characters and pastes that span reads.
 */
#include "term/key_decoder.hpp"

#include <gtest/gtest.h>

namespace kelvo::term {
namespace {

InputEvent key(std::string name) { return {InputEvent::Kind::key, std::move(name)}; }
InputEvent paste(std::string text) { return {InputEvent::Kind::paste, std::move(text)}; }

// Flattens events to strings, prefixing pastes with "paste:", so a table row can list keys and
// pastes in one vector.
std::vector<std::string> names(const std::vector<InputEvent>& events) {
    std::vector<std::string> out;
    for (const InputEvent& e : events) {
        out.push_back((e.kind == InputEvent::Kind::paste ? "paste:" : "") + e.text);
    }
    return out;
}

TEST(DecodeKeys, NamesCompleteInput) {
    struct Case {
        std::string bytes;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"q1F ", {"q", "1", "F", " "}},
        {"\r\t\x7f\x1b[Z", {"enter", "tab", "backspace", "shift+tab"}},
        {"\x03\x01\x1a\x08", {"ctrl+c", "ctrl+a", "ctrl+z", "ctrl+h"}},
        {"\x1b[A\x1b[B\x1b[C\x1b[D", {"up", "down", "right", "left"}},
        {"\x1bOA\x1bOD\x1bOH\x1bOF\x1bOP", {"up", "left", "home", "end", "f1"}},
        {"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {"home", "end", "home", "end", "home", "end"}},
        {"\x1b[3~\x1b[5~\x1b[6~\x1b[2~", {"delete", "pgup", "pgdown", "insert"}},
        {"\x1b[15~\x1b[24~", {"f5", "f12"}},
        {"\x1b[1;5C\x1b[1;2A\x1b[1;3D\x1b[3;5~",
         {"ctrl+right", "shift+up", "alt+left", "ctrl+delete"}},
        {"\x1b\x7f\x1b\r", {"alt+backspace", "alt+enter"}},
        // A printable key after ESC is Esc and that key (Esc, then "q" to quit).
        {"\x1bq\x1bx\x1b\xc3\xa9", {"esc", "q", "esc", "x", "esc", "é"}},
        {"é日🚁", {"é", "日", "🚁"}},
        {"\x1b\x1b[A", {"esc", "up"}},
        // Sequences that are not keys are skipped without losing what follows.
        {"\x1b[I\x1b[?1;2c\x1b[99~a", {"a"}},
        {"\x1b[12\x01" "b", {"ctrl+a", "b"}},   // broken CSI: the rest still decodes
        {"\xff\xfe" "c", {"c"}},               // stray bytes
        {"\x1b[200~hello\x1b[Aq\x1b[201~x", {"paste:hello\x1b[Aq", "x"}},
    };
    for (const Case& c : cases) {
        // Every input here is complete, so even without flush all bytes must be consumed.
        const DecodedInput got = decodeKeys(c.bytes, false);
        EXPECT_EQ(names(got.events), c.keys) << testing::PrintToString(c.bytes);
        EXPECT_EQ(got.consumed, c.bytes.size()) << testing::PrintToString(c.bytes);
    }
}

TEST(DecodeKeys, WaitsForUnfinishedSequencesUntilFlushed) {
    struct Case {
        std::string bytes;
        std::vector<std::string> before;  // decoded without flush
        std::size_t consumed;
        std::vector<std::string> flushed;  // all keys once flushed
    };
    // Each row lists the keys before flushing, the bytes consumed then, and all keys once flushed.
    // A flush must always consume everything.
    const Case cases[] = {
        {"\x1b", {}, 0, {"esc"}},
        {"a\x1b", {"a"}, 1, {"a", "esc"}},
        {"\x1b[", {}, 0, {"esc", "["}},
        {"\x1b[1;5", {}, 0, {}},
        {"\x1bO", {}, 0, {"esc", "O"}},
        {"\x1b\xc3", {}, 0, {"esc"}},  // half a character after ESC
        {"\xe6\x97", {}, 0, {}},   // half a character
        {"x\xf0\x9f", {"x"}, 1, {"x"}},
    };
    for (const Case& c : cases) {
        // Without flush, decoding stops at the unfinished tail and leaves it out of consumed.
        const DecodedInput partial = decodeKeys(c.bytes, false);
        EXPECT_EQ(names(partial.events), c.before) << testing::PrintToString(c.bytes);
        EXPECT_EQ(partial.consumed, c.consumed) << testing::PrintToString(c.bytes);
        // The same bytes with flush: a lone ESC becomes "esc" and other unfinished pieces are
        // dropped.
        const DecodedInput flushed = decodeKeys(c.bytes, true);
        EXPECT_EQ(names(flushed.events), c.flushed) << testing::PrintToString(c.bytes);
        EXPECT_EQ(flushed.consumed, c.bytes.size()) << testing::PrintToString(c.bytes);
    }
}

TEST(DecodeKeys, RunawaySequenceIsDropped) {
    // 200 digits run far past the 32-byte limit, yet the '~' is still eaten and only "z" comes
    // out.
    const std::string junk = "\x1b[" + std::string(200, '1') + "~z";
    const DecodedInput got = decodeKeys(junk, false);
    EXPECT_EQ(got.consumed, junk.size());
    EXPECT_EQ(got.events, (std::vector{key("z")}));
}

TEST(KeyDecoder, JoinsSequencesSplitAcrossReads) {
    KeyDecoder decoder;
    // A cut CSI prefix yields nothing and stays pending.
    decoder.feed("\x1b[");
    EXPECT_TRUE(decoder.take(false).empty());
    EXPECT_TRUE(decoder.hasPending());
    // "\xe6" is the first byte of a three-byte character, so it waits after "up" and "q".
    decoder.feed("Aq\xe6");
    EXPECT_EQ(decoder.take(false), (std::vector{key("up"), key("q")}));
    // The two missing bytes complete the character, leaving nothing pending.
    decoder.feed("\x97\xa5");
    EXPECT_EQ(decoder.take(false), (std::vector{key("日")}));
    EXPECT_FALSE(decoder.hasPending());
}

TEST(KeyDecoder, LoneEscapeNeedsAFlush) {
    KeyDecoder decoder;
    decoder.feed("\x1b");
    EXPECT_TRUE(decoder.take(false).empty());
    // Only the flush turns the waiting ESC into a key.
    EXPECT_EQ(decoder.take(true), (std::vector{key("esc")}));
    EXPECT_FALSE(decoder.hasPending());
}

TEST(KeyDecoder, PasteSplitAcrossReadsStaysOnePaste) {
    KeyDecoder decoder;
    // The key before the marker comes out at once; "one " is held as paste text.
    decoder.feed("a\x1b[200~one ");
    EXPECT_EQ(decoder.take(false), (std::vector{key("a")}));
    // The cut "\x1b[20" is kept aside as a possible end marker and is not added to the paste.
    decoder.feed("q two\x1b[20");  // end marker cut in the middle
    EXPECT_TRUE(decoder.take(false).empty());
    decoder.feed("1~b");
    // The joined marker closes the paste as one event, and "b" after it is a key.
    EXPECT_EQ(decoder.take(false), (std::vector{paste("one q two"), key("b")}));
}

TEST(KeyDecoder, PasteWithoutEndIsDeliveredAsPastedTextAfterAPause) {
    KeyDecoder decoder;
    decoder.feed("\x1b[200~q");
    EXPECT_TRUE(decoder.take(false).empty());
    EXPECT_TRUE(decoder.hasPending());
    // A flush hands over the paste text so far while paste mode stays open.
    EXPECT_EQ(decoder.take(true), (std::vector{paste("q")}));
    // Still inside the paste: "q" must not turn into a key that quits.
    decoder.feed("q\x1b[201~q");
    // The "q" before the end marker is still pasted text; only the "q" after it is a key.
    EXPECT_EQ(decoder.take(false), (std::vector{paste("q"), key("q")}));
}

}  // namespace
}  // namespace kelvo::term
