/*
 * Passes each frame the filter keeps from the shared painter to the PNG writer, under its staged
 * path; Finish then waits for the writer.
 */
#include "PngFrames.h"

#include <utility>

namespace host::outputs {

PngFrames::PngFrames(Pictures& pictures, FrameFilter keep, std::filesystem::path folder,
                     StageFile stage, unsigned threads)
    : pictures_(pictures), keep_(std::move(keep)), folder_(std::move(folder)),
      stage_(std::move(stage)), writer_(threads) {}

void PngFrames::Consume(const FrameRecord& frame) {
    if (keep_(frame.frame)) {
        const std::filesystem::path file = folder_ / FrameFileName(frame.frame);
        // The shared image is painted over for the next frame, so this relies on Write being done
        // with it on return.
        writer_.Write(pictures_.Of(frame), stage_(file), file.string());
    }
}

void PngFrames::Finish() {
    writer_.Finish();
}

} // namespace host::outputs
