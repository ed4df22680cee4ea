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

TimestampMode timestampModeFor(const RunOptions& opts) {
    if (opts.unixSeconds) return TimestampMode::Unix;
    if (opts.utc) return TimestampMode::UTC;
    return TimestampMode::Local;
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
    const Result<Filter> filter = parseFilter(opts.filter);
    if (filter.failed()) return filter.error().wrap("invalid filter: ");

    // Notices (the serial rate found) go to standard error, but not while the
    // live view owns the terminal. Declared before the source, which uses it.
    std::atomic<bool> viewOwnsTerminal{false};
    SourceOptions srcOpts;
    srcOpts.reconnect = opts.reconnect;
    srcOpts.notice = [&viewOwnsTerminal](std::string_view text) {
        if (!viewOwnsTerminal.load()) fmt::print(stderr, "kelvo: {}\n", text);
    };
    Result<SourcePtr> opened = actions.openSource(args[0], srcOpts);
    if (opened.failed()) return opened.error().wrap("source: ");
    SourcePtr src = std::move(opened).value();
    if (!src) return Error("source: cannot open " + quoteText(args[0]));
    CloseOnExit closer{*src};
    return loop(*src, &filter.value(), viewOwnsTerminal);
}

}  // namespace

Error run(const RunOptions& opts, const std::vector<std::string>& args, const Actions& actions,
          std::string_view rootHelp, std::string& out) {
    return withSource(opts, args, actions, rootHelp, out,
                      [&](Source& src, const Filter* filter, std::atomic<bool>& viewOwnsTerminal) {
        if (opts.tui) {
            viewOwnsTerminal.store(true);
            return actions.runTUI(src, filter);
        }
        PrintOptions print;
        print.Include = opts.include;
        print.Count = opts.count;
        print.Mode = timestampModeFor(opts);
        print.Verbosity = static_cast<int>(
            std::clamp<std::int64_t>(opts.verbosity, 0, std::numeric_limits<int>::max()));
        if (opts.hexdump) return actions.runHexdump(src, filter, print);
        return actions.runJSON(src, filter, print);
    });
}

Error runStatsCommand(const RunOptions& opts, const std::vector<std::string>& args,
                      const Actions& actions, std::string_view statsHelp, std::string& out) {
    return withSource(opts, args, actions, statsHelp, out, [&](Source& src, const Filter* filter, std::atomic<bool>&) {
        return actions.runStats(src, filter, opts.count, opts.json, timestampModeFor(opts));
    });
}

}  // namespace kelvo
