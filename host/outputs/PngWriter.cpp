#include "PngWriter.h"

#include "host/render/PngFile.h"
#include "host/render/StopSignals.h"

#include <algorithm>
#include <utility>

namespace host::outputs {

unsigned PngWriter::DefaultThreads() {
    return std::max(1u, std::thread::hardware_concurrency());
}

PngWriter::PngWriter(unsigned threads) : capacity_(std::size_t{threads} * 2) {
    // The program blocks its stop signals before any thread exists (app/StopSignals.h), so these
    // threads inherit them blocked; blocking them here too keeps that true for a program that
    // does not, such as a test or a benchmark.
    const render::StopSignalsBlocked blocked;
    try {
        for (unsigned i = 0; i < threads; ++i) {
            threads_.emplace_back([this] { Work(); });
        }
    } catch (...) {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        jobReady_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
        throw;
    }
}

PngWriter::~PngWriter() {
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

void PngWriter::Write(const render::Image& picture, std::filesystem::path file, std::string name) {
    const unsigned char* data = picture.Data();
    const int stride = picture.Stride();
    const std::int32_t width = picture.Width(), height = picture.Height();
    if (threads_.empty()) {
        render::WritePngFile({data, stride, width, height}, file, name,
                             render::PngTarget::Existing);
        return;
    }
    std::unique_lock lock(mutex_);
    jobDone_.wait(lock, [this] { return failure_ || queue_.size() + running_ < capacity_; });
    ThrowFailure();
    Job job;
    if (!spare_.empty()) {
        job.pixels = std::move(spare_.back());
        spare_.pop_back();
    }
    lock.unlock();
    // Only this thread queues jobs, so the room waited for is still there after the copy.
    job.pixels.assign(data, data + static_cast<std::ptrdiff_t>(stride) * height);
    job.stride = stride;
    job.width = width;
    job.height = height;
    job.file = std::move(file);
    job.name = std::move(name);
    lock.lock();
    job.order = next_++;
    queue_.push_back(std::move(job));
    lock.unlock();
    jobReady_.notify_one();
}

void PngWriter::Finish() {
    std::unique_lock lock(mutex_);
    jobDone_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
    ThrowFailure();
}

void PngWriter::ThrowFailure() {
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

void PngWriter::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        jobReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) {
            return;
        }
        Job job = std::move(queue_.front());
        queue_.erase(queue_.begin());
        ++running_;
        // Once a picture has failed the run is over: the rest are not written.
        const bool write = !failure_;
        lock.unlock();
        std::exception_ptr failed;
        if (write) {
            try {
                Encode(job);
            } catch (...) {
                failed = std::current_exception();
            }
        }
        lock.lock();
        --running_;
        if (failed && (!failure_ || job.order < failedOrder_)) {
            failure_ = failed;
            failedOrder_ = job.order;
        }
        spare_.push_back(std::move(job.pixels));
        jobDone_.notify_all();
    }
}

void PngWriter::Encode(const Job& job) {
    render::WritePngFile({job.pixels.data(), job.stride, job.width, job.height}, job.file, job.name,
                         render::PngTarget::Existing);
}

} // namespace host::outputs
