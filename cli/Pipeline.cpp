// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pipeline.h"

namespace quillfen::cli {

// thread_ is the last member declared, so the mutex, condition variables and flags exist before
// loop() can touch them.
Worker::Worker() : thread_([this] { loop(); }) {}

Worker::~Worker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// Needs the previous job to have been waited for: loop() calls job_ unlocked and empties it
// afterwards, which would drop a newer one.
void Worker::start(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = std::move(job);
        failure_ = nullptr;
    }
    wake_.notify_all();
}

std::exception_ptr Worker::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return !job_; });
    return failure_;
}

void Worker::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || job_; });
        // Tests job_ rather than quit_, so a job still pending at destruction runs before the
        // thread ends.
        if (!job_) return;
        lock.unlock();
        std::exception_ptr failure;
        try {
            job_();
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        failure_ = failure;
        job_ = nullptr;
        done_.notify_all();
    }
}

}  // namespace quillfen::cli
