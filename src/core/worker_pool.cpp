#include "core/worker_pool.hpp"

#include <thread>

namespace pocavel {

WorkerPool::WorkerPool(std::size_t max_threads) : max_threads_(max_threads < 1 ? 1 : max_threads) {}

void WorkerPool::submit(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(task));
    // Every queued task should find a thread of its own, so long tasks never wait behind each other
    // until the cap is reached.
    if (queue_.size() > idle_ && threads_ < max_threads_) {
        ++threads_;
        // Detached: pools live for the whole process, and exit must not wait for a long scan.
        std::thread([this] { worker_loop(); }).detach();
    }
    ready_.notify_one();
}

void WorkerPool::worker_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        ready_.wait(lock, [this] { return !queue_.empty(); });
        --idle_;
        auto task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
}

}  // namespace pocavel
