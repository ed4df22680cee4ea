// decode_bench: decode-only throughput of the file source. Opens the file,
// reads packets until end of input and throws them away; prints each run's
// rate, the median, and the process's peak resident set size.
//
//   decode_bench PATH [--runs N]
#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "source/source.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        fmt::print(stderr, "usage: decode_bench PATH [--runs N]\n");
        return 2;
    }
    std::string path = argv[1];
    int runs = 5;
    if (argc >= 4 && std::string(argv[2]) == "--runs") runs = std::max(1, std::atoi(argv[3]));

    std::vector<double> rates;
    long packets = 0;
    for (int r = 0; r < runs; ++r) {
        auto start = std::chrono::steady_clock::now();
        kelvo::Result<kelvo::SourcePtr> opened = kelvo::openFile(path);
        if (opened.failed()) {
            fmt::print(stderr, "decode_bench: {}\n", opened.error().message());
            return 1;
        }
        kelvo::SourcePtr src = std::move(opened).value();
        long n = 0;
        kelvo::Result<kelvo::PacketPtr> next = src->Next();
        for (; next.ok(); next = src->Next()) ++n;
        src->Close();
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!kelvo::isEOF(next.error())) {
            fmt::print(stderr, "decode_bench: {}\n", next.error().message());
            return 1;
        }
        packets = n;
        rates.push_back(n / secs);
        fmt::print("run {}: {} packets in {:.3f} s: {:.0f} packets/s\n", r + 1, n, secs, n / secs);
    }
    std::sort(rates.begin(), rates.end());
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    fmt::print("packets {} median {:.0f} packets/s peak_rss {} KB\n", packets, rates[rates.size() / 2],
               ru.ru_maxrss);
    return 0;
}
