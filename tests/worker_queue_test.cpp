// Jobs handed to one or to several threads: every job is worked on once and Finish waits for
// them all; the failure reported is that of the earliest job that failed, whichever thread
// failed first, and once known it stops the caller from queueing more.

#include "host/outputs/WorkerQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using host::outputs::WorkerQueue;

struct Shape {
    const char* name;
    unsigned workers;
    std::size_t capacity;
};

const Shape kShapes[] = {
    {"one worker", 1, 2},
    {"four workers", 4, 8},
};

struct Job {
    std::size_t index = 0;
};

TEST(WorkerQueue, EveryJobIsWorkedOnOnceAndFinishWaitsForAll) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        constexpr std::size_t kJobs = 40;
        std::mutex mutex;
        std::vector<int> worked(kJobs, 0);
        std::vector<std::size_t> order;
        WorkerQueue<Job> queue(shape.workers, shape.capacity, [&](const Job& job) {
            const std::lock_guard lock(mutex);
            ++worked[job.index];
            order.push_back(job.index);
        });
        for (std::size_t i = 0; i < kJobs; ++i) {
            Job job = queue.Room([](const Job&) { return true; }).value_or(Job{});
            job.index = i;
            queue.Push(job);
        }
        queue.Finish();
        const std::lock_guard lock(mutex);
        EXPECT_EQ(worked, std::vector<int>(kJobs, 1));
        if (shape.workers == 1) {
            std::vector<std::size_t> pushed(kJobs);
            for (std::size_t i = 0; i < kJobs; ++i) {
                pushed[i] = i;
            }
            EXPECT_EQ(order, pushed) << "one worker takes the jobs in the order pushed";
        }
    }
}

TEST(WorkerQueue, TheEarliestFailureIsThrownAndStopsFurtherPushes) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        std::mutex mutex;
        std::condition_variable laterFailed;
        bool later = false;
        WorkerQueue<Job> queue(shape.workers, shape.capacity, [&](const Job& job) {
            if (job.index == 3) {
                if (shape.workers > 1) {
                    // Let job 4 fail first, if it is in hand already (one worker never is).
                    std::unique_lock lock(mutex);
                    laterFailed.wait_for(lock, std::chrono::seconds(2), [&] { return later; });
                }
                throw std::runtime_error("job 3");
            }
            if (job.index == 4) {
                {
                    const std::lock_guard lock(mutex);
                    later = true;
                }
                laterFailed.notify_all();
                throw std::runtime_error("job 4");
            }
        });
        const auto push = [&queue](std::size_t index) {
            Job job = queue.Room([](const Job&) { return true; }).value_or(Job{});
            job.index = index;
            queue.Push(job);
        };
        const auto thrown = [](auto&& call) -> std::string {
            try {
                call();
            } catch (const std::runtime_error& error) {
                return error.what();
            }
            return "nothing thrown";
        };
        // The failure may already stop a push (one worker fails job 3 before job 4 fits).
        EXPECT_EQ(thrown([&] {
                      for (std::size_t i = 0; i < 5; ++i) {
                          push(i);
                      }
                      queue.Finish();
                  }),
                  "job 3");
        EXPECT_EQ(thrown([&] { push(5); }), "job 3");
    }
}

} // namespace
