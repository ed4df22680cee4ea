#include "term/task_pool.hpp"

#include "term/spin_wait.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <atomic>
#include <chrono>
#include <thread>

namespace kelvo::term {

struct TaskPool::State {
    std::mutex mu;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    int idle = 0;
    std::atomic<int> queued{0};    // jobs waiting, readable without the lock
    std::atomic<int> spinning{0};  // workers that just finished and look for more
    int threads = 0;
    int maxThreads = 0;
    bool stopping = false;
};

namespace {

// A worker that just finished looks for the next job a little while before it
// sleeps: at high event rates the next command usually comes within
// microseconds, and a sleep and wake-up would cost far more.
void spinForJob(TaskPool::State& state) {
    state.spinning.fetch_add(1);
    spinUntil([&] { return state.queued.load(std::memory_order_acquire) > 0; },
              std::chrono::microseconds(50));
    state.spinning.fetch_sub(1);
}

// Workers are detached and hold the state, so a job that never returns
// (a wait on a source that stays silent) cannot hold up the end of the run.
void workerLoop(std::shared_ptr<TaskPool::State> state) {
    std::unique_lock lock(state->mu);
    while (true) {
        ++state->idle;
        state->wake.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
        --state->idle;
        if (state->stopping) break;
        std::function<void()> job = std::move(state->jobs.front());
        state->jobs.pop_front();
        state->queued.fetch_sub(1);
        lock.unlock();
        job();
        job = nullptr;  // release what the job holds before waiting again
        spinForJob(*state);
        lock.lock();
    }
    --state->threads;
}

}  // namespace

TaskPool::TaskPool(int maxThreads) : state_(std::make_shared<State>()) {
    state_->maxThreads = maxThreads < 1 ? 1 : maxThreads;
}

TaskPool::~TaskPool() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(state_->mu);
        state_->stopping = true;
        dropped.swap(state_->jobs);
        state_->queued.store(0);
        state_->wake.notify_all();
    }
}

void TaskPool::submit(std::function<void()> job) {
    std::unique_lock lock(state_->mu);
    if (state_->stopping) return;
    state_->jobs.push_back(std::move(job));
    state_->queued.fetch_add(1);
    const int ready = state_->idle + state_->spinning.load();
    const bool needThread = static_cast<int>(state_->jobs.size()) > ready &&
                            state_->threads < state_->maxThreads;
    if (needThread) {
        ++state_->threads;
        std::thread(workerLoop, state_).detach();
    } else {
        state_->wake.notify_one();
    }
}

}  // namespace kelvo::term
