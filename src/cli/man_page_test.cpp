// The hand-written man page keeps up with the command line: every flag the
// help lists, and every command, appears in it.
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "cli/commands.hpp"

namespace kelvo {
namespace {

std::string manPage() {
    std::ifstream in(KELVO_SOURCE_DIR "/man/kelvo.1");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ManPage, NamesEveryFlagOfTheHelpAndEveryCommand) {
    const std::string page = manPage();
    ASSERT_FALSE(page.empty()) << "man/kelvo.1 not found";
    const CommandSpec& root = kelvoCommands();
    std::vector<std::vector<const CommandSpec*>> paths{{&root}};
    for (const CommandSpec& sub : root.subcommands) paths.push_back({&root, &sub});
    int flags = 0;
    for (const auto& path : paths) {
        // Flags as the help prints them: "  -n, --count int" or "      --tui".
        const std::string help = helpText(path);
        const std::regex flagLine(R"(^ *(?:-(\w), )?--([\w-]+))");
        std::size_t start = help.find("\nFlags:\n");
        ASSERT_NE(start, std::string::npos) << help;
        std::istringstream lines(help.substr(start + 8));
        for (std::string line; std::getline(lines, line) && !line.empty();) {
            std::smatch m;
            ASSERT_TRUE(std::regex_search(line, m, flagLine)) << line;
            ++flags;
            // roff writes a hyphen as \-, inside a name too (--record-max).
            std::string name;
            for (char c : m[2].str()) name += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_NE(page.find("\\-\\-" + name), std::string::npos)
                << "--" << m[2] << " of '" << commandPath(path) << "' is not in the man page";
            if (m[1].matched) {
                EXPECT_NE(page.find("\\-" + m[1].str() + " "), std::string::npos)
                    << "-" << m[1] << " is not in the man page";
            }
        }
        EXPECT_NE(page.find(path.back()->name), std::string::npos) << path.back()->name;
    }
    EXPECT_GE(flags, 11);
    for (const char* source : {"udp:", "udp://", "tcp://", "serial:", ".B \\-\n"}) {
        EXPECT_NE(page.find(source), std::string::npos) << source;
    }
    EXPECT_NE(page.find(".SH EXIT STATUS"), std::string::npos);
}

}  // namespace
}  // namespace kelvo
