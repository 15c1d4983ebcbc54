#pragma once

// Hands copies of painted pictures to a thread of its own, which does with each what its output
// asks (paints it into the contact sheet, encodes it into the video) while the frame loop plays
// and paints the next frames. The copies wait in a queue of two: when it is full the loop waits,
// so memory stays the same for a replay of any length. The pictures are taken in the order
// pushed, one at a time.
//
// The thread never takes the stop signals (SIGINT, SIGTERM, SIGHUP, SIGPIPE): it leaves them to
// the thread that made the queue, whose handler removes the staged files.

#include "WorkerQueue.h"
#include "host/render/Image.h"

#include <cstddef>
#include <cstdint>
#include <functional>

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

    WorkerQueue<Job> queue_;
};

} // namespace host::outputs
