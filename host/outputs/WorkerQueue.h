#pragma once

// Jobs handed to one or more threads of their own, so that the frame loop plays and paints the
// next frames while they are worked on. The queue holds a fixed number of jobs: when it is full
// the caller waits, so memory stays the same for a replay of any length. Each job gets its place
// in the order pushed; a failure is reported as that of the earliest job that failed, and once
// one has failed no later job is worked on. Finished jobs are kept as spares, so that their
// buffers are filled again rather than allocated anew.
//
// The threads never take the stop signals (SIGINT, SIGTERM, SIGHUP, SIGPIPE): they leave them to
// the thread that made the queue, whose handler removes the staged files.

#include "host/render/StopSignalsBlocked.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace host::outputs {

template <typename Job> class WorkerQueue {
public:
    using Work = std::function<void(const Job& job)>;

    // `workers` threads (at least one) take the jobs; at most `capacity` wait or are in hand.
    WorkerQueue(unsigned workers, std::size_t capacity, Work work)
        : work_(std::move(work)), capacity_(capacity) {
        // The program blocks its stop signals before any thread exists (app/StopSignals.h), so
        // these threads inherit them blocked; blocking them here too keeps that true for a
        // program that does not, such as a test or a benchmark.
        const render::StopSignalsBlocked blocked;
        try {
            for (unsigned i = 0; i < workers; ++i) {
                threads_.emplace_back([this] { Run(); });
            }
        } catch (...) {
            Stop();
            throw;
        }
    }
    // Waits for the jobs in hand; those still queued are dropped.
    ~WorkerQueue() { Stop(); }
    WorkerQueue(const WorkerQueue&) = delete;
    WorkerQueue& operator=(const WorkerQueue&) = delete;

    // Waits for room in the queue, then hands over the first spare job `fits` accepts, if any,
    // to be filled and pushed. Throws the earliest failure, if a job has failed by now.
    template <typename Fits> std::optional<Job> Room(Fits fits) {
        std::unique_lock lock(mutex_);
        jobDone_.wait(lock, [this] { return failure_ || queue_.size() + running_ < capacity_; });
        ThrowFailure();
        for (auto at = spare_.begin(); at != spare_.end(); ++at) {
            if (fits(*at)) {
                std::optional<Job> spare(std::move(*at));
                spare_.erase(at);
                return spare;
            }
        }
        return std::nullopt;
    }
    // Queues `job`. Only one thread pushes, after Room: the room it waited for is still there.
    void Push(Job job) {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back({next_++, std::move(job)});
        }
        jobReady_.notify_one();
    }
    // Waits until every queued job is done; throws the earliest failure.
    void Finish() {
        std::unique_lock lock(mutex_);
        jobDone_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
        ThrowFailure();
    }

private:
    struct Entry {
        std::uint64_t order = 0;
        Job job;
    };

    void ThrowFailure() { // with mutex_ held
        if (failure_) {
            std::rethrow_exception(failure_);
        }
    }

    void Stop() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        jobReady_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
        threads_.clear();
    }

    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            jobReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                return;
            }
            Entry entry = std::move(queue_.front());
            queue_.pop_front();
            ++running_;
            // Once a job has failed the run is over: the rest are not worked on.
            const bool work = !failure_;
            lock.unlock();
            std::exception_ptr failed;
            if (work) {
                try {
                    work_(entry.job);
                } catch (...) {
                    failed = std::current_exception();
                }
            }
            lock.lock();
            --running_;
            if (failed && (!failure_ || entry.order < failedOrder_)) {
                failure_ = failed;
                failedOrder_ = entry.order;
            }
            spare_.push_back(std::move(entry.job));
            jobDone_.notify_all();
        }
    }

    Work work_;
    std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable jobReady_; // a job was queued, or the queue stops
    std::condition_variable jobDone_;  // a job finished: room in the queue, or one less pending
    std::deque<Entry> queue_;          // oldest first
    std::vector<Job> spare_;
    std::size_t running_ = 0; // jobs taken by a thread and not yet done
    std::uint64_t next_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_; // that of the earliest job (in the order pushed) that failed
    std::uint64_t failedOrder_ = 0;
    std::vector<std::thread> threads_;
};

} // namespace host::outputs
