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

#include "filter/filter.hpp"
#include "packet/error.hpp"
#include "source/source.hpp"

namespace kelvo {

struct Actions {
    std::function<SourcePtr(std::string_view arg, Error& err)> openSource;
    std::function<Error(Source& src, const Filter* filter, bool include, std::int64_t count,
                        int mode)>
        runJSON;
    std::function<Error(Source& src, const Filter* filter, std::int64_t count, bool include,
                        int mode, int verbosity)>
        runHexdump;
    std::function<Error(Source& src, const Filter* filter)> runTUI;
    std::function<Error(const std::vector<std::string>& args)> runDocs;
};

// The root command's flags.
struct RunOptions {
    std::string filter;
    std::int64_t count = 0;  // 0 or less: no limit
    bool include = false;
    bool hexdump = false;
    bool tui = false;
    bool utc = false;
    bool unixSeconds = false;
    std::int64_t verbosity = 0;
    bool quiet = false;                    // -q: no output loop, only reading (and recording)
    std::optional<std::string> record;     // --record FILE
    std::optional<std::string> recordMax;  // --record-max SIZE
};

// Unix seconds wins over UTC; neither means local time.
int displayModeFor(const RunOptions& opts);

// With no positional argument appends `rootHelp` to `out` and succeeds.
// Errors: a flag combination that makes no sense, "invalid filter: ..."
// (before any source is opened), "record: ..." (before the source is opened),
// "source: ...", or the output loop's error unchanged.
Error run(const RunOptions& opts, const std::vector<std::string>& args, const Actions& actions,
          std::string_view rootHelp, std::string& out);

}  // namespace kelvo
