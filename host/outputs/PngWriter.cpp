/*
 * Writes pictures as PNG files, either at once in Write or, when there are threads, by copying
 * each into a job that a worker encodes. Both ways make the same WritePngFile call, and Finish has
 * work to do only when there is a queue.
 */
#include "PngWriter.h"

#include "host/render/PngFile.h"

#include <algorithm>
#include <cstddef>
#include <thread>
#include <utility>

namespace host::outputs {

unsigned PngWriter::DefaultThreads() {
    // The standard lets hardware_concurrency return 0 when the count is unknown, which here would
    // turn the threads off.
    return std::max(1u, std::thread::hardware_concurrency());
}

PngWriter::PngWriter(unsigned threads) {
    if (threads > 0) {
        queue_.emplace(threads, std::size_t{threads} * 2, &PngWriter::Encode);
    }
}

PngWriter::~PngWriter() = default;

void PngWriter::Write(const render::Image& picture, std::filesystem::path file, std::string name) {
    const unsigned char* data = picture.Data();
    const int stride = picture.Stride();
    const std::int32_t width = picture.Width(), height = picture.Height();
    if (!queue_) {
        render::WritePngFile({data, stride, width, height}, file, name,
                             render::PngTarget::Existing);
        return;
    }
    // Any spare's pixel buffer will do: it is filled anew.
    Job job = queue_->Room([](const Job&) { return true; }).value_or(Job{});
    // Copies whole strides, padding included, so that the job's stride fits its own buffer. The
    // caller may repaint the picture once Write returns.
    job.pixels.assign(data, data + static_cast<std::ptrdiff_t>(stride) * height);
    job.stride = stride;
    job.width = width;
    job.height = height;
    job.file = std::move(file);
    job.name = std::move(name);
    queue_->Push(std::move(job));
}

void PngWriter::Finish() {
    if (queue_) {
        queue_->Finish();
    }
}

void PngWriter::Encode(const Job& job) {
    render::WritePngFile({job.pixels.data(), job.stride, job.width, job.height}, job.file, job.name,
                         render::PngTarget::Existing);
}

} // namespace host::outputs
