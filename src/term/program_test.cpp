#include "term/program.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "testing/headless.hpp"

namespace kelvo::term {
namespace {

using namespace std::chrono_literals;

struct CountMsg final : Msg {
    explicit CountMsg(int v) : value(v) {}
    int value;
};
struct TickMsg final : Msg {};

// A model whose answers the tests set; it keeps every event it gets.
class ScriptedModel : public Model {
public:
    std::function<Cmd()> onInit = [] { return Cmd{}; };
    std::function<Cmd(const MsgPtr&)> onUpdate = [](const MsgPtr&) { return Cmd{}; };
    std::vector<MsgPtr> seen;
    std::vector<std::string> keys;
    int views = 0;

    Cmd Init() override { return onInit(); }
    Cmd Update(const MsgPtr& msg) override {
        seen.push_back(msg);
        if (const auto* key = msgAs<KeyMsg>(msg)) keys.push_back(key->key);
        if (const auto* paste = msgAs<PasteMsg>(msg)) keys.push_back("paste:" + paste->text);
        return onUpdate(msg);
    }
    std::string View() override {
        ++views;
        return "keys:" + std::to_string(keys.size()) + "\nsecond line";
    }
};

// Runs the real loop on a pipe for input and a temporary file for output.
class PipeRun {
public:
    PipeRun() {
        EXPECT_EQ(::pipe(input_), 0);
        output_ = std::tmpfile();
        options.inputFd = input_[0];
        options.outputFd = fileno(output_);
        options.terminal = false;
        options.columns = 40;
        options.rows = 10;
    }
    ~PipeRun() {
        ::close(input_[0]);
        if (input_[1] >= 0) ::close(input_[1]);
        std::fclose(output_);
    }
    void type(std::string_view bytes) {
        const ssize_t n = ::write(input_[1], bytes.data(), bytes.size());
        ASSERT_EQ(n, static_cast<ssize_t>(bytes.size()));
    }
    void closeInput() {
        ::close(input_[1]);
        input_[1] = -1;
    }
    std::string output() {
        std::string out;
        std::rewind(output_);
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, output_)) > 0) out.append(buf, n);
        return out;
    }
    Error run(Model& model) { return Program(model, options).run(); }

    ProgramOptions options;

private:
    int input_[2] = {-1, -1};
    std::FILE* output_ = nullptr;
};

Cmd quitOnQ(const MsgPtr& msg) {
    const auto* key = msgAs<KeyMsg>(msg);
    return key && key->key == "q" ? quit() : Cmd{};
}

TEST(Program, FailsAtOnceWithoutATerminal) {
    PipeRun pipes;
    pipes.options.terminal = true;
    ScriptedModel model;
    const Error err = pipes.run(model);
    ASSERT_TRUE(err.failed());
    EXPECT_EQ(err.message(), "standard input/output is not a terminal");
    EXPECT_EQ(pipes.output(), "");
    EXPECT_TRUE(model.seen.empty());
}

TEST(Program, DeliversSizeThenKeysInOrderAndQuits) {
    PipeRun pipes;
    ScriptedModel model;
    model.onUpdate = quitOnQ;
    pipes.type("ab\x1b[A\x1b[200~x q\x1b[201~qz");
    EXPECT_TRUE(pipes.run(model).ok());

    ASSERT_FALSE(model.seen.empty());
    const auto* size = msgAs<WindowSizeMsg>(model.seen.front());
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->columns, 40);
    EXPECT_EQ(size->rows, 10);
    // Nothing after the quit reaches Update.
    EXPECT_EQ(model.keys, (std::vector<std::string>{"a", "b", "up", "paste:x q", "q"}));
    const std::string out = pipes.output();
    EXPECT_NE(out.find("second line"), std::string::npos);
    // The plain-descriptor mode touches no terminal modes.
    EXPECT_EQ(out.find("\x1b[?1049h"), std::string::npos);
}

TEST(Program, LoneEscapeArrivesAfterTheTimeout) {
    PipeRun pipes;
    ScriptedModel model;
    model.onUpdate = [](const MsgPtr& msg) {
        const auto* key = msgAs<KeyMsg>(msg);
        return key && key->key == "esc" ? quit() : Cmd{};
    };
    pipes.type("\x1b");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(pipes.run(model).ok());
    EXPECT_GE(std::chrono::steady_clock::now() - start, pipes.options.escapeTimeout);
    EXPECT_EQ(model.keys, (std::vector<std::string>{"esc"}));
}

