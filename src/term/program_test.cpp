/*
 * Tests the terminal UI loop end to end: PipeRun runs the real Program with terminal handling off,
 * reading keys from a pipe and drawing into a temporary file, while ScriptedModel records every
 * message, key and View call. Each test sets onInit and onUpdate to return the commands it needs
 * (quit, tick) and then checks what reached Update, in what order, and what was written. The
 * posting tests call Program::post from other threads against a small postCapacity, to check that
 * a full box holds producers back and that the end of a run releases them. The last test drives
 * HeadlessDriver instead, which fires timers only when the test asks.
 */
#include "term/program.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <variant>

#include "testing/headless.hpp"

namespace kelvo::term {
namespace {

using namespace std::chrono_literals;

// Carries a sequence number, so the order in which posted messages reach Update can be checked.
struct CountMsg {
    int value = 0;
};
// The timer payload; several models quit when it arrives.
struct TickMsg {};
using TestMsg = std::variant<KeyMsg, PasteMsg, WindowSizeMsg, CountMsg, TickMsg>;
using TestCmd = Cmd<TestMsg>;

// A model whose answers the tests set; it keeps every event it gets.
class ScriptedModel : public Model<TestMsg> {
public:
    // By default both hooks return an empty command, so the model neither arms timers nor quits on
    // its own.
    std::function<TestCmd()> onInit = [] { return TestCmd{}; };
    std::function<TestCmd(const TestMsg&)> onUpdate = [](const TestMsg&) { return TestCmd{}; };
    // Holds every message in arrival order, including WindowSizeMsg; keys holds only key names and
    // pastes prefixed with "paste:".
    std::vector<TestMsg> seen;
    std::vector<std::string> keys;
    // Counts View calls, which lets a test check that frames are throttled rather than drawn per
    // event.
    int views = 0;
    // View returns a view into this member, so the text stays valid until the next model call, as
    // the Model contract requires.
    std::string screen;

    TestCmd Init() override { return onInit(); }
    // The message is recorded before onUpdate runs, and the hook receives seen.back(), a reference
    // that stays valid for the call.
    TestCmd Update(TestMsg msg) override {
        if (const auto* key = std::get_if<KeyMsg>(&msg)) keys.push_back(key->key);
        if (const auto* paste = std::get_if<PasteMsg>(&msg)) keys.push_back("paste:" + paste->text);
        seen.push_back(msg);
        return onUpdate(seen.back());
    }
    std::string_view View() override {
        ++views;
        // The first line counts the keys so far; for example, after "x" and a paste of "p" it
        // reads "keys:2".
        screen = "keys:" + std::to_string(keys.size()) + "\nsecond line";
        return screen;
    }
};

// Runs the real loop on a pipe for input and a temporary file for output.
class PipeRun {
public:
    // With terminal off, Program leaves terminal settings alone and reports the fixed 40x10 size
    // in its first WindowSizeMsg.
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
        // closeInput may already have closed the write end and set it to -1.
        if (input_[1] >= 0) ::close(input_[1]);
        std::fclose(output_);
    }
    void type(std::string_view bytes) {
        const ssize_t n = ::write(input_[1], bytes.data(), bytes.size());
        ASSERT_EQ(n, static_cast<ssize_t>(bytes.size()));
    }
    // Closing the write end makes the read side see end of input, so no more keys can arrive.
    void closeInput() {
        ::close(input_[1]);
        input_[1] = -1;
    }
    // Everything the loop wrote went through the descriptor, so the stream is rewound and read
    // from the start.
    std::string output() {
        std::string out;
        std::rewind(output_);
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, output_)) > 0) out.append(buf, n);
        return out;
    }
    // Each call builds a new Program around the same options.
    Error run(ScriptedModel& model) { return Program<TestMsg>(model, options).run(); }

    ProgramOptions options;

private:
    int input_[2] = {-1, -1};
    std::FILE* output_ = nullptr;
};

TestCmd quitOnQ(const TestMsg& msg) {
    const auto* key = std::get_if<KeyMsg>(&msg);
    return key && key->key == "q" ? TestCmd::quit() : TestCmd{};
}

