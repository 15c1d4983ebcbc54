#pragma once

// F9: records the game view, every frame the loop plays, to an MP4 file named by the time it
// started, in the recordings folder. The file appears under its name once complete.

#include "host/outputs/FrameOutput.h"
#include "host/outputs/Pictures.h"
#include "host/outputs/VideoWriter.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace host::live {

class Recorder : public outputs::FrameOutput {
public:
    Recorder(outputs::Pictures& pictures, std::filesystem::path folder, Vector2 size, double fps)
        : pictures_(pictures), folder_(std::move(folder)), size_(size), fps_(fps) {}

    void Consume(const outputs::FrameRecord& frame) override {
        if (writer_) {
            writer_->Add(pictures_.Of(frame));
        }
    }
    void Finish() override;

    // Starts or stops a recording; returns what the console says of it. Throws when the file
    // cannot be made or written.
    std::string Toggle();
    bool Recording() const { return writer_.has_value(); }
    std::int64_t Frames() const { return writer_ ? writer_->Frames() : 0; }

private:
    std::filesystem::path Stop();

    outputs::Pictures& pictures_;
    std::filesystem::path folder_;
    Vector2 size_;
    double fps_;
    std::optional<outputs::VideoWriter> writer_;
    std::filesystem::path file_, partial_;
};

} // namespace host::live
