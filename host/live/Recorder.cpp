#include "Recorder.h"

#include <ctime>

namespace host::live {

std::filesystem::path Recorder::Stop() {
    writer_->Close();
    writer_.reset();
    std::filesystem::rename(partial_, file_);
    return file_;
}

void Recorder::Finish() {
    if (writer_) {
        Stop();
    }
}

std::string Recorder::Toggle() {
    if (writer_) {
        const std::int64_t frames = writer_->Frames();
        const std::filesystem::path file = Stop();
        return "recorded " + std::to_string(frames) + " frames to " + file.string();
    }
    const std::time_t now = std::time(nullptr);
    char name[64];
    std::strftime(name, sizeof name, "tactora-%Y%m%d-%H%M%S.mp4", std::localtime(&now));
    std::filesystem::create_directories(folder_);
    file_ = folder_ / name;
    partial_ = file_;
    partial_ += ".partial";
    writer_.emplace(partial_, file_, size_.X, size_.Y, fps_);
    return "recording to " + file_.string();
}

} // namespace host::live
