#pragma once

// The video formats --video writes, chosen by the file's extension, and the quality each takes.
// Plain data, so that the command line can refuse a name or a quality before anything plays,
// in a build without FFmpeg too.

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace host::outputs {

enum class VideoFormat { Mp4, WebM, Gif };

struct VideoFormatInfo {
    VideoFormat format;
    std::string_view extension; // lower case, with its dot
    std::string_view words;     // what the file holds, for messages and help
    // --video-quality: lower is finer and larger, as a CRF is.
    int bestQuality, worstQuality, defaultQuality;
};

// H.264: libx264's CRF. VP9: libvpx's CRF (constant quality, no bit-rate cap). GIF: the
// clip's palette holds 256 >> quality colours, 256 down to 4.
inline constexpr std::array<VideoFormatInfo, 3> kVideoFormats{{
    {VideoFormat::Mp4, ".mp4", "H.264 in MP4", 0, 51, 16},
    {VideoFormat::WebM, ".webm", "VP9 in WebM", 0, 63, 30},
    {VideoFormat::Gif, ".gif", "GIF with a palette made for the clip", 0, 6, 0},
}};

inline const VideoFormatInfo& InfoOf(VideoFormat format) {
    return *std::find_if(kVideoFormats.begin(), kVideoFormats.end(),
                         [format](const VideoFormatInfo& info) { return info.format == format; });
}

// The format a file's extension names, in any case; none for another extension.
inline std::optional<VideoFormat> VideoFormatOf(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const VideoFormatInfo& info : kVideoFormats) {
        if (extension == info.extension) {
            return info.format;
        }
    }
    return std::nullopt;
}

// What --video writes, for messages: ".mp4 (H.264 in MP4), .webm (VP9 in WebM) or .gif (...)".
inline std::string VideoFormatList() {
    std::string list;
    for (std::size_t i = 0; i < kVideoFormats.size(); ++i) {
        list += i == 0 ? "" : i + 1 == kVideoFormats.size() ? " or " : ", ";
        list += std::string(kVideoFormats[i].extension) + " (" +
                std::string(kVideoFormats[i].words) + ")";
    }
    return list;
}

struct VideoSettings {
    VideoFormat format = VideoFormat::Mp4;
    std::optional<int> quality; // none: the format's default
};

} // namespace host::outputs
