/*
 * Checks the compiled catalogue through the same lookups the rest of the program uses (messages,
 * findMessage, findEnum, enums), which read the active catalogue, so these tests expect it to
 * still be the compiled one. They cover message count and order, id lookup, CRC extras, field
 * types, offsets and enums, name forms and each message's name-sorted field index. When the shared
 * definitions directory exists, two more tests compare the catalogue with a published message
 * table and rerun the generator to compare its output byte for byte with the committed file.
 */
#include "codec/catalogue.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace kelvo::codec {
namespace {

// KELVO_SOURCE_DIR must be defined as a path string when this file is compiled; the tests that
// need kShared skip when it is absent.
const std::filesystem::path kSourceDir = KELVO_SOURCE_DIR;
const std::filesystem::path kShared = kSourceDir / ".." / "shared" / "mavlink";

// Binary mode keeps line endings exactly as stored, so the regenerated and committed files compare
// byte for byte.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(Catalogue, HoldsTheDialectInDefinitionOrder) {
    auto msgs = messages();
    // The set catches duplicate ids. Comparing findMessage(m.id) with &m checks that the lookup
    // returns the table entry itself.
    ASSERT_EQ(msgs.size(), 321u);
    EXPECT_EQ(msgs.front().name, "HEARTBEAT");  // minimal comes first
    EXPECT_EQ(msgs[1].name, "PROTOCOL_VERSION");
    std::set<std::uint32_t> ids;
    std::uint32_t maxId = 0;
    for (const auto& m : msgs) {
        ids.insert(m.id);
        maxId = std::max(maxId, m.id);
        EXPECT_EQ(findMessage(m.id), &m);
    }
    EXPECT_EQ(ids.size(), 321u);
    EXPECT_EQ(*ids.begin(), 0u);
    EXPECT_EQ(maxId, 52001u);
    // 60000 lies past the largest id, and 3 is a gap between present ids, so both ways of missing
    // the sorted-id search are covered.
    EXPECT_EQ(findMessage(60000), nullptr);
    EXPECT_EQ(findMessage(3), nullptr);
}

TEST(Catalogue, CrcExtrasAreThePublishedOnes) {
    // Only messages named here are checked; any other message is not compared.
    const std::map<std::string, int> expected = {
        {"HEARTBEAT", 50}, {"SYS_STATUS", 124}, {"ATTITUDE", 39},
        {"GPS_RAW_INT", 24}, {"STATUSTEXT", 83},
    };
    for (const auto& m : messages()) {
        auto it = expected.find(std::string(m.name));
        if (it != expected.end()) {
            EXPECT_EQ(m.crcExtra, it->second) << m.name;
        }
    }
}

TEST(Catalogue, FieldsCarryTypesEnumsAndOffsets) {
    const MessageDef* hb = findMessage(0);
    ASSERT_NE(hb, nullptr);
    ASSERT_EQ(hb->fields.size(), 6u);
    EXPECT_EQ(hb->fields[0].name, "type");
    ASSERT_NE(hb->fields[0].enumDef, nullptr);
    EXPECT_EQ(hb->fields[0].enumDef->name, "MAV_TYPE");
    EXPECT_EQ(hb->fields[3].name, "custom_mode");
    // Fields are kept in declaration order, while wireOffset follows wire order. The four-byte
    // custom_mode, declared fourth, sits at offset 0, so the one-byte type field starts at offset
    // 4.
    EXPECT_EQ(hb->fields[3].wireOffset, 0);
    EXPECT_EQ(hb->fields[0].wireOffset, 4);

    const MessageDef* st = findMessage(253);
    ASSERT_NE(st, nullptr);
    EXPECT_TRUE(st->hasText);
    EXPECT_TRUE(st->fields[1].isText);
    EXPECT_EQ(st->fields[1].arrayLen, 50);
    EXPECT_TRUE(st->fields[2].extension);
    // minLen 51 is the 50 text bytes plus one byte for field 0; the extension fields add 3 more
    // bytes, giving maxLen 54.
    EXPECT_EQ(st->minLen, 51);
    EXPECT_EQ(st->maxLen, 54);

    // An enum extended in several files is one enum with all entries.
    const EnumDef* mt = findEnum("MAV_TYPE");
    ASSERT_NE(mt, nullptr);
    EXPECT_FALSE(mt->bitmask);
    const EnumDef* mf = findEnum("MAV_MODE_FLAG");
    ASSERT_NE(mf, nullptr);
    EXPECT_TRUE(mf->bitmask);
    // Entries keep declaration order, so the first entry is the first one declared, here 128.
    EXPECT_EQ(mf->entries.front().value, 128u);
    EXPECT_EQ(findEnum("NO_SUCH_ENUM"), nullptr);
    std::set<std::string_view> names;
    // Enum names must be unique, so an enum extended by several files appears only once.
    for (const auto& e : enums()) EXPECT_TRUE(names.insert(e.name).second) << e.name;
}

