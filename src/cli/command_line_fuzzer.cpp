// Fuzzes the command line: any words (split at NUL bytes) are parsed against
// kelvo's command tree and run with stand-in actions. Whatever is typed, the
// run either fails with an error that is safe to print on a terminal (valid
// UTF-8, the user's text escaped) or succeeds, with help text that is too,
// and the actions get only options within their ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "source/text_check.hpp"

namespace {

using namespace kelvo;

void need(bool ok) {
    if (!ok) std::abort();
}

class EmptySource : public Source {
public:
    Result<PacketPtr> Next() override { return Error("EOF"); }
    Error Close() override { return {}; }
};

void checkPrint(const PrintOptions& opts) {
    need(opts.Verbosity >= 0 && static_cast<int>(opts.Mode) <= 2);
}

const Actions& standIns() {
    static const Actions actions = [] {
        Actions a;
        a.openSource = [](std::string_view arg, const SourceOptions&) -> Result<SourcePtr> {
            if (arg.empty()) return Error("no such file or directory");
            return SourcePtr(std::make_unique<EmptySource>());
        };
        a.runJSON = [](Source&, const Filter* f, const PrintOptions& opts) {
            need(f != nullptr);
            checkPrint(opts);
            return Error();
        };
        a.runHexdump = a.runJSON;
        a.runTUI = [](Source&, const Filter* f) {
            need(f != nullptr);
            return Error();
        };
        a.runStats = [](Source&, const Filter* f, std::int64_t, bool, TimestampMode mode, int) {
            need(f != nullptr && static_cast<int>(mode) <= 2);
            return Error();
        };
        a.runDocs = [](const std::vector<std::string>&) { return Error(); };
        return a;
    }();
    return actions;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(std::move(word));
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (size > 0) args.push_back(std::move(word));

    // --record makes a file: parse only, never run it.
    const Result<Invocation> parsed = parseCommandLine(kelvoCommands(), args);
    if (!parsed.failed() && parsed.value().flagGiven("record")) {
        need(!parsed.value().path.empty());
        return 0;
    }

    static std::string out;
    out.clear();
    const Error err = executeCommandLine(args, standIns(), out);
    if (err.failed()) {
        need(!err.message().empty());
        fuzzing::checkTerminalText(err.message(), "\n");
        // A command line the parser refused fails whole.
        if (parsed.failed()) need(err.message() == parsed.error().message());
    } else {
        need(!parsed.failed());
    }
    fuzzing::checkColouredText(out, "\n\t");
    return 0;
}
