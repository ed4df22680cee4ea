/*
 * Tests the run-time dialect loader against the compiled catalogue and against broken or hostile
 * input. Each test writes its XML into its own temporary directory and calls loadDialects through
 * mustLoad, which expects success, or loadError, which returns the error text. expectSameCatalogue
 * compares two catalogues fact by fact, so loading the definitions the compiled catalogue came
 * from must reproduce it exactly. The DialectErrors table pins the exact text of each error and
 * also checks that a failed useDialects leaves the compiled catalogue active. The tests that need
 * the definition directory skip when it is absent.
 */
#include "dialect/dialect.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/catalogue.hpp"
#include "codec/wire_rules.hpp"
#include "dialect/xml_reader.hpp"

namespace kelvo::dialect {
namespace {

namespace fs = std::filesystem;

// The definitions the compiled catalogue was generated from: beside the
// project, or where KELVO_MAVLINK_XML points (a worktree elsewhere).
fs::path mavlinkXml() {
    // The variable wins only when it is set and non-empty, so an empty value counts as unset.
    if (const char* dir = std::getenv("KELVO_MAVLINK_XML"); dir != nullptr && *dir != '\0')
        return dir;
    // Otherwise the definitions are looked for in shared/mavlink, a sibling of the source tree's
    // directory, which KELVO_SOURCE_DIR names at build time.
    return fs::path(KELVO_SOURCE_DIR) / ".." / "shared" / "mavlink";
}

// The merge test below checks concrete ids, lengths and field positions, so it depends on this
// file's exact contents.
const fs::path kFixture = fs::path(KELVO_SOURCE_DIR) / "src" / "dialect" / "testdata" / "custom.xml";

// A directory that exists for the life of the object and is deleted with everything in it when the
// object is destroyed.
class TempDir {
public:
    TempDir() {
        // The process id keeps concurrent test processes apart, and the counter keeps several
        // TempDirs in one process apart.
        path_ = fs::temp_directory_path() /
                ("kelvo_dialect_test_" + std::to_string(getpid()) + "_" + std::to_string(next_++));
        // Clears anything left at the same name by an earlier run that had the same process id.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // file is complete before its path is returned. A name with subdirectories needs them created
    // first.
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(path_ / name, std::ios::binary) << text;
        return (path_ / name).string();
    }

private:
    fs::path path_;
    static inline int next_ = 0;
};

// Definition files are compared by last path component only, because a loaded catalogue records
// the path it was given.
std::string basename(std::string_view file) { return fs::path(file).filename().string(); }

// Every fact of two catalogues, in order; definition files by file name.
void expectSameCatalogue(const codec::Catalogue& got, const codec::Catalogue& want) {
    // Asserted rather than expected, so the index loop never reads past the shorter list.
    ASSERT_EQ(got.messages.size(), want.messages.size());
    for (std::size_t i = 0; i < want.messages.size(); ++i) {
        const codec::MessageDef& g = got.messages[i];
        const codec::MessageDef& w = want.messages[i];
        // Names the message in every failure reported inside this iteration.
        SCOPED_TRACE(std::string(w.name));
        EXPECT_EQ(g.id, w.id);
        EXPECT_EQ(g.name, w.name);
        EXPECT_EQ(g.crcExtra, w.crcExtra);
        EXPECT_EQ(g.minLen, w.minLen);
        EXPECT_EQ(g.maxLen, w.maxLen);
        EXPECT_EQ(g.hasText, w.hasText);
        EXPECT_EQ(basename(g.file), basename(w.file));
        ASSERT_EQ(g.fields.size(), w.fields.size());
        for (std::size_t k = 0; k < w.fields.size(); ++k) {
            const codec::FieldDef& gf = g.fields[k];
            const codec::FieldDef& wf = w.fields[k];
            SCOPED_TRACE(std::string(wf.name));
            EXPECT_EQ(gf.name, wf.name);
            EXPECT_EQ(gf.type, wf.type);
            EXPECT_EQ(gf.arrayLen, wf.arrayLen);
            EXPECT_EQ(gf.isText, wf.isText);
            EXPECT_EQ(gf.extension, wf.extension);
            EXPECT_EQ(gf.wireOffset, wf.wireOffset);
            EXPECT_EQ(gf.units, wf.units);
            // The enum pointers of two different catalogues can never be equal, so only their
            // presence is compared here and the names below.
            ASSERT_EQ(gf.enumDef == nullptr, wf.enumDef == nullptr);
            if (wf.enumDef != nullptr) {
                EXPECT_EQ(gf.enumDef->name, wf.enumDef->name);
                // Fields point into their own catalogue's enums.
                EXPECT_EQ(codec::findEnum(got, gf.enumDef->name), gf.enumDef);
            }
        }
        // The four-iterator form of std::equal also fails when the lengths differ.
        EXPECT_TRUE(std::equal(g.sortedByName.begin(), g.sortedByName.end(),
                               w.sortedByName.begin(), w.sortedByName.end()));
    }
    ASSERT_EQ(got.enums.size(), want.enums.size());
    for (std::size_t i = 0; i < want.enums.size(); ++i) {
        const codec::EnumDef& g = got.enums[i];
        const codec::EnumDef& w = want.enums[i];
        SCOPED_TRACE(std::string(w.name));
        EXPECT_EQ(g.name, w.name);
        EXPECT_EQ(g.bitmask, w.bitmask);
        EXPECT_EQ(basename(g.file), basename(w.file));
        ASSERT_EQ(g.entries.size(), w.entries.size());
        for (std::size_t k = 0; k < w.entries.size(); ++k) {
            EXPECT_EQ(g.entries[k].name, w.entries[k].name);
            EXPECT_EQ(g.entries[k].value, w.entries[k].value);
        }
    }
    // The id and name lookup tables must match as well, not only the definitions they index.
    EXPECT_TRUE(std::equal(got.sortedIds.begin(), got.sortedIds.end(), want.sortedIds.begin(),
                           want.sortedIds.end()));
    EXPECT_TRUE(std::equal(got.indexById.begin(), got.indexById.end(), want.indexById.begin(),
                           want.indexById.end()));
    EXPECT_TRUE(std::equal(got.enumsByName.begin(), got.enumsByName.end(),
                           want.enumsByName.begin(), want.enumsByName.end()));
}

// gtest's ASSERT cannot be used in a function that returns a value, so a failure is recorded with
// EXPECT and nullptr is returned for the caller's ASSERT_TRUE. The streamed message is evaluated
// only when the expectation fails, which is the only time error() is read.
std::unique_ptr<LoadedCatalogue> mustLoad(const std::vector<std::string>& paths) {
    Result<std::unique_ptr<LoadedCatalogue>> r = loadDialects(paths);
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? std::move(r).value() : nullptr;
}

// A load that unexpectedly succeeds yields "loaded", which then shows up as a mismatch against the
// expected error text.
std::string loadError(const std::vector<std::string>& paths) {
    Result<std::unique_ptr<LoadedCatalogue>> r = loadDialects(paths);
    return r.failed() ? r.error().message() : "loaded";
}

// The generator and the loader place fields by the same rules: the XML the
// compiled catalogue was generated from, loaded at run time, gives the
// compiled catalogue exactly, all 321 messages and every enum.
TEST(Dialect, GeneratorDefinitionsLoadAsTheCompiledCatalogue) {
    const fs::path dir = mavlinkXml();
    // Without the definition directory there is nothing to compare against, so the test skips
    // rather than fails.
    if (!fs::exists(dir / "ardupilotmega.xml"))
        GTEST_SKIP() << "../shared/mavlink is absent; loaded and compiled catalogue not compared";
    auto loaded = mustLoad({(dir / "ardupilotmega.xml").string()});
    ASSERT_TRUE(loaded);
    // The count is checked first, so a wrong file set is reported plainly instead of as hundreds
    // of field mismatches.
    ASSERT_EQ(loaded->catalogue().messages.size(), 321u);
    expectSameCatalogue(loaded->catalogue(), codec::builtinCatalogue());
}

// An include that is not on disk is served from the compiled tables, file by
// file: including a definition file by name gives what the file on disk
// gives. Each probe redeclares every enum (without entries) so that the
// loaded enums, not the compiled ones, are kept and compared.
TEST(Dialect, BuiltInIncludesAreTheDefinitionFiles) {
    const fs::path dir = mavlinkXml();
    if (!fs::exists(dir / "ardupilotmega.xml"))
        GTEST_SKIP() << "../shared/mavlink is absent; built-in includes not compared";
    // The compiled catalogue's enums are redeclared without entries. A loaded enum replaces the
    // compiled one of the same name, so this string makes every enum in both results come from the
    // load.
    std::string allEnums;
    for (const auto& e : codec::builtinCatalogue().enums)
        allEnums += "<enum name=\"" + std::string(e.name) + "\"/>";
    TempDir tmp;
    // Separate directories keep each probe apart. In builtin/ nothing of the definition file's
    // name lies beside the probe, so the bare-name include must be served from the compiled
    // tables.
    fs::create_directories(tmp.path() / "disk");
    fs::create_directories(tmp.path() / "builtin");
    for (const codec::SourceFile& file : codec::builtinCatalogue().files) {
        SCOPED_TRACE(std::string(file.name));
        const std::string body = "<enums>" + allEnums + "</enums></mavlink>";
        // This probe includes the file by its absolute path on disk.
        const std::string fromDisk =
            tmp.write("disk/probe.xml", "<mavlink><include>" + (dir / file.name).string() +
                                            "</include>" + body);
        const std::string builtIn =
            tmp.write("builtin/probe.xml", "<mavlink><include>" + std::string(file.name) +
                                               "</include>" + body);
        auto a = mustLoad({fromDisk});
        auto b = mustLoad({builtIn});
        ASSERT_TRUE(a && b);
        // The on-disk load is the expected side of the comparison.
        expectSameCatalogue(b->catalogue(), a->catalogue());
    }
}

TEST(Dialect, CustomFileMergesWithTheCompiledCatalogue) {
    auto loaded = mustLoad({kFixture.string()});
    ASSERT_TRUE(loaded);
    const codec::Catalogue& c = loaded->catalogue();
    const codec::Catalogue& builtin = codec::builtinCatalogue();
    // One new id; MEMINFO replaced in its place.
    ASSERT_EQ(c.messages.size(), builtin.messages.size() + 1);
    EXPECT_EQ(c.messages.back().name, "KV_PAYLOAD_STATUS");
    const codec::MessageDef* status = codec::findMessage(c, 45000);
    ASSERT_NE(status, nullptr);
    // A new id is added after the compiled messages, at the end of the list.
    EXPECT_EQ(status, &c.messages.back());
    EXPECT_EQ(status->minLen, 37);
    EXPECT_EQ(status->maxLen, 43);
    EXPECT_TRUE(status->hasText);
    // A loaded message records the path exactly as it was passed in.
    EXPECT_EQ(status->file, kFixture.string());
    ASSERT_EQ(status->fields.size(), 8u);
    EXPECT_EQ(status->fields[1].name, "label");
    EXPECT_TRUE(status->fields[1].isText);
    EXPECT_EQ(status->fields[3].arrayLen, 3);
    EXPECT_EQ(status->fields[2].units, "cdegC");
    EXPECT_TRUE(status->fields[6].extension);
    ASSERT_NE(status->fields[4].enumDef, nullptr);
    EXPECT_TRUE(status->fields[4].enumDef->bitmask);
    const codec::EnumDef* state = codec::findEnum(c, "KV_PAYLOAD_STATE");
    ASSERT_NE(state, nullptr);
    // The field's enum points at the enum loaded from the same file, not at a copy.
    EXPECT_EQ(status->fields[0].enumDef, state);
    // An entry without a value follows the one before; 0x and ** are read.
    ASSERT_EQ(state->entries.size(), 3u);
    EXPECT_EQ(state->entries[1].value, 1u);
    EXPECT_EQ(state->entries[2].value, 16u);
    const codec::EnumDef* flags = codec::findEnum(c, "KV_PAYLOAD_FLAGS");
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(flags->entries[1].value, 4u);
    EXPECT_EQ(flags->entries[2].value, 512u);

    const codec::MessageDef* meminfo = codec::findMessage(c, 152);
    ASSERT_NE(meminfo, nullptr);
    // Equal offsets from each catalogue's first message show that the replacement took the
    // compiled MEMINFO's slot instead of being appended.
    EXPECT_EQ(meminfo - c.messages.data(), codec::findMessage(builtin, 152) - builtin.messages.data());
    // These lengths and the offset of 0 come from the fixture's MEMINFO, so they show that the
    // loaded definition is the one in use.
    EXPECT_EQ(meminfo->maxLen, 7);
    EXPECT_EQ(meminfo->fields[2].wireOffset, 0);
    // The rest is the compiled catalogue, its enums now this catalogue's.
    const codec::MessageDef* hb = codec::findMessage(c, 0);
    ASSERT_NE(hb, nullptr);
    // Messages the files do not mention keep their compiled wire facts.
    EXPECT_EQ(hb->crcExtra, 50);
    // Kept compiled messages have their enum pointers redirected into the merged catalogue's own
    // enums.
    EXPECT_EQ(hb->fields[0].enumDef, codec::findEnum(c, "MAV_TYPE"));
    // The two enums the fixture declares are the only new names; the rest match the compiled ones
    // one for one.
    EXPECT_EQ(c.enums.size(), builtin.enums.size() + 2);
}

// The CRC extra hashes the names as written, and placing sorts by element
// size: a message checked by hand against the generator's rules.
TEST(Dialect, WireRulesOfOneMessage) {
    // The fields are listed in declaration order, with the only four-byte field first.
    const std::vector<codec::DeclaredField> fields = {
        {"custom_mode", codec::BaseType::UInt32, 0, false},
        {"type", codec::BaseType::UInt8, 0, false},
        {"autopilot", codec::BaseType::UInt8, 0, false},
        {"base_mode", codec::BaseType::UInt8, 0, false},
        {"system_status", codec::BaseType::UInt8, 0, false},
        {"mavlink_version", codec::BaseType::UInt8, 0, false},
    };
    // Placement is ordered by element size, largest first. custom_mode takes bytes 0 to 3, and the
    // five one-byte fields take 4, 5, 6, 7 and 8, giving 9 bytes. With no extension fields the
    // minimum and maximum lengths are equal. The offsets are reported in declaration order.
    const codec::WireFacts hb = codec::placeFields("HEARTBEAT", fields);
    EXPECT_EQ(hb.crcExtra, 50);
    EXPECT_EQ(hb.minLen, 9);
    EXPECT_EQ(hb.maxLen, 9);
    EXPECT_EQ(hb.offsets, (std::vector<int>{0, 4, 5, 6, 7, 8}));
}

// A catalogue may be loaded by several files at once: the second file's
// include of common.xml is the one already read, not a second copy.
TEST(Dialect, SeveralFilesShareTheirIncludes) {
    TempDir tmp;
    const std::string other = tmp.write(
        "other.xml",
        "<mavlink><include>common.xml</include><messages>"
        "<message id=\"45001\" name=\"KV_OTHER\"><field type=\"uint8_t\" name=\"a\"/></message>"
        "</messages></mavlink>");
    // Both files include common.xml. If it were read a second time, its ids would clash the way
    // the DuplicateId cases show, so a successful load with both new ids present shows the include
    // was read once.
    auto loaded = mustLoad({kFixture.string(), other});
    ASSERT_TRUE(loaded);
    EXPECT_NE(codec::findMessage(loaded->catalogue(), 45000), nullptr);
    EXPECT_NE(codec::findMessage(loaded->catalogue(), 45001), nullptr);
}

TEST(Dialect, IncludesResolveBesideTheIncludingFile) {
    TempDir tmp;
    // The include is relative to defs/, the including file's directory, not to the working
    // directory or the temporary root.
    fs::create_directories(tmp.path() / "defs" / "vendor");
    tmp.write("defs/vendor/parts.xml",
              "<mavlink><enums><enum name=\"KV_PART\"><entry value=\"7\" name=\"KV_PART_A\"/>"
              "</enum></enums></mavlink>");
    const std::string top = tmp.write(
        "defs/top.xml",
        "<mavlink><include>vendor/parts.xml</include><messages>"
        "<message id=\"45002\" name=\"KV_TOP\"><field type=\"uint8_t\" name=\"p\" "
        "enum=\"KV_PART\"/></message></messages></mavlink>");
    auto loaded = mustLoad({top});
    ASSERT_TRUE(loaded);
    const codec::MessageDef* m = codec::findMessage(loaded->catalogue(), 45002);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->fields[0].enumDef, nullptr);
    // The value 7 can only have come from vendor/parts.xml, so the enum was resolved through the
    // nested include.
    EXPECT_EQ(m->fields[0].enumDef->entries[0].value, 7u);
}

struct BadFile {
    std::string name;
    std::string xml;
    // In the expected text, each "DIR/" is replaced by the test's temporary directory before
    // comparing.
    std::string error;  // with FILE standing for the file's path
};

std::string messageWith(const std::string& fields, const std::string& attrs = "id=\"45010\" name=\"KV_M\"") {
    return "<mavlink><messages><message " + attrs + ">" + fields + "</message></messages></mavlink>";
}

class DialectErrors : public testing::TestWithParam<BadFile> {};

// Every case gets a fresh directory holding the same helper files, and only some cases include
// them.
TEST_P(DialectErrors, NameTheFileAndLine) {
    TempDir tmp;
    tmp.write("a.xml", "<mavlink>\n<include>b.xml</include>\n</mavlink>\n");
    tmp.write("b.xml", "<mavlink>\n\n<include>a.xml</include>\n</mavlink>\n");
    // twice.xml already uses the name KV_TWICE (id 45011), so a second message with that name
    // clashes across files.
    tmp.write("twice.xml", messageWith("<field type=\"uint8_t\" name=\"a\"/>",
                                       "id=\"45011\" name=\"KV_TWICE\""));
    const std::string path = tmp.write("mine.xml", GetParam().xml);
    std::string want = GetParam().error;
    // Replaces every occurrence, since the cycle message holds three paths.
    for (std::size_t at; (at = want.find("DIR/")) != std::string::npos;)
        want.replace(at, 4, tmp.path().string() + "/");
    const std::string got = loadError({path});
    EXPECT_EQ(got, want);
    // Nothing of a failed load is kept: the compiled catalogue stays active.
    EXPECT_TRUE(useDialects({path}).failed());
    EXPECT_EQ(&codec::activeCatalogue(), &codec::builtinCatalogue());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DialectErrors,
    testing::Values(
        BadFile{"UnknownType",
                "<mavlink><messages>" + std::string(40, '\n') +
                    "<message id=\"45010\" name=\"KV_M\">\n"
                    "<field type=\"uint9_t\" name=\"x\"/></message></messages></mavlink>",
                "dialect DIR/mine.xml:42: field \"x\" has unknown type \"uint9_t\""},
        BadFile{"MalformedXML", "<mavlink>\n<messages>\n</mavlink>\n",
                "dialect DIR/mine.xml:3: malformed XML: mismatched tag"},
        BadFile{"Empty", "", "dialect DIR/mine.xml:1: malformed XML: no element found"},
        BadFile{"NotMavlink", "<xml/>",
                "dialect DIR/mine.xml:1: the root element is <xml>, not <mavlink>"},
        BadFile{"MissingInclude", "<mavlink>\n<include>nosuch.xml</include></mavlink>",
                "dialect DIR/mine.xml:2: include \"nosuch.xml\" not found: no such file beside "
                "mine.xml and no built-in definition file of that name"},
        BadFile{"IncludeCycle", "<mavlink><include>a.xml</include></mavlink>",
                "dialect DIR/b.xml:3: include cycle: DIR/a.xml -> DIR/b.xml -> DIR/a.xml"},
        BadFile{"DuplicateIdInFile",
                "<mavlink><messages>\n"
                "<message id=\"45010\" name=\"KV_A\"><field type=\"uint8_t\" name=\"a\"/></message>\n"
                "<message id=\"45010\" name=\"KV_B\"><field type=\"uint8_t\" name=\"a\"/></message>\n"
                "</messages></mavlink>",
                "dialect DIR/mine.xml:3: message \"KV_B\" has id 45010, already the id of "
                "\"KV_A\" (id 45010) in DIR/mine.xml:2"},
        BadFile{"DuplicateIdOfAnInclude",
                "<mavlink><include>common.xml</include><messages>\n"
                "<message id=\"30\" name=\"KV_A\"><field type=\"uint8_t\" name=\"a\"/></message>\n"
                "</messages></mavlink>",
                "dialect DIR/mine.xml:2: message \"KV_A\" has id 30, already the id of "
                "\"ATTITUDE\" (id 30) in common.xml (built in)"},
        BadFile{"DuplicateNameAcrossFiles",
                "<mavlink><include>twice.xml</include><messages>\n"
                "<message id=\"45012\" name=\"KV_TWICE\"><field type=\"uint8_t\" name=\"a\"/>"
                "</message>\n</messages></mavlink>",
                "dialect DIR/mine.xml:2: message name \"KV_TWICE\" (id 45012) is already the "
                "name of \"KV_TWICE\" (id 45011) in DIR/twice.xml:1"},
        BadFile{"NameOfAKeptBuiltInMessage",
                messageWith("<field type=\"uint8_t\" name=\"a\"/>", "id=\"45010\" name=\"ATTITUDE\""),
                "dialect DIR/mine.xml:1: message name \"ATTITUDE\" (id 45010) is already the "
                "name of built-in message id 30"},
        BadFile{"PayloadTooLong",
                messageWith("<field type=\"uint8_t[200]\" name=\"a\"/>"
                            "<extensions/><field type=\"float[15]\" name=\"b\"/>"),
                "dialect DIR/mine.xml:1: message \"KV_M\" has a payload of 260 bytes, more than 255"},
        BadFile{"FieldNamesCollide",
                messageWith("<field type=\"uint8_t\" name=\"Speed\"/>\n"
                            "<field type=\"uint8_t\" name=\"speed\"/>"),
                "dialect DIR/mine.xml:2: message \"KV_M\" has two fields named \"speed\""},
        BadFile{"UnknownEnum", messageWith("<field type=\"uint8_t\" name=\"a\" enum=\"NO_SUCH\"/>"),
                "dialect DIR/mine.xml:1: field \"a\" has unknown enum \"NO_SUCH\""},
        BadFile{"EnumOnAFloat",
                messageWith("<field type=\"float\" name=\"a\" enum=\"MAV_TYPE\"/>"),
                "dialect DIR/mine.xml:1: field \"a\" has enum \"MAV_TYPE\" but type \"float\", "
                "not an integer"},
        BadFile{"BadArrayLength", messageWith("<field type=\"uint8_t[0]\" name=\"a\"/>"),
                "dialect DIR/mine.xml:1: field \"a\" has unknown type \"uint8_t[0]\""},
        BadFile{"NoType", messageWith("<field name=\"a\"/>"),
                "dialect DIR/mine.xml:1: field \"a\" has no type"},
        BadFile{"NoFields", messageWith(""), "dialect DIR/mine.xml:1: message \"KV_M\" has no fields"},
        BadFile{"BadId", messageWith("<field type=\"uint8_t\" name=\"a\"/>", "id=\"4x\" name=\"KV_M\""),
                "dialect DIR/mine.xml:1: message \"KV_M\" has a bad id \"4x\""},
        BadFile{"IdTooLarge",
                messageWith("<field type=\"uint8_t\" name=\"a\"/>", "id=\"16777216\" name=\"KV_M\""),
                "dialect DIR/mine.xml:1: message \"KV_M\" has id 16777216, beyond the largest "
                "MAVLink id 16777215"},
        BadFile{"LowerCaseMessageName",
                messageWith("<field type=\"uint8_t\" name=\"a\"/>", "id=\"45010\" name=\"kv_m\""),
                "dialect DIR/mine.xml:1: message name \"kv_m\" is not upper case letters, digits "
                "and _"},
        BadFile{"FieldNameWithAQuote", messageWith("<field type=\"uint8_t\" name=\"a&quot;b\"/>"),
                "dialect DIR/mine.xml:1: field name \"a\"b\" is not a name of letters, digits and _"},
        // XML forbids C0 controls; a C1 CSI is allowed and must not reach the terminal.
        BadFile{"EscapesInAnInclude", "<mavlink><include>\xC2\x9B" "2Jx.xml</include></mavlink>",
                "dialect DIR/mine.xml:1: include \"\\u009b2Jx.xml\" not found: no such file "
                "beside mine.xml and no built-in definition file of that name"},
        BadFile{"UnitsOutsideASCII",
                messageWith("<field type=\"int16_t\" name=\"t\" units=\"\xC2\xB0" "C\"/>"),
                "dialect DIR/mine.xml:1: field \"t\" has units that are not printable ASCII"},
        BadFile{"BadEntryValue",
                "<mavlink><enums><enum name=\"KV_E\">\n<entry name=\"KV_E_A\" value=\"-1\"/>"
                "</enum></enums></mavlink>",
                "dialect DIR/mine.xml:2: entry \"KV_E_A\" has a bad value \"-1\""},
        BadFile{"EntryValueTooLarge",
                "<mavlink><enums><enum name=\"KV_E\">\n<entry name=\"KV_E_A\" value=\"2**64\"/>"
                "</enum></enums></mavlink>",
                "dialect DIR/mine.xml:2: entry \"KV_E_A\" has a bad value \"2**64\""},
        BadFile{"DeepNesting",
                [] {
                    // A hundred nested <a> elements inside the root go past the depth limit of 64,
                    // and the error comes before any content is examined.
                    std::string s = "<mavlink>";
                    for (int i = 0; i < 100; ++i) s += "<a>";
                    for (int i = 0; i < 100; ++i) s += "</a>";
                    return s + "</mavlink>";
                }(),
                "dialect DIR/mine.xml:1: elements nest deeper than 64"}),
    [](const testing::TestParamInfo<BadFile>& info) { return info.param.name; });

TEST(Dialect, MissingFileAndOtherFilesAreRefused) {
    TempDir tmp;
    // A missing path is reported without a line number, because nothing was read.
    EXPECT_EQ(loadError({(tmp.path() / "nosuch.xml").string()}),
              "dialect " + (tmp.path() / "nosuch.xml").string() + ": no such file or directory");
    // A directory is refused by its file type.
    EXPECT_EQ(loadError({tmp.path().string()}),
              "dialect " + tmp.path().string() + ": not a regular file");
    // A FIFO is refused, not waited on.
    const fs::path fifo = tmp.path() / "fifo.xml";
    // Opening a FIFO for reading would block until a writer appeared, so it has to be refused by
    // its type before it is opened.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(loadError({fifo.string()}), "dialect " + fifo.string() + ": not a regular file");
    // The size is checked before anything is read.
    const std::string big = tmp.write("big.xml", "<mavlink/>");
    // One byte over the per-file limit. The error text shows that the limit is 16 MiB.
    fs::resize_file(big, maxFileBytes + 1);
    EXPECT_EQ(loadError({big}), "dialect " + big + ": larger than 16 MiB");
    // And all files of a load together, however they are split.
    std::vector<std::string> parts;
    // Each part is 9 + (maxFileBytes − 20) + 10 = maxFileBytes − 1 bytes, just under the per-file
    // limit. Four parts total 64 MiB − 4 bytes, which is within the overall limit. The fifth
    // pushes the total past 64 MiB, so the error names parts[4].
    const std::string padded = "<mavlink>" + std::string(maxFileBytes - 20, ' ') + "</mavlink>";
    for (int i = 0; i < 5; ++i) parts.push_back(tmp.write("part" + std::to_string(i) + ".xml", padded));
    EXPECT_EQ(loadError(parts), "dialect " + parts[4] + ": the dialect files hold more than 64 MiB together");
}

// Entities are declared in a DTD; none is accepted, so an entity bomb is
// never expanded and an external entity never read.
TEST(Dialect, HostileXmlIsRefusedUnread) {
    TempDir tmp;
    const std::string secret = tmp.write("secret.txt", "TOP-SECRET-CONTENT");
    // Entity a is 10 characters, and each later entity holds ten references to the one before it.
    // Fully expanded, j would be 10^10 characters.
    std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE mavlink [\n<!ENTITY a \"aaaaaaaaaa\">\n";
    for (char e = 'b'; e <= 'j'; ++e) {
        bomb += "<!ENTITY ";
        bomb += e;
        bomb += " \"";
        for (int k = 0; k < 10; ++k) {
            bomb += '&';
            bomb += static_cast<char>(e - 1);
            bomb += ';';
        }
        bomb += "\">\n";
    }
    bomb += "]>\n<mavlink><enums><enum name=\"&j;\"/></enums></mavlink>\n";
    const std::string bombPath = tmp.write("bomb.xml", bomb);
    EXPECT_EQ(loadError({bombPath}), "dialect " + bombPath +
                                         ":2: a DTD (<!DOCTYPE>) is not accepted: entities are "
                                         "not expanded");

    // An external entity that names the secret file by its path, used in an attribute whose text
    // could echo into an error.
    const std::string external = tmp.write(
        "external.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE mavlink [<!ENTITY x SYSTEM \"" + secret +
                            "\">]>\n<mavlink><messages><message id=\"45010\" name=\"KV_M\">"
                            "<field type=\"uint8_t\" name=\"a\" units=\"&x;\"/></message>"
                            "</messages></mavlink>\n");
    const std::string err = loadError({external});
    EXPECT_EQ(err, "dialect " + external +
                       ":2: a DTD (<!DOCTYPE>) is not accepted: entities are not expanded");
    // The error must not carry any of the secret file's contents.
    EXPECT_EQ(err.find("TOP-SECRET"), std::string::npos);

    // Without a DTD an entity reference names nothing.
    const std::string undeclared = tmp.write("undeclared.xml", "<mavlink>\n&x;</mavlink>");
    EXPECT_EQ(loadError({undeclared}), "dialect " + undeclared + ":2: malformed XML: undefined entity");
}

}  // namespace
}  // namespace kelvo::dialect
