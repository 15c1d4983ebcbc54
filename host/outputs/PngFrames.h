#pragma once

// Writes the frames an output keeps (the scenario's snapshots) as DIR/frame-NNNNN.png.

#include "ContactSheet.h"
#include "FrameOutput.h"
#include "Pictures.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace host::outputs {

class PngFrames : public FrameOutput {
public:
    PngFrames(Pictures& pictures, FrameFilter keep, std::filesystem::path folder, StageFile stage);
    void Consume(const FrameRecord& frame) override;

private:
    Pictures& pictures_;
    FrameFilter keep_;
    std::filesystem::path folder_;
    StageFile stage_;
};

} // namespace host::outputs
