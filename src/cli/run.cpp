#include "cli/run.hpp"

#include <algorithm>
#include <limits>

#include "output/timestamp.hpp"
#include "packet/text_format.hpp"

namespace kelvo {
namespace {

// Closes the source however the loop ends; the result of closing does not
// change the run's outcome.
struct CloseOnExit {
    Source& src;
    ~CloseOnExit() { src.Close(); }
};

}  // namespace

int displayModeFor(const RunOptions& opts) {
    if (opts.unixSeconds) return DisplayUnix;
    if (opts.utc) return DisplayUTC;
    return DisplayLocal;
}

namespace {

// Parses the filter, opens the source, runs `loop` on them and closes the
// source however the loop ends. With no positional argument appends `help`.
template <typename Loop>
Error withSource(const RunOptions& opts, const std::vector<std::string>& args,
                 const Actions& actions, std::string_view help, std::string& out, Loop loop) {
    if (args.empty()) {
        out += help;
        return {};
    }
    Filter filter;
    if (Error err = parseFilter(opts.filter, filter)) return err.wrap("invalid filter: ");

    Error openErr;
    SourcePtr src = actions.openSource(args[0], openErr);
    if (openErr) {
        if (src) src->Close();
        return openErr.wrap("source: ");
    }
    if (!src) return Error("source: cannot open " + quoteText(args[0]));
    CloseOnExit closer{*src};
    return loop(*src, &filter);
}

}  // namespace

Error run(const RunOptions& opts, const std::vector<std::string>& args, const Actions& actions,
          std::string_view rootHelp, std::string& out) {
    return withSource(opts, args, actions, rootHelp, out, [&](Source& src, const Filter* filter) {
        if (opts.tui) return actions.runTUI(src, filter);
        int mode = displayModeFor(opts);
        if (opts.hexdump) {
            auto verbosity = static_cast<int>(std::clamp<std::int64_t>(
                opts.verbosity, 0, std::numeric_limits<int>::max()));
            return actions.runHexdump(src, filter, opts.count, opts.include, mode, verbosity);
        }
        return actions.runJSON(src, filter, opts.include, opts.count, mode);
    });
}

Error runStatsCommand(const RunOptions& opts, const std::vector<std::string>& args,
                      const Actions& actions, std::string_view statsHelp, std::string& out) {
    return withSource(opts, args, actions, statsHelp, out, [&](Source& src, const Filter* filter) {
        return actions.runStats(src, filter, opts.count, opts.json, displayModeFor(opts));
    });
}

}  // namespace kelvo
