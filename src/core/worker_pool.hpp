#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace pocavel {

// A pool that starts threads on demand up to `max_threads` and keeps idle ones for the next task.
// Tasks beyond the cap wait in order; none is ever dropped.
class WorkerPool {
public:
    explicit WorkerPool(std::size_t max_threads);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(std::function<void()> task);

private:
    void worker_loop();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::size_t max_threads_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
};

}  // namespace pocavel
