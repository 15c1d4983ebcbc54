#pragma once

// One set of OutputFiles behind outputs::StagedFiles, for an output that stages its own files
// (F9's recordings): staged, locked, listed for the signal handlers and committed as a run's.

#include "OutputFiles.h"
#include "host/outputs/StagedFiles.h"

namespace host::app {

class StagedOutputs final : public outputs::StagedFiles {
public:
    std::filesystem::path StageReplacing(const std::filesystem::path& final) override {
        return files_.Stage(final, OutputFiles::Links::Replace);
    }
    void Commit() override { files_.Commit(); }

private:
    OutputFiles files_;
};

} // namespace host::app
