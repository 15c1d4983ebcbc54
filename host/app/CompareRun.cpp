#include "CompareRun.h"

#include "ExitStatus.h"
#include "OutputFiles.h"
#include "Printable.h"
#include "Progress.h"
#include "host/frame/FrameLoop.h"
#include "host/loader/PluginFault.h"
#include "host/loader/PluginLoader.h"
#include "host/outputs/Comparison.h"
#include "host/outputs/ComparisonReport.h"
#include "host/outputs/Trace.h"
#include "host/world/ActiveWorldScope.h"
#include "host/world/World.h"

#if defined(TACTORA_PNG)
#include "host/outputs/Pictures.h"
#include "host/render/FramePainter.h"
#endif

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace host::app {

namespace fs = std::filesystem;

namespace {

#if defined(TACTORA_PNG)
// The picture of the frame just played, painted once for the comparison and the report.
class LastPicture : public outputs::FrameOutput {
public:
    explicit LastPicture(const render::FramePainter& painter) : pictures_(painter, false) {}
    void Consume(const outputs::FrameRecord& frame) override { image_ = &pictures_.Of(frame); }
    const render::Image* Image() const { return image_; }

private:
    outputs::Pictures pictures_;
    const render::Image* image_ = nullptr;
};
#endif

// The calls of the frame just played, as trace lines without their newlines.
class FrameCalls : public outputs::FrameOutput {
public:
    explicit FrameCalls(CallLog& log) : asking_(log) {}
    void Consume(const outputs::FrameRecord& frame) override {
        lines_.clear();
        for (const TraceEntry& entry : frame.calls) {
            std::string line = outputs::TraceLine(entry);
            line.pop_back(); // the newline
            lines_.push_back(std::move(line));
        }
    }
    // A frame no output sees has none.
    void Clear() { lines_.clear(); }
    const outputs::CallLines& Lines() const { return lines_; }

private:
    CallLog::Asking asking_;
    outputs::CallLines lines_;
};

// One of the two: a world, the module loaded into it and the loop that plays it.
struct Side {
    Side(const Scenario& scenario, fs::path modulePath)
        : module(std::move(modulePath)), loop(scenario, world, canvas), calls(world.calls) {
        // Calls through null handles are counted, strict or not, as in a run of one module.
        world.nullHandles.onCall = [](const NullHandleCall&) {};
        loop.AddOutput(calls);
    }

    fs::path module;
    World world;
    Canvas canvas;
    frame::FrameLoop loop;
    std::unique_ptr<LoadedPlugin> plugin;
    FrameCalls calls;
#if defined(TACTORA_PNG)
    std::optional<LastPicture> picture;
#endif
};

// A fault of one module's plugin, named by that module.
class SideFault : public std::runtime_error {
public:
    SideFault(const fs::path& module, const PluginFault& fault)
        : std::runtime_error(module.string() + ": " + fault.what()) {}
};

template <class Step> void OnSide(Side& side, Step&& step) {
    const ActiveWorldScope active(side.world);
    try {
        step();
    } catch (const PluginFault& fault) {
        throw SideFault(side.module, fault);
    }
}

} // namespace

int RunComparison(const Options& options, const Scenario& scenario, const std::string& scenarioName,
                  std::int64_t first, std::int64_t last, Streams io) {
    OutputFiles outputs;
    if (options.scenario) {
        outputs.Protect(*options.scenario);
    }
    std::optional<outputs::ComparisonReport> report;
    if (options.report) {
        // The page and its pictures are the run's own names in the folder, as --out's pictures
        // are: a link at one of them, or at frames/, is replaced or refused, never written or
        // pruned through.
        constexpr auto kReplace = OutputFiles::Links::Replace;
        const fs::path pictures = *options.report / "frames";
        outputs.MakeDirectory(pictures, kReplace);
        outputs.PruneAtCommit(pictures, outputs::IsReportPicture, kReplace);
        outputs::ReportSettings settings;
        settings.folder = *options.report;
        settings.detailedFrames = static_cast<std::size_t>(options.reportFrames);
        settings.baselineName = options.compare->string();
        settings.candidateName = options.plugin.string();
        settings.scenarioName = scenarioName;
        settings.fps = scenario.fps;
        settings.stage = [&outputs](const fs::path& final) {
            return outputs.Stage(final, kReplace);
        };
        report.emplace(std::move(settings));
    }

    Side baseline(scenario, *options.compare);
    Side candidate(scenario, options.plugin);
    Side* const sides[] = {&baseline, &candidate};
#if defined(TACTORA_PNG)
    const render::FramePainter painter;
    for (Side* side : sides) {
        // As in a run of one module: the scenario says how text is measured.
        if (scenario.textMetrics == TextMetricsKind::Font) {
            side->canvas.metrics = painter.Metrics();
        }
        side->picture.emplace(painter);
        side->loop.AddOutput(*side->picture);
    }
#endif
    for (Side* side : sides) {
        side->loop.RecordFrom(first);
    }

    outputs::Comparison comparison(outputs::DefaultTolerance());
    try {
        for (Side* side : sides) {
            // A private copy each: the two may be one file, and must still be two modules.
            OnSide(*side, [side] {
                side->plugin = std::make_unique<LoadedPlugin>(side->world, side->module,
                                                              LoadOptions{.privateCopy = true});
            });
        }
        // One frame on both sides, compared when it is recorded. A saved session plays its
        // timeline, frame for frame as a run of one module plays it, on both sides at once.
        const auto playBoth = [&](std::int64_t frame, const frame::FrameInputs* inputs,
                                  std::optional<std::int64_t> played) {
            for (Side* side : sides) {
                side->calls.Clear();
                OnSide(*side, [side, frame, inputs] { side->loop.Play(frame, inputs); });
            }
            if (frame < first) {
                return;
            }
            const outputs::ComparedFrame* compared = &comparison.AddFrame(
                frame, baseline.calls.Lines(), candidate.calls.Lines(), played);
            const render::Image* pictures[2] = {nullptr, nullptr};
#if defined(TACTORA_PNG)
            pictures[0] = baseline.picture->Image();
            pictures[1] = candidate.picture->Image();
            compared = &comparison.AddPixels(*pictures[0], *pictures[1]);
#endif
            if (report && compared->Differs() && report->WantsDetail()) {
                report->Detail(*compared, baseline.calls.Lines(), candidate.calls.Lines(),
                               pictures[0], pictures[1]);
            }
        };
        if (scenario.played) {
            frame::Timeline timeline(*scenario.played, true);
            ProgressLine progress(io.err, timeline.Length(), io.progress && !options.quiet);
            for (std::int64_t played = 1; timeline.Next(); ++played) {
                playBoth(timeline.Frame(), &timeline.Inputs(), played);
                progress.Update(played);
            }
            progress.End();
        } else {
            ProgressLine progress(io.err, last + 1, io.progress && !options.quiet);
            for (std::int64_t frame = 0; frame <= last; ++frame) {
                playBoth(frame, nullptr, std::nullopt);
                progress.Update(frame + 1);
            }
            progress.End();
        }
        for (Side* side : sides) {
            OnSide(*side, [side] {
                side->loop.Finish();
                side->plugin->Unload();
            });
        }
    } catch (const SideFault& fault) {
        io.err << "tactora-host: " << Printable(fault.what()) << '\n';
        return kExitPluginFault;
    }

    const outputs::ComparisonSummary& summary = comparison.Summary();
    if (report) {
        report->Write(summary, comparison.Frames());
    }
    outputs.Commit();
    if (!options.quiet) {
        io.out << "Compared " << options.plugin.string() << " (candidate) against "
               << options.compare->string() << " (baseline) on " << (options.scenario ? "" : "the ")
               << scenarioName << ".\n";
        outputs::WriteSummary(io.out, summary);
        if (report) {
            io.out << "Report: " << (*options.report / outputs::kReportPage).string() << '\n';
        }
        io.out.flush();
    }
    return summary.Differs() ? kExitDiffers : kExitOk;
}

} // namespace host::app