TEST(Program, ChainedTasksArriveInOrderAndViewIsThrottled) {
    constexpr int kTasks = 20000;
    PipeRun pipes;
    pipes.closeInput();
    ScriptedModel model;
    std::vector<int> got;
    auto next = [](int v) { return task([v] { return makeMsg<CountMsg>(v); }); };
    model.onInit = [&] { return next(0); };
    model.onUpdate = [&](const MsgPtr& msg) -> Cmd {
        const auto* count = msgAs<CountMsg>(msg);
        if (!count) return {};
        got.push_back(count->value);
        return count->value + 1 == kTasks ? quit() : next(count->value + 1);
    };
    EXPECT_TRUE(pipes.run(model).ok());
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i) ASSERT_EQ(got[i], i);
    EXPECT_LT(model.views, kTasks / 10) << "View must run per frame, not per event";
}

TEST(Program, BatchRunsSideBySideAndTimerFiresAfterItsDelay) {
    PipeRun pipes;
    pipes.closeInput();
    ScriptedModel model;
    std::atomic<int> started{0};
    // Two tasks that each wait for the other: they only finish if run at once.
    auto rendezvous = [&started](int v) {
        return task([&started, v] {
            ++started;
            const auto until = std::chrono::steady_clock::now() + 5s;
            while (started.load() < 2 && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(1ms);
            }
            return makeMsg<CountMsg>(started.load() == 2 ? v : -1);
        });
    };
    WallTime firedAt{};
    const WallTime armedAt = std::chrono::system_clock::now();
    int counts = 0;
    model.onInit = [&] {
        return batch(rendezvous(1), rendezvous(2), tick(30ms, [&](WallTime t) {
                         firedAt = t;
                         return makeMsg<TickMsg>();
                     }));
    };
    model.onUpdate = [&](const MsgPtr& msg) -> Cmd {
        if (const auto* c = msgAs<CountMsg>(msg)) {
            EXPECT_GT(c->value, 0);
            ++counts;
        }
        if (msgAs<TickMsg>(msg)) return quit();
        return {};
    };
    EXPECT_TRUE(pipes.run(model).ok());
    EXPECT_EQ(counts, 2);
    EXPECT_GE(firedAt - armedAt, 30ms);
}

TEST(Program, ExceptionsBecomeErrors) {
    {
        PipeRun pipes;
        ScriptedModel model;
        model.onUpdate = [](const MsgPtr& msg) -> Cmd {
            if (msgAs<KeyMsg>(msg)) throw std::runtime_error("model broke");
            return {};
        };
        pipes.type("k");
        const Error err = pipes.run(model);
        ASSERT_TRUE(err.failed());
        EXPECT_EQ(err.message(), "terminal UI: model broke");
    }
    {
        PipeRun pipes;
        pipes.closeInput();
        ScriptedModel model;
        model.onInit = [] {
            return task([]() -> MsgPtr { throw std::runtime_error("task broke"); });
        };
        const Error err = pipes.run(model);
        ASSERT_TRUE(err.failed());
        EXPECT_EQ(err.message(), "command failed: task broke");
    }
}

TEST(Program, TaskMayEndTheRunWithTheQuitEvent) {
    PipeRun pipes;
    ScriptedModel model;
    model.onInit = [] { return task([] { return quitMsg(); }); };
    EXPECT_TRUE(pipes.run(model).ok());
}

TEST(HeadlessDriver, RunsCommandsWhenTheTestSays) {
    ScriptedModel model;
    model.onInit = [] {
        return batch(task([] { return makeMsg<CountMsg>(7); }),
                     tick(1s, [](WallTime) { return makeMsg<TickMsg>(); }));
    };
    model.onUpdate = [](const MsgPtr& msg) -> Cmd {
        if (msgAs<TickMsg>(msg)) return tick(1s, [](WallTime) { return makeMsg<TickMsg>(); });
        return quitOnQ(msg);
    };
    HeadlessDriver driver(model);
    driver.init();
    EXPECT_EQ(driver.pendingTasks(), 1u);
    EXPECT_EQ(driver.pendingTimers(), 1u);
    EXPECT_EQ(driver.nextTimerDelay(), 1s);
    EXPECT_TRUE(model.seen.empty());

    EXPECT_TRUE(driver.runTask());
    ASSERT_EQ(model.seen.size(), 1u);
    EXPECT_EQ(msgAs<CountMsg>(model.seen[0])->value, 7);
    EXPECT_FALSE(driver.runTask());

    EXPECT_TRUE(driver.fireTimer());
    EXPECT_EQ(driver.pendingTimers(), 1u);  // armed again by Update

    driver.resize(100, 30);
    driver.key("x");
    driver.paste("p");
    EXPECT_EQ(driver.view(), "keys:2\nsecond line");
    driver.key("q");
    EXPECT_TRUE(driver.quit());
    driver.key("y");
    EXPECT_EQ(model.keys, (std::vector<std::string>{"x", "paste:p", "q"}));
}

}  // namespace
}  // namespace kelvo::term
