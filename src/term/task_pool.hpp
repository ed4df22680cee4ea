// Worker threads for the event loop's commands. Threads are kept and reused,
// so a command costs a queue push, not a thread start; a new thread is made
// only when every worker is busy (commands may block for long).
#pragma once

#include <functional>
#include <memory>

namespace kelvo::term {

class TaskPool {
public:
    explicit TaskPool(int maxThreads = 256);
    // Idle workers end; a worker still inside a job ends when the job returns.
    // Jobs not started yet are dropped. Nothing is waited for.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void submit(std::function<void()> job);

    struct State;  // shared with the workers, which may outlive the pool

private:
    std::shared_ptr<State> state_;
};

}  // namespace kelvo::term