// Names are generated in their final form: nothing converts them at run time.
TEST(Catalogue, NamesAreUpperAndLowerSnakeCase) {
    for (const auto& m : messages()) {
        EXPECT_EQ(m.name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"),
                  std::string_view::npos)
            << m.name;
        for (const auto& f : m.fields)
            EXPECT_EQ(f.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"),
                      std::string_view::npos)
                << m.name << "." << f.name;
    }
}

TEST(Catalogue, SortedByNameIsBytewiseOrder) {
    for (const auto& m : messages()) {
        ASSERT_EQ(m.sortedByName.size(), m.fields.size());
        for (std::size_t i = 1; i < m.sortedByName.size(); ++i)
            EXPECT_LT(m.fields[m.sortedByName[i - 1]].name, m.fields[m.sortedByName[i]].name);
    }
}

TEST(Catalogue, AgreesWithThePublishedMessageTable) {
    if (!std::filesystem::exists(kShared / "message_table.csv"))
        GTEST_SKIP() << "../shared/mavlink is absent; message table not checked";
    std::ifstream in(kShared / "message_table.csv");
    std::string line;
    std::getline(in, line);  // header
    int rows = 0;
    while (std::getline(in, line)) {
        unsigned id, crc, minLen, maxLen;
        char name[128];
        // Each row is id,name,crc,minLen,maxLen. The %127 width keeps the name within its 128-byte
        // buffer, and any line that does not yield five values stops the test.
        ASSERT_EQ(std::sscanf(line.c_str(), "%u,%127[^,],%u,%u,%u", &id, name, &crc, &minLen,
                              &maxLen),
                  5)
            << line;
        const MessageDef* m = findMessage(id);
        ASSERT_NE(m, nullptr) << line;
        EXPECT_EQ(m->name, name);
        EXPECT_EQ(m->crcExtra, crc) << name;
        EXPECT_EQ(m->minLen, minLen) << name;
        EXPECT_EQ(m->maxLen, maxLen) << name;
        ++rows;
    }
    // The row count must equal the catalogue's 321 messages.
    EXPECT_EQ(rows, 321);
}

// The generator keeps its own copy of the XML type names and sizes; it must
// be this table, entry for entry.
TEST(Catalogue, GeneratorTypesAreTheTypeTable) {
    // This builds a short Python program that imports the generator from tools and prints each
    // TYPES key followed by its two tuple values, one entry per line.
    const std::string cmd = "python3 -c \"import sys; sys.path.insert(0, '" +
                            (kSourceDir / "tools").string() +
                            "'); import gen_catalogue as g\n"
                            "for c, (e, n) in g.TYPES.items(): print(c, e, n)\"";
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) text += buf;
    // A nonzero status means Python or the import failed, so the output read above cannot be
    // trusted.
    ASSERT_EQ(pclose(pipe), 0) << cmd;
    std::istringstream lines(text);
    std::string xmlName, enumerator;
    int size = 0;
    std::size_t i = 0;
    // Entries are compared by position, so the generator's entries must appear in BaseType order.
    // The check at 335 catches extra entries, and the one at 339 catches missing ones.
    for (; lines >> xmlName >> enumerator >> size; ++i) {
        ASSERT_LT(i, typeTable.size()) << xmlName;
        EXPECT_EQ(xmlName, typeTable[i].xmlName) << "entry " << i;
        EXPECT_EQ(size, typeTable[i].size) << xmlName;
    }
    EXPECT_EQ(i, typeTable.size());
}

TEST(Catalogue, CommittedFileMatchesTheGenerator) {
    if (!std::filesystem::exists(kShared / "ardupilotmega.xml"))
        GTEST_SKIP() << "../shared/mavlink is absent; catalogue not regenerated";
    // The output is written to the temporary directory so the committed file is never overwritten.
    auto out = std::filesystem::temp_directory_path() / "kelvo_catalogue_regen.cpp";
    std::string cmd = "python3 '" + (kSourceDir / "tools" / "gen_catalogue.py").string() + "' '" +
                      kShared.string() + "' '" + out.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    EXPECT_EQ(readFile(out), readFile(kSourceDir / "src" / "codec" / "catalogue_generated.cpp"))
        << "regenerate with: python3 tools/gen_catalogue.py";
    std::filesystem::remove(out);
}

}  // namespace
}  // namespace kelvo::codec
