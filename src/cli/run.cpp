#include "cli/run.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>

#include <fmt/format.h>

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

Error run(const RunOptions& opts, const std::vector<std::string>& args, const Actions& actions,
          std::string_view rootHelp, std::string& out) {
    if (args.empty()) {
        out += rootHelp;
        return {};
    }
    Filter filter;
    if (Error err = parseFilter(opts.filter, filter)) return err.wrap("invalid filter: ");

    // Notices (the serial rate found) go to standard error, but not while the
    // live view owns the terminal. Declared before the source, which uses it.
    std::atomic<bool> viewOwnsTerminal{false};
    SourceOptions srcOpts;
    srcOpts.reconnect = opts.reconnect;
    srcOpts.notice = [&viewOwnsTerminal](std::string_view text) {
        if (!viewOwnsTerminal.load()) fmt::print(stderr, "kelvo: {}\n", text);
    };
    Error openErr;
    SourcePtr src = actions.openSource(args[0], openErr, srcOpts);
    if (openErr) {
        if (src) src->Close();
        return openErr.wrap("source: ");
    }
    if (!src) return Error("source: cannot open " + quoteText(args[0]));
    CloseOnExit closer{*src};

    if (opts.tui) {
        viewOwnsTerminal.store(true);
        return actions.runTUI(*src, &filter);
    }
    int mode = displayModeFor(opts);
    if (opts.hexdump) {
        auto verbosity = static_cast<int>(std::clamp<std::int64_t>(
            opts.verbosity, 0, std::numeric_limits<int>::max()));
        return actions.runHexdump(*src, &filter, opts.count, opts.include, mode, verbosity);
    }
    return actions.runJSON(*src, &filter, opts.include, opts.count, mode);
}

}  // namespace kelvo
