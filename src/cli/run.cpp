#include "cli/run.hpp"

#include <algorithm>
#include <limits>

#include "output/timestamp.hpp"
#include "packet/text_format.hpp"
#include "source/parallel.hpp"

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

int jobsFor(const RunOptions& opts) {
    if (opts.jobs <= 0) return parallel::availableCPUs();
    return static_cast<int>(std::min<std::int64_t>(opts.jobs, 64));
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

    Result<SourcePtr> opened = actions.openSource(args[0]);
    if (opened.failed()) return opened.error().wrap("source: ");
    SourcePtr src = std::move(opened).value();
    if (!src) return Error("source: cannot open " + quoteText(args[0]));
    CloseOnExit closer{*src};
    return loop(*src, &filter.value());
}

}  // namespace

Error run(const RunOptions& opts, const std::vector<std::string>& args, const Actions& actions,
          std::string_view rootHelp, std::string& out) {
    return withSource(opts, args, actions, rootHelp, out, [&](Source& src, const Filter* filter) {
        if (opts.tui) return actions.runTUI(src, filter);
        PrintOptions print;
        print.Include = opts.include;
        print.Count = opts.count;
        print.Mode = timestampModeFor(opts);
        print.Verbosity = static_cast<int>(
            std::clamp<std::int64_t>(opts.verbosity, 0, std::numeric_limits<int>::max()));
        print.Jobs = jobsFor(opts);
        if (opts.hexdump) return actions.runHexdump(src, filter, print);
        return actions.runJSON(src, filter, print);
    });
}

Error runStatsCommand(const RunOptions& opts, const std::vector<std::string>& args,
                      const Actions& actions, std::string_view statsHelp, std::string& out) {
    return withSource(opts, args, actions, statsHelp, out, [&](Source& src, const Filter* filter) {
        return actions.runStats(src, filter, opts.count, opts.json, timestampModeFor(opts),
                                jobsFor(opts));
    });
}

}  // namespace kelvo
