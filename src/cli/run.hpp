// The root command's action: parse the filter, open the source, run exactly
// one output loop and close the source. The loops come in through Actions so
// this module does not depend on their implementations.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "filter/filter.hpp"
#include "output/print_options.hpp"
#include "source/source.hpp"

namespace kelvo {

struct Actions {
    std::function<Result<SourcePtr>(std::string_view arg, const SourceOptions& opts)> openSource;
    std::function<Error(Source& src, const Filter* filter, const PrintOptions& opts)> runJSON;
    std::function<Error(Source& src, const Filter* filter, const PrintOptions& opts)> runHexdump;
    std::function<Error(Source& src, const Filter* filter)> runTUI;
    std::function<Error(Source& src, const Filter* filter, std::int64_t count, bool json,
                        TimestampMode mode, int jobs)>
        runStats;
    std::function<Error(const std::vector<std::string>& args)> runDocs;
};

// The flags of the root command (and of stats, which has some of them).
struct RunOptions {
    std::string filter;
    std::int64_t count = 0;  // 0 or less: no limit
    bool include = false;
    bool hexdump = false;
    bool tui = false;
    bool utc = false;
    bool unixSeconds = false;
    bool reconnect = false;
    std::int64_t verbosity = 0;
    bool json = false;  // stats only
    bool quiet = false;                    // -q: no output loop, only reading (and recording)
    std::optional<std::string> record;     // --record FILE
    std::optional<std::string> recordMax;  // --record-max SIZE
    std::int64_t jobs = 0;  // threads reading a regular file; 0 or less: one per available CPU
};

// The -j value in force: as given (at most 64), or one per available CPU.
int jobsFor(const RunOptions& opts);

// Unix seconds wins over UTC; neither means local time.
TimestampMode timestampModeFor(const RunOptions& opts);

// With no positional argument appends `rootHelp` to `out` and succeeds.
// Errors: a flag combination that makes no sense, "invalid filter: ..."
// (before any source is opened), "record: ..." (before the source is opened),
// "source: ...", or the output loop's error unchanged.
Error run(const RunOptions& opts, const std::vector<std::string>& args, const Actions& actions,
          std::string_view rootHelp, std::string& out);

// The stats command's action: the same steps as run, with the statistics loop.
Error runStatsCommand(const RunOptions& opts, const std::vector<std::string>& args,
                      const Actions& actions, std::string_view statsHelp, std::string& out);

}  // namespace kelvo
