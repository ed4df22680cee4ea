// Event loop throughput: a producer thread posts events as fast as the loop
// takes them (the live view's reader does the same with packets), through the
// bounded post of capacity 512. Runs the real loop on a pipe with output to
// /dev/null. Usage: term_loop_bench [events]
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <variant>

#include "term/program.hpp"

namespace {

using namespace kelvo::term;

struct ItemMsg {
    long value = 0;
};
using BenchMsg = std::variant<KeyMsg, PasteMsg, WindowSizeMsg, ItemMsg>;

class DrainModel : public Model<BenchMsg> {
public:
    explicit DrainModel(long total) : total_(total) {}
    Cmd Init() override { return {}; }
    Cmd Update(BenchMsg msg) override {
        if (!std::holds_alternative<ItemMsg>(msg)) return {};
        return ++received_ == total_ ? Cmd::quit() : Cmd{};
    }
    std::string_view View() override {
        ++views_;
        screen_ = fmt::format("received {}", received_);
        return screen_;
    }
    long views() const { return views_; }

private:
    long total_;
    long received_ = 0;
    long views_ = 0;
    std::string screen_;
};

}  // namespace

int main(int argc, char** argv) {
    const long total = argc > 1 ? std::atol(argv[1]) : 1000000;
    int input[2];
    if (::pipe(input) != 0) return 1;
    ProgramOptions options;
    options.inputFd = input[0];
    options.outputFd = ::open("/dev/null", O_WRONLY);
    options.terminal = false;
    DrainModel model(total);
    Program<BenchMsg> program(model, options);
    const auto start = std::chrono::steady_clock::now();
    std::thread producer([&program, total] {
        for (long i = 0; i < total; ++i) {
            if (!program.post(ItemMsg{i})) return;
        }
    });
    const kelvo::Error err = program.run();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double seconds = elapsed.count();
    producer.join();
    if (err.failed()) {
        fmt::print(stderr, "term_loop_bench: {}\n", err.message());
        return 1;
    }
    fmt::print("{} events in {:.3f} s: {:.0f} events/s, {} frames drawn\n", total, seconds,
               total / seconds, model.views());
    return 0;
}
