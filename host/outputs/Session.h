#pragma once

// A session: what a user did in the live window, frame by frame, as a scenario's played-frame
// timeline (docs/scenario.md, "Sessions"): the replay frame shown, the inputs the user gave
// (the scenario's own run again when the session is played) and the camera when the user flew
// it. Played again without the window, it gives the plugin the same calls.

#include "FrameOutput.h"
#include "host/scenario/Scenario.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace host::outputs {

class SessionRecorder : public FrameOutput {
public:
    void Consume(const FrameRecord& frame) override;

    // The frames played so far, as runs.
    const std::vector<PlayedRun>& Runs() const { return runs_; }
    std::int64_t Frames() const { return frames_; }

private:
    std::vector<PlayedRun> runs_;
    std::int64_t frames_ = 0;
};

// The scenario's document with `runs` as its played-frame timeline (any timeline it had is
// replaced) and `metrics` as its text metrics, those the live run measured text with; the rest
// of the document is kept as it was, field order included. A session the window did not end as
// asked (a plugin fault, a stop signal) says why in `cutShort`; any such mark the scenario had
// goes.
std::string SessionDocument(std::string_view scenarioText, const std::vector<PlayedRun>& runs,
                            TextMetricsKind metrics, const std::string& cutShort = {});

// Writes the document into `file`, a file staged for it (or a FIFO written in place); `name`,
// the session's name as the user knows it, and the system's reason name a failure in the
// runtime_error thrown.
void WriteSession(const std::filesystem::path& file, const std::string& document,
                  const std::filesystem::path& name);

} // namespace host::outputs
