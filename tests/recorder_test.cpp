// F9's recordings, without a window: a recording stopped before any frame came to it.

#include "RunFolder.h"
#include "host/app/StagedOutputs.h"
#include "host/live/Recorder.h"
#include "host/render/FramePainter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using host::live::Recorder;

class RecorderRun : public RunFolder {};

// F9 pressed twice within one frame, or a session that ends in the frame F9 started a
// recording in: the recording holds no frame, and an MP4 of no frame plays as nothing.
TEST_F(RecorderRun, ARecordingOfNoFrameWritesNoFile) {
    struct Case {
        const char* name;
        std::function<std::string(Recorder&)> stop;
        const char* said;
    };
    const Case cases[] = {
        {"F9 again", [](Recorder& recorder) { return recorder.Toggle(); },
         "the recording stopped before its first frame; no file was written"},
        {"the session ends", [](Recorder& recorder) { return recorder.FinishNow(); },
         "the recording had no frame and was not written"},
        {"the frame loop finishes",
         [](Recorder& recorder) {
             recorder.Finish();
             return std::string();
         },
         ""},
    };
    const host::render::FramePainter painter;
    host::outputs::Pictures pictures(painter, false);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path folder = dir / row.name;
        Recorder recorder(pictures, folder, {64, 36}, 60.0,
                          [] { return std::make_unique<host::app::StagedOutputs>(); });
        EXPECT_EQ(recorder.Toggle().rfind("recording to ", 0), 0u);
        EXPECT_TRUE(recorder.Recording());
        EXPECT_EQ(row.stop(recorder), row.said);
        EXPECT_FALSE(recorder.Recording());
        EXPECT_TRUE(filesIn(folder).empty()) << "not even a staging file is left";
    }
}

} // namespace
