#pragma once

// Writes pictures as PNG files on threads of their own, so that the frames after a picture are
// painted while it is compressed. A copy of each picture waits in a queue of a few frames: when
// the queue is full the painter waits, so memory stays the same for a replay of any length.
// The files are byte for byte those one thread writes (render::WritePngFile).
//
// The threads never take the stop signals (SIGINT, SIGTERM, SIGHUP, SIGPIPE): they leave them
// to the thread that made the writer, whose handler removes the staged files. A thread only
// ever writes into a file that is already there, so a staging file the handler removed is never
// made again.

#include "WorkerQueue.h"
#include "host/render/Image.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host::outputs {

class PngWriter {
public:
    // `threads` 0: each picture is written by Write itself, before it returns.
    explicit PngWriter(unsigned threads = DefaultThreads());
    // Waits for the picture being written now; the pictures still queued are dropped.
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // Queues a copy of `picture` to be written into `file`, which must exist (a staged file);
    // `name` is the file's name in messages. Waits while the queue is full. Throws the
    // RenderError of the first picture that could not be written, if one has failed by now.
    void Write(const render::Image& picture, std::filesystem::path file, std::string name);
    // Waits until every queued picture is written; throws the first failure.
    void Finish();

    // One thread a core.
    static unsigned DefaultThreads();

private:
    struct Job {
        std::vector<unsigned char> pixels;
        int stride = 0;
        std::int32_t width = 0, height = 0;
        std::filesystem::path file;
        std::string name;
    };

    static void Encode(const Job& job);

    std::optional<WorkerQueue<Job>> queue_; // none: Write writes
};

} // namespace host::outputs
