#pragma once

// F9: records the game view, every frame the loop plays, to an MP4 file named by the time it
// started, in the recordings folder. Each recording is staged as a run's outputs are (a new file
// of its own, hidden beside its name) and appears under its name once complete; the name is one
// no file in the folder and no earlier recording of the session has. A recording that cannot be
// written (a full disk) stops alone, its file removed, and the session goes on. A recording open
// when the session ends, however it ends, is finished as a playable file. A recording stopped
// before its first frame writes no file.

#include "host/outputs/FrameOutput.h"
#include "host/outputs/Pictures.h"
#include "host/outputs/StagedFiles.h"
#include "host/outputs/VideoWriter.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace host::live {

class Recorder : public outputs::FrameOutput {
public:
    // `files` makes the staging of one recording.
    Recorder(outputs::Pictures& pictures, std::filesystem::path folder, Vector2 size, double fps,
             outputs::NewStagedFiles files)
        : pictures_(pictures), folder_(std::move(folder)), size_(size), fps_(fps),
          newFiles_(std::move(files)) {}
    // Finishes a recording still open (the session ended by a fault).
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void Consume(const outputs::FrameRecord& frame) override;
    void Finish() override;

    // Starts or stops a recording; returns what the console says of it. Throws when the file
    // cannot be made or written.
    std::string Toggle();
    bool Recording() const { return writer_.has_value(); }
    std::int64_t Frames() const { return writer_ ? writer_->Frames() : 0; }
    // What stopped a recording since last asked (a full disk), for the console; empty if
    // nothing did.
    std::string TakeFailure();
    // Finishes the recording if one is open; says what became of it ("" for none). Never throws.
    std::string FinishNow();

private:
    // Puts the recording in place and returns its name; empty when it had no frame and no file
    // was written.
    std::filesystem::path Stop();
    void Abandon();

    outputs::Pictures& pictures_;
    std::filesystem::path folder_;
    Vector2 size_;
    double fps_;
    outputs::NewStagedFiles newFiles_;
    std::unique_ptr<outputs::StagedFiles> files_;
    std::optional<outputs::VideoWriter> writer_;
    std::filesystem::path file_;
    std::set<std::filesystem::path> named_; // this session's recordings
    std::string failure_;
};

} // namespace host::live
