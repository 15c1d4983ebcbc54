#include "Recorder.h"

#include "FreeName.h"
#include "host/render/RenderError.h"

#include <utility>

namespace host::live {

Recorder::~Recorder() {
    FinishNow();
}

void Recorder::Consume(const outputs::FrameRecord& frame) {
    if (!writer_) {
        return;
    }
    const render::Image& picture = pictures_.Of(frame);
    try {
        writer_->Add(picture);
    } catch (const render::RenderError& error) {
        // The disk, not the session: this recording stops, the session goes on.
        Abandon();
        failure_ = std::string(error.what()) + "; the recording stopped and its file was removed";
    }
}

void Recorder::Finish() {
    if (writer_) {
        Stop();
    }
}

std::string Recorder::FinishNow() {
    if (!writer_) {
        return "";
    }
    const std::filesystem::path file = file_;
    try {
        if (Stop().empty()) {
            return "the recording had no frame and was not written";
        }
        return "the recording was finished in " + file.string();
    } catch (const std::exception& error) {
        Abandon();
        return std::string(error.what()) + "; the recording was removed";
    }
}

std::string Recorder::TakeFailure() {
    return std::exchange(failure_, std::string());
}

std::filesystem::path Recorder::Stop() {
    if (writer_->Frames() == 0) {
        // Stopped before a frame came (F9 twice within one frame): a file without a picture
        // plays as nothing, so none is written, and its name is free again.
        named_.erase(file_);
        Abandon();
        return {};
    }
    try {
        writer_->Close();
    } catch (...) {
        Abandon();
        throw;
    }
    writer_.reset();
    files_->Commit();
    files_.reset();
    return file_;
}

void Recorder::Abandon() {
    writer_.reset();
    files_.reset(); // without a commit: the staged file goes
}

std::string Recorder::Toggle() {
    if (writer_) {
        const std::int64_t frames = writer_->Frames();
        const std::filesystem::path file = Stop();
        if (file.empty()) {
            return "the recording stopped before its first frame; no file was written";
        }
        return "recorded " + std::to_string(frames) + " frames to " + file.string();
    }
    std::filesystem::create_directories(folder_);
    const std::filesystem::path file = FreeName(folder_, "tactora", ".mp4", named_);
    auto files = newFiles_();
    const std::filesystem::path staged = files->StageReplacing(file);
    writer_.emplace(staged, file, size_.X, size_.Y, fps_);
    files_ = std::move(files);
    file_ = file;
    named_.insert(file);
    return "recording to " + file_.string();
}

} // namespace host::live
