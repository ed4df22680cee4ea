#include "cli/run.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>

#include <fmt/format.h>

#include "output/timestamp.hpp"
#include "packet/text_format.hpp"
#include "source/parallel.hpp"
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
        const Result<std::uint64_t> size = parseSize(*opts.recordMax);
        if (size.failed()) {
            return Error(fmt::format("invalid argument {} for \"--record-max\" flag: {}",
                                     quoteText(*opts.recordMax), size.error().message()));
        }
        rec.maxSize = size.value();
    }
    if (opts.record) rec.path = *opts.record;
    return {};
}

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

// Parses the filter, creates the recording (if asked), opens the source,
// runs `loop` on them (recording what passes the filter) and closes the
// source however the loop ends. With no positional argument appends `help`.
template <typename Loop>
Error withSource(const RunOptions& opts, const std::vector<std::string>& args,
                 const Actions& actions, std::string_view help, std::string& out, Loop loop) {
    if (args.empty()) {
        out += help;
        return {};
    }
    RecorderOptions recOpts;
    if (Error err = checkRecordFlags(opts, recOpts); err.failed()) return err;
    const Result<Filter> filter = parseFilter(opts.filter);
    if (filter.failed()) return filter.error().wrap("invalid filter: ");

    // The recording file is made before the source is opened, so an existing
    // one stops the run before anything is read.
    std::unique_ptr<Recorder> recorder;
    if (opts.record) {
        Result<std::unique_ptr<Recorder>> created = Recorder::create(recOpts);
        if (created.failed()) return created.error();
        recorder = std::move(created).value();
    }

    // Notices (the serial rate found) go to standard error, but not while the
    // live view owns the terminal. Declared before the source, which uses it.
    std::atomic<bool> viewOwnsTerminal{false};
    SourceOptions srcOpts;
    srcOpts.reconnect = opts.reconnect;
    srcOpts.notice = [&viewOwnsTerminal](std::string_view text) {
        if (!viewOwnsTerminal.load()) fmt::print(stderr, "kelvo: {}\n", text);
    };
    Result<SourcePtr> opened = actions.openSource(args[0], srcOpts);
    if (opened.failed() || !opened.value()) {
        if (recorder) recorder->discard();
        if (opened.failed()) return opened.error().wrap("source: ");
        return Error("source: cannot open " + quoteText(args[0]));
    }
    SourcePtr src = std::move(opened).value();
    CloseOnExit closer{*src};
    // -q over a regular file: read (and record) with several threads.
    if (opts.quiet && jobsFor(opts) > 1) {
        if (std::optional<FileAccess> file = src->fileAccess()) {
            parallel::Options popts;
            popts.jobs = jobsFor(opts);
            return quietFile(recorder.get(), *file, &filter.value(), opts.count, popts);
        }
    }
    if (!recorder) return loop(*src, &filter.value(), viewOwnsTerminal);
    return recordWhile(*recorder, *src, &filter.value(), opts.tui,
                       [&](Source& s) { return loop(s, &filter.value(), viewOwnsTerminal); });
}

}  // namespace

Error run(const RunOptions& opts, const std::vector<std::string>& args, const Actions& actions,
          std::string_view rootHelp, std::string& out) {
    return withSource(opts, args, actions, rootHelp, out,
                      [&](Source& src, const Filter* filter, std::atomic<bool>& viewOwnsTerminal) {
        if (opts.quiet) return runQuiet(src, filter, opts.count);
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
        print.Jobs = jobsFor(opts);
        if (opts.hexdump) return actions.runHexdump(src, filter, print);
        return actions.runJSON(src, filter, print);
    });
}

Error runStatsCommand(const RunOptions& opts, const std::vector<std::string>& args,
                      const Actions& actions, std::string_view statsHelp, std::string& out) {
    return withSource(opts, args, actions, statsHelp, out,
                      [&](Source& src, const Filter* filter, std::atomic<bool>&) {
        return actions.runStats(src, filter, opts.count, opts.json, timestampModeFor(opts),
                                jobsFor(opts));
    });
}

}  // namespace kelvo
