// kelvo: entry point. All logic lives in the library; this file only wires
// the command line to the real sources and output loops.
#include "cli/commands.hpp"
#include "docs/docs.hpp"
#include "hexdump/hexdump.hpp"
#include "output/ndjson.hpp"
#include "source/source.hpp"
#include "tui/tui.hpp"

int main(int argc, char** argv) {
    kelvo::Actions actions;
    actions.openSource = kelvo::openSource;
    actions.runJSON = kelvo::runJSON;
    actions.runHexdump = kelvo::runHexdump;
    actions.runTUI = kelvo::runTUI;
    actions.runDocs = [](const std::vector<std::string>& args) { return kelvo::runDocs(args); };
    return kelvo::kelvoMain(argc, argv, actions);
}
