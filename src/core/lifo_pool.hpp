#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pocavel {

// A fixed number of threads taking the newest task first, so work that posts its own pieces (a
// walk of a folder tree) goes depth first and keeps few pieces waiting. Destroying the pool lets
// the running tasks end, drops the waiting ones and joins the threads.
class LifoPool {
public:
    explicit LifoPool(std::size_t threads);
    ~LifoPool();
    LifoPool(const LifoPool&) = delete;
    LifoPool& operator=(const LifoPool&) = delete;

    void post(std::function<void()> task);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace pocavel
