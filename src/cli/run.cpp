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

TimestampMode timestampModeFor(const RunOptions& opts) {
    if (opts.unixSeconds) return TimestampMode::Unix;
    if (opts.utc) return TimestampMode::UTC;
    return TimestampMode::Local;
}

Error run(const RunOptions& opts, const std::vector<std::string>& args, const Actions& actions,
          std::string_view rootHelp, std::string& out) {
    if (args.empty()) {
        out += rootHelp;
        return {};
    }
    const Result<Filter> filter = parseFilter(opts.filter);
    if (filter.failed()) return filter.error().wrap("invalid filter: ");

    Result<SourcePtr> opened = actions.openSource(args[0]);
    if (opened.failed()) return opened.error().wrap("source: ");
    SourcePtr src = std::move(opened).value();
    if (!src) return Error("source: cannot open " + quoteText(args[0]));
    CloseOnExit closer{*src};

    if (opts.tui) return actions.runTUI(*src, &filter.value());
    PrintOptions print;
    print.Include = opts.include;
    print.Count = opts.count;
    print.Mode = timestampModeFor(opts);
    print.Verbosity = static_cast<int>(
        std::clamp<std::int64_t>(opts.verbosity, 0, std::numeric_limits<int>::max()));
    if (opts.hexdump) return actions.runHexdump(*src, &filter.value(), print);
    return actions.runJSON(*src, &filter.value(), print);
}

}  // namespace kelvo
