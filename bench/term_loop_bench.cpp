// Event loop throughput: a model that, like the live view's packet wait, asks
// for one task per event and gets one event per task, with a producer thread
// filling a bounded queue the tasks wait on. Runs the real loop on a pipe with
// output to /dev/null. Usage: term_loop_bench [events]
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <fmt/format.h>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "term/program.hpp"

namespace {

using namespace kelvo::term;

struct ItemMsg final : Msg {
    explicit ItemMsg(long v) : value(v) {}
    long value;
};

// A bounded queue of capacity 512 like the live view's packet queue.
struct Queue {
    std::mutex mu;
    std::condition_variable notEmpty, notFull;
    std::deque<long> items;
    void push(long v) {
        std::unique_lock lock(mu);
        notFull.wait(lock, [&] { return items.size() < 512; });
        items.push_back(v);
        notEmpty.notify_one();
    }
    long pop() {
        std::unique_lock lock(mu);
        notEmpty.wait(lock, [&] { return !items.empty(); });
        const long v = items.front();
        items.pop_front();
        notFull.notify_one();
        return v;
    }
};

class DrainModel : public Model {
public:
    DrainModel(std::shared_ptr<Queue> queue, long total)
        : queue_(std::move(queue)), total_(total) {}
    Cmd Init() override { return next(); }
    Cmd Update(const MsgPtr& msg) override {
        if (!msgAs<ItemMsg>(msg)) return {};
        return ++received_ == total_ ? quit() : next();
    }
    std::string View() override {
        ++views_;
        return fmt::format("received {}", received_);
    }
    long views() const { return views_; }

private:
    Cmd next() {
        return task([q = queue_] { return makeMsg<ItemMsg>(q->pop()); });
    }
    std::shared_ptr<Queue> queue_;
    long total_;
    long received_ = 0;
    long views_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const long total = argc > 1 ? std::atol(argv[1]) : 200000;
    auto queue = std::make_shared<Queue>();
    std::thread producer([queue, total] {
        for (long i = 0; i < total; ++i) queue->push(i);
    });
    int input[2];
    if (::pipe(input) != 0) return 1;
    ProgramOptions options;
    options.inputFd = input[0];
    options.outputFd = ::open("/dev/null", O_WRONLY);
    options.terminal = false;
    DrainModel model(queue, total);
    const auto start = std::chrono::steady_clock::now();
    const kelvo::Error err = Program(model, options).run();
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
