// kelvo: entry point. All logic lives in the library; this file only wires
// the command line to the real sources and output loops.
#include "cli/commands.hpp"
#include "docs/docs.hpp"
#include "hexdump/hexdump.hpp"
#include "output/ndjson.hpp"
#include "source/source.hpp"
#include "stats/run.hpp"
#include "tui/tui.hpp"

int main(int argc, char** argv) {
    kelvo::Actions actions;
    actions.openSource = kelvo::openSource;
    actions.runJSON = kelvo::runJSON;
    actions.runHexdump = kelvo::runHexdump;
    actions.runTUI = kelvo::runTUI;
    actions.runStats = [](kelvo::Source& src, const kelvo::Filter* filter, std::int64_t count,
                          bool json, kelvo::TimestampMode mode, int jobs) {
        kelvo::stats::StatsOptions opts;
        opts.count = count;
        opts.json = json;
        opts.mode = mode;
        opts.jobs = jobs;
        return kelvo::stats::runStats(src, filter, opts);
    };
    actions.runDocs = [](const std::vector<std::string>& args) { return kelvo::runDocs(args); };
    return kelvo::kelvoMain(argc, argv, actions);
}
