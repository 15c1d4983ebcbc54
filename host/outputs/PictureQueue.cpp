#include "PictureQueue.h"

#include "host/render/StopSignals.h"

#include <cstring>
#include <utility>

namespace host::outputs {

namespace {

constexpr std::size_t kCapacity = 2;

} // namespace

PictureQueue::PictureQueue(Work work) : work_(std::move(work)) {
    const render::StopSignalsBlocked blocked;
    thread_ = std::thread([this] { Run(); });
}

PictureQueue::~PictureQueue() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    jobReady_.notify_all();
    thread_.join();
}

void PictureQueue::Push(const render::Image& picture, Tag tag) {
    std::unique_lock lock(mutex_);
    jobDone_.wait(lock,
                  [this] { return failure_ || queue_.size() + (working_ ? 1 : 0) < kCapacity; });
    ThrowFailure();
    std::optional<render::Image> copy;
    for (auto at = spare_.begin(); at != spare_.end(); ++at) {
        if (at->Width() == picture.Width() && at->Height() == picture.Height()) {
            copy.emplace(std::move(*at));
            spare_.erase(at);
            break;
        }
    }
    lock.unlock();
    // Only this thread queues jobs, so the room waited for is still there after the copy.
    if (!copy) {
        copy.emplace(picture.Width(), picture.Height());
    }
    const unsigned char* from = picture.Data();
    cairo_surface_flush(copy->Surface());
    unsigned char* to = cairo_image_surface_get_data(copy->Surface());
    const auto row = static_cast<std::size_t>(picture.Width()) * 4;
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        std::memcpy(to + static_cast<std::ptrdiff_t>(y) * copy->Stride(),
                    from + static_cast<std::ptrdiff_t>(y) * picture.Stride(), row);
    }
    cairo_surface_mark_dirty(copy->Surface());
    Job job{std::move(*copy), tag};
    lock.lock();
    queue_.push_back(std::move(job));
    lock.unlock();
    jobReady_.notify_one();
}

void PictureQueue::Drain() {
    std::unique_lock lock(mutex_);
    jobDone_.wait(lock, [this] { return queue_.empty() && !working_; });
    ThrowFailure();
}

void PictureQueue::ThrowFailure() {
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

void PictureQueue::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        jobReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) {
            return;
        }
        Job job = std::move(queue_.front());
        queue_.pop_front();
        working_ = true;
        const bool work = !failure_;
        lock.unlock();
        std::exception_ptr failed;
        if (work) {
            try {
                work_(job.picture, job.tag);
            } catch (...) {
                failed = std::current_exception();
            }
        }
        lock.lock();
        working_ = false;
        if (failed && !failure_) {
            failure_ = failed;
        }
        spare_.push_back(std::move(job.picture));
        jobDone_.notify_all();
    }
}

} // namespace host::outputs
