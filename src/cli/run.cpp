#include "cli/run.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "output/timestamp.hpp"
#include "packet/text_format.hpp"
#include "record/recording.hpp"

namespace kelvo {
namespace {

// Closes the source however the loop ends; the result of closing does not
// change the run's outcome.
struct CloseOnExit {
    Source& src;
    ~CloseOnExit() { src.Close(); }
};

// Flags that only make sense together, checked before anything is opened.
Error checkRecordFlags(const RunOptions& opts, RecorderOptions& rec) {
    if (opts.quiet && opts.tui) return Error("--quiet and --tui cannot be used together");
    if (opts.recordMax && !opts.record) return Error("--record-max needs --record FILE");
    if (opts.recordMax) {
        if (Error err = parseSize(*opts.recordMax, rec.maxSize)) {
            return Error(fmt::format("invalid argument {} for \"--record-max\" flag: {}",
                                     quoteText(*opts.recordMax), err.message()));
        }
    }
    if (opts.record) rec.path = *opts.record;
    return {};
}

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
    RecorderOptions recOpts;
    if (Error err = checkRecordFlags(opts, recOpts)) return err;
    Filter filter;
    if (Error err = parseFilter(opts.filter, filter)) return err.wrap("invalid filter: ");

    // The recording file is made before the source is opened, so an existing
    // one stops the run before anything is read.
    std::unique_ptr<Recorder> recorder;
    if (opts.record) {
        Error err;
        recorder = Recorder::create(recOpts, err);
        if (!recorder) return err;
    }

    Error openErr;
    SourcePtr src = actions.openSource(args[0], openErr);
    if (openErr || !src) {
        if (src) src->Close();
        if (recorder) recorder->discard();
        if (openErr) return openErr.wrap("source: ");
        return Error("source: cannot open " + quoteText(args[0]));
    }
    CloseOnExit closer{*src};

    auto loop = [&](Source& s) -> Error {
        if (opts.quiet) return runQuiet(s, &filter, opts.count);
        if (opts.tui) return actions.runTUI(s, &filter);
        int mode = displayModeFor(opts);
        if (opts.hexdump) {
            auto verbosity = static_cast<int>(std::clamp<std::int64_t>(
                opts.verbosity, 0, std::numeric_limits<int>::max()));
            return actions.runHexdump(s, &filter, opts.count, opts.include, mode, verbosity);
        }
        return actions.runJSON(s, &filter, opts.include, opts.count, mode);
    };
    if (recorder) return recordWhile(*recorder, *src, &filter, opts.tui, loop);
    return loop(*src);
}

}  // namespace kelvo
