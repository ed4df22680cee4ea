// dialect_load_bench: time to load message definitions with --dialect's
// loader (read, parse, place on the wire, merge with the compiled catalogue).
// Prints each run and the median.
//
//   dialect_load_bench [FILE.xml] [--runs N]
//   FILE defaults to ../shared/mavlink/ardupilotmega.xml (from the project root)
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "dialect/dialect.hpp"

int main(int argc, char** argv) {
    std::string path = "../shared/mavlink/ardupilotmega.xml";
    int runs = 20;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else path = a;
    }
    std::vector<double> ms;
    std::size_t messages = 0;
    for (int r = 0; r < runs; ++r) {
        auto start = std::chrono::steady_clock::now();
        auto loaded = kelvo::dialect::loadDialects({path});
        auto end = std::chrono::steady_clock::now();
        if (loaded.failed()) {
            fmt::print(stderr, "kelvo: {}\n", loaded.error().message());
            return 1;
        }
        messages = loaded.value()->catalogue().messages.size();
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    fmt::print("{}: {} messages\n", path, messages);
    fmt::print("runs (ms): {:.2f}\n", fmt::join(ms, " "));
    fmt::print("median: {:.2f} ms\n", sorted[sorted.size() / 2]);
    return 0;
}
