#pragma once

// One set of OutputFiles behind outputs::StagedFiles, for an output that stages its own files
// (F9's recordings, F6's sessions): staged, locked, listed for the signal handlers and committed as
// a run's.

#include "OutputFiles.h"
#include "host/outputs/StagedFiles.h"

namespace host::app {

class StagedOutputs final : public outputs::StagedFiles {
public:
    std::filesystem::path StageReplacing(const std::filesystem::path& final) override {
        return files_.Stage(final, OutputFiles::Links::Replace);
    }
    std::filesystem::path StageNew(const std::filesystem::path& final) override {
        return files_.Stage(final, OutputFiles::Links::Replace, OutputFiles::Existing::Keep);
    }
    std::filesystem::path StageFollowing(const std::filesystem::path& final) override {
        return files_.Stage(final);
    }
    void Commit() override {
        try {
            files_.Commit();
        } catch (const OutputTaken& taken) {
            throw outputs::NameTaken(taken.what());
        }
    }

private:
    OutputFiles files_;
};

} // namespace host::app
