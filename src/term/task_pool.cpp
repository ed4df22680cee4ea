#include "term/task_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kelvo::term {

struct TaskPool::State {
    std::mutex mu;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    int idle = 0;
    int threads = 0;
    int maxThreads = 0;
    bool stopping = false;
};

namespace {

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
        lock.unlock();
        job();
        job = nullptr;  // release what the job holds before waiting again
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
        state_->wake.notify_all();
    }
}

void TaskPool::submit(std::function<void()> job) {
    std::unique_lock lock(state_->mu);
    if (state_->stopping) return;
    state_->jobs.push_back(std::move(job));
    const bool needThread = static_cast<int>(state_->jobs.size()) > state_->idle &&
                            state_->threads < state_->maxThreads;
    if (needThread) {
        ++state_->threads;
        std::thread(workerLoop, state_).detach();
    } else {
        state_->wake.notify_one();
    }
}

}  // namespace kelvo::term
