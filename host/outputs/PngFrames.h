#pragma once

// Writes the frames an output keeps (the scenario's snapshots) as DIR/frame-NNNNN.png, encoded
// on threads of their own while the next frames are painted.

#include "ContactSheet.h"
#include "FrameOutput.h"
#include "Pictures.h"
#include "PngWriter.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace host::outputs {

class PngFrames : public FrameOutput {
public:
    PngFrames(Pictures& pictures, FrameFilter keep, std::filesystem::path folder, StageFile stage,
              unsigned threads = PngWriter::DefaultThreads());
    void Consume(const FrameRecord& frame) override;
    // Waits for the pictures still being written; throws the first that failed.
    void Finish() override;

private:
    Pictures& pictures_;
    FrameFilter keep_;
    std::filesystem::path folder_;
    StageFile stage_;
    PngWriter writer_;
};

} // namespace host::outputs