// Turning terminal back on over a pipe makes open fail before the loop starts, so Init never runs,
// nothing is written and no message is seen.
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
    // The expected keys show how these bytes decode: "a", "b", the arrow sequence as "up", and the
    // bracketed text as one paste "x q", whose q does not quit; the bare "q" quits, so "z" is
    // never delivered.
    pipes.type("ab\x1b[A\x1b[200~x q\x1b[201~qz");
    EXPECT_TRUE(pipes.run(model).ok());

    ASSERT_FALSE(model.seen.empty());
    // The size message is queued before Init's command runs, so it comes first.
    const auto* size = std::get_if<WindowSizeMsg>(&model.seen.front());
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

// A lone ESC is held for escapeTimeout in case the rest of a sequence follows, and is then
// delivered as "esc".
TEST(Program, LoneEscapeArrivesAfterTheTimeout) {
    PipeRun pipes;
    ScriptedModel model;
    model.onUpdate = [](const TestMsg& msg) {
        const auto* key = std::get_if<KeyMsg>(&msg);
        return key && key->key == "esc" ? TestCmd::quit() : TestCmd{};
    };
    pipes.type("\x1b");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(pipes.run(model).ok());
    EXPECT_GE(std::chrono::steady_clock::now() - start, pipes.options.escapeTimeout);
    EXPECT_EQ(model.keys, (std::vector<std::string>{"esc"}));
}

TEST(Program, PostedMessagesArriveInOrderAndViewIsThrottled) {
    constexpr int kPosts = 20000;
    PipeRun pipes;
    // The input is closed, so only posted messages drive this run.
    pipes.closeInput();
    pipes.options.postCapacity = 64;
    ScriptedModel model;
    std::vector<int> got;
    model.onUpdate = [&](const TestMsg& msg) -> TestCmd {
        const auto* count = std::get_if<CountMsg>(&msg);
        if (!count) return {};
        got.push_back(count->value);
        // The quit comes with the last value, 19999, so every post has already been handed over
        // and every post call returns true.
        return count->value + 1 == kPosts ? TestCmd::quit() : TestCmd{};
    };
    Program<TestMsg> program(model, pipes.options);
    std::thread producer([&] {
        for (int i = 0; i < kPosts; ++i) ASSERT_TRUE(program.post(CountMsg{i}));
    });
    EXPECT_TRUE(program.run().ok());
    producer.join();
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kPosts));
    for (int i = 0; i < kPosts; ++i) ASSERT_EQ(got[i], i);
    // View runs once per drawn frame, so it must stay far below one call per event, here under
    // 2000.
    EXPECT_LT(model.views, kPosts / 10) << "View must run per frame, not per event";
}

// Two posts made before run fill a box of two; the third blocks until the loop takes the box and
// wakes waiting posters, and after the quit on 3 a fourth post fails.
TEST(Program, PostWaitsForRoomAndFailsOnceTheRunHasEnded) {
    PipeRun pipes;
    pipes.options.postCapacity = 2;
    ScriptedModel model;
    model.onUpdate = [](const TestMsg& msg) {
        const auto* count = std::get_if<CountMsg>(&msg);
        return count && count->value == 3 ? TestCmd::quit() : TestCmd{};
    };
    Program<TestMsg> program(model, pipes.options);
    // Posts before the run wait in the box; the third waits for room.
    EXPECT_TRUE(program.post(CountMsg{1}));
    EXPECT_TRUE(program.post(CountMsg{2}));
    std::atomic<int> third{-1};
    std::thread poster([&] { third = program.post(CountMsg{3}) ? 1 : 0; });
    // This gives the poster time to block on the full box.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(third.load(), -1) << "a full box must hold the poster back";

    std::thread runner([&] { EXPECT_TRUE(program.run().ok()); });
    poster.join();
    EXPECT_EQ(third.load(), 1);
    runner.join();
    std::vector<int> counts;
    for (const TestMsg& m : model.seen)
        if (const auto* c = std::get_if<CountMsg>(&m)) counts.push_back(c->value);
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3}));
    // The run has ended and posts are closed, so this post is dropped.
    EXPECT_FALSE(program.post(CountMsg{4}));

    // A poster waiting for room when the run ends is let go.
    PipeRun again;
    // With room for one message, the flood keeps a poster waiting most of the time; the tick quits
    // after about 30ms, and closing the posts must release it so that post returns false.
    again.options.postCapacity = 1;
    ScriptedModel quitAtOnce;
    quitAtOnce.onInit = [] { return TestCmd::tick(30ms, [](WallTime) { return TickMsg{}; }); };
    quitAtOnce.onUpdate = [](const TestMsg& msg) {
        return std::holds_alternative<TickMsg>(msg) ? TestCmd::quit() : TestCmd{};
    };
    Program<TestMsg> ending(quitAtOnce, again.options);
    std::thread flood([&] {
        while (ending.post(KeyMsg{"x"})) {
        }
    });
    EXPECT_TRUE(ending.run().ok());
    flood.join();  // hangs if the waiting post is not released
}

