#include "PngFrames.h"

#include <utility>

namespace host::outputs {

PngFrames::PngFrames(Pictures& pictures, FrameFilter keep, std::filesystem::path folder,
                     StageFile stage)
    : pictures_(pictures), keep_(std::move(keep)), folder_(std::move(folder)),
      stage_(std::move(stage)) {}

void PngFrames::Consume(const FrameRecord& frame) {
    if (keep_(frame.frame)) {
        pictures_.Of(frame).WritePng(stage_(folder_ / FrameFileName(frame.frame)));
    }
}

} // namespace host::outputs
