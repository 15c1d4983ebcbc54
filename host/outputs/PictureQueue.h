#pragma once

// Hands copies of painted pictures to a thread of its own, which does with each what its output
// asks (paints it into the contact sheet, encodes it into the video) while the frame loop plays
// and paints the next frames. The copies wait in a queue of two: when it is full the loop waits,
// so memory stays the same for a replay of any length. The pictures are taken in the order
// pushed, one at a time.
//
// The thread never takes the stop signals (SIGINT, SIGTERM, SIGHUP, SIGPIPE): it leaves them to
// the thread that made the queue, whose handler removes the staged files.

#include "host/render/Image.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace host::outputs {

class PictureQueue {
public:
    // What a picture came with: its place among those pushed, and its frame.
    struct Tag {
        std::size_t index = 0;
        std::int64_t frame = 0;
    };
    using Work = std::function<void(const render::Image& picture, Tag tag)>;

    explicit PictureQueue(Work work);
    // Waits for the picture in hand; those still queued are dropped.
    ~PictureQueue();
    PictureQueue(const PictureQueue&) = delete;
    PictureQueue& operator=(const PictureQueue&) = delete;

    // Queues a copy of `picture`; waits while the queue is full. Throws what the work threw for
    // an earlier picture, if it has failed by now; after a failure no picture is worked on.
    void Push(const render::Image& picture, Tag tag);
    // Waits until every queued picture is done; throws the work's failure.
    void Drain();

private:
    struct Job {
        render::Image picture;
        Tag tag;
    };

    void Run();
    void ThrowFailure(); // with mutex_ held

    Work work_;
    std::mutex mutex_;
    std::condition_variable jobReady_; // a job was queued, or the thread stops
    std::condition_variable jobDone_;  // a job finished
    std::deque<Job> queue_;
    std::vector<render::Image> spare_; // copies to reuse
    bool working_ = false;             // the thread has a job in hand
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

} // namespace host::outputs
