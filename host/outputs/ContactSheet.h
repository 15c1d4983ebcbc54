#pragma once

// Small copies of frames side by side, each labelled; and the output that collects the
// scenario's snapshot frames into one and writes it when the run ends.

#include "FrameOutput.h"
#include "Pictures.h"
#include "host/render/Font.h"
#include "host/render/Image.h"
#include "host/render/SheetLayout.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace host::outputs {

class ContactSheet {
public:
    ContactSheet(std::size_t count, Vector2 frameSize);
    void Add(const render::Image& frame, const std::string& label);
    const render::Image& Sheet() const { return sheet_; }

private:
    std::size_t count_;
    std::size_t added_ = 0;
    render::SheetLayout layout_;
    render::Image sheet_;
    render::Font font_;
};

// Which frames an output keeps.
using FrameFilter = std::function<bool(std::int64_t frame)>;

class ContactSheetOutput : public FrameOutput {
public:
    ContactSheetOutput(Pictures& pictures, FrameFilter keep, std::size_t count, Vector2 frameSize,
                       std::filesystem::path file, StageFile stage);
    void Consume(const FrameRecord& frame) override;
    void Finish() override;

private:
    Pictures& pictures_;
    FrameFilter keep_;
    ContactSheet sheet_;
    std::filesystem::path file_;
    StageFile stage_;
};

} // namespace host::outputs
