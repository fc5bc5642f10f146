// SPDX-License-Identifier: GPL-3.0-or-later
// The three-stage pipeline of qfhost render: reading, the plug-in and writing
// overlap on three threads, while every call into the plug-in stays on the
// calling thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "Progress.h"

namespace quillfen::cli {

// A helper thread that runs one job at a time for the pipeline below.
class Worker {
public:
    Worker();
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void start(std::function<void()> job);
    // Waits for the job started last; returns what it threw, if anything.
    std::exception_ptr wait();

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::function<void()> job_;
    std::exception_ptr failure_;
    bool quit_ = false;
    std::thread thread_;
};

// Runs `batches` batches through three stages: while `work` runs batch b on
// this thread (the plug-in's calls stay on one thread), `read` prepares batch
// b + 1 and `write` finishes batch b - 1 on two helper threads. Each stage
// keeps its own state, and batches change hands only between steps, so the
// stages need three input and two output buffers in turn. Both helpers
// finish before an error of any stage is passed on. `stepDone(step)` runs on
// this thread after each step (steps 0 .. batches + 1).
template <typename Read, typename Work, typename Write, typename StepDone>
void pipelineSteps(int64_t batches, Read read, Work work, Write write, StepDone stepDone) {
    Worker reader, writer;
    for (int64_t step = 0; step <= batches + 1; ++step) {
        const bool reading = step < batches, writing = step >= 2;
        if (reading) reader.start([&read, step] { read(step); });
        if (writing) writer.start([&write, step] { write(step - 2); });
        std::exception_ptr failure;
        try {
            if (step >= 1 && step - 1 < batches) work(step - 1);
        } catch (...) {
            failure = std::current_exception();
        }
        if (reading) {
            std::exception_ptr f = reader.wait();
            if (!failure) failure = f;
        }
        if (writing) {
            std::exception_ptr f = writer.wait();
            if (!failure) failure = f;
        }
        if (failure) std::rethrow_exception(failure);
        stepDone(step);
    }
}

// The same with a progress bar counting the steps.
template <typename Read, typename Work, typename Write>
void pipeline(int64_t batches, Read read, Work work, Write write, Progress& progress) {
    pipelineSteps(batches, read, work, write, [&progress](int64_t step) { progress.update(step); });
    progress.finish();
}

}  // namespace quillfen::cli
