/*
 * Copies each pushed picture into a job and hands it to a queue with one worker, which calls the
 * work given at construction. Push refills a spare job when the queue offers one of the same size
 * and allocates an image otherwise; Drain finishes the queue.
 */
#include "PictureQueue.h"

#include <cstring>
#include <optional>
#include <utility>

namespace host::outputs {

namespace {

constexpr std::size_t kCapacity = 2;

} // namespace

PictureQueue::PictureQueue(Work work)
    : queue_(1, kCapacity,
             [work = std::move(work)](const Job& job) { work(job.picture, job.tag); }) {}

PictureQueue::~PictureQueue() = default;

void PictureQueue::Push(const render::Image& picture, Tag tag) {
    std::optional<Job> job = queue_.Room([&picture](const Job& spare) {
        return spare.picture.Width() == picture.Width() &&
               spare.picture.Height() == picture.Height();
    });
    if (!job) {
        job.emplace(Job{render::Image(picture.Width(), picture.Height()), tag});
    }
    render::Image& copy = job->picture;
    const unsigned char* from = picture.Data();
    // Cairo wants a flush before its pixels are written directly and a mark-dirty afterwards, or
    // it may go on using what it held before.
    cairo_surface_flush(copy.Surface());
    unsigned char* to = cairo_image_surface_get_data(copy.Surface());
    const auto row = static_cast<std::size_t>(picture.Width()) * 4;
    // Row by row, because the two strides may differ; the padding is not copied.
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        std::memcpy(to + static_cast<std::ptrdiff_t>(y) * copy.Stride(),
                    from + static_cast<std::ptrdiff_t>(y) * picture.Stride(), row);
    }
    cairo_surface_mark_dirty(copy.Surface());
    job->tag = tag;
    queue_.Push(std::move(*job));
}

void PictureQueue::Drain() {
    queue_.Finish();
}

} // namespace host::outputs