TEST(Program, TimerFiresAfterItsDelay) {
    PipeRun pipes;
    pipes.closeInput();
    ScriptedModel model;
    WallTime firedAt{};
    // Taken before the run, so the wall time handed to the timer must be at least 30ms later.
    const WallTime armedAt = std::chrono::system_clock::now();
    model.onInit = [&] {
        return TestCmd::tick(30ms, [&](WallTime t) {
            firedAt = t;
            return TickMsg{};
        });
    };
    model.onUpdate = [&](const TestMsg& msg) -> TestCmd {
        return std::holds_alternative<TickMsg>(msg) ? TestCmd::quit() : TestCmd{};
    };
    EXPECT_TRUE(pipes.run(model).ok());
    EXPECT_GE(firedAt - armedAt, 30ms);
}

// The exception thrown from Update escapes the loop and run turns it into an error prefixed with
// "terminal UI: ".
TEST(Program, ExceptionsBecomeErrors) {
    PipeRun pipes;
    ScriptedModel model;
    model.onUpdate = [](const TestMsg& msg) -> TestCmd {
        if (std::holds_alternative<KeyMsg>(msg)) throw std::runtime_error("model broke");
        return {};
    };
    pipes.type("k");
    const Error err = pipes.run(model);
    ASSERT_TRUE(err.failed());
    EXPECT_EQ(err.message(), "terminal UI: model broke");
}

TEST(HeadlessDriver, FiresTimersWhenTheTestSays) {
    ScriptedModel model;
    auto tick = [] { return TestCmd::tick(1s, [](WallTime) { return TickMsg{}; }); };
    model.onInit = tick;
    model.onUpdate = [&](const TestMsg& msg) -> TestCmd {
        if (std::holds_alternative<TickMsg>(msg)) return tick();
        return quitOnQ(msg);
    };
    HeadlessDriver<TestMsg> driver(model);
    driver.init();
    // Init arms one timer of one second without delivering anything to Update.
    EXPECT_EQ(driver.pendingTimers(), 1u);
    EXPECT_EQ(driver.nextTimerDelay(), 1s);
    EXPECT_TRUE(model.seen.empty());

    EXPECT_TRUE(driver.fireTimer());
    ASSERT_EQ(model.seen.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<TickMsg>(model.seen[0]));
    // Each tick arms the timer again, so one timer stays pending.
    EXPECT_EQ(driver.pendingTimers(), 1u);  // armed again by Update

    driver.resize(100, 30);
    driver.key("x");
    driver.paste("p");
    // The resize reaches seen but not keys, so only "x" and "paste:p" count.
    EXPECT_EQ(driver.view(), "keys:2\nsecond line");
    driver.key("q");
    EXPECT_TRUE(driver.quit());
    driver.key("y");
    // "y" comes after the quit and is not delivered.
    EXPECT_EQ(model.keys, (std::vector<std::string>{"x", "paste:p", "q"}));
}

}  // namespace
}  // namespace kelvo::term
