#include "LiveWindow.h"

#include "Backend.h"
#include "Benchmark.h"
#include "Console.h"
#include "DisplayLoss.h"
#include "FlyCamera.h"
#include "FreeName.h"
#include "Input.h"
#include "Observation.h"
#include "Panel.h"
#include "Recorder.h"
#include "ShownFrame.h"
#include "Transport.h"
#include "host/loader/PluginFault.h"
#include "host/outputs/Session.h"

#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace host::live {

namespace {

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The panels, top to bottom.
std::vector<std::unique_ptr<Panel>> MakePanels() {
    std::vector<std::unique_ptr<Panel>> panels;
    panels.push_back(MakeTimelinePanel());
    panels.push_back(MakeFrameTimesPanel());
    panels.push_back(MakePluginPanel());
    // The console before the calls: its messages (a reload's error, the camera taken) stay in
    // sight at the window's first size, where the calls' list would push them out of it.
    panels.push_back(MakeConsolePanel());
    panels.push_back(MakeCallsPanel());
    panels.push_back(MakeModulePanel());
    return panels;
}

// The window's units wired together: each frame the input is handled, the transport moves on,
// the frame loop plays the frame with the user's inputs and camera, and the window shows it.
class LiveSession {
public:
    LiveSession(frame::FrameLoop& loop, World& world, outputs::Pictures& pictures,
                const LiveSettings& settings, std::ostream& out)
        : loop_(loop), world_(world), pictures_(pictures), settings_(settings), out_(out),
          scenario_(loop.ScenarioPlayed()), backend_(scenario_.canvas),
          transport_(scenario_.frames, scenario_.fps),
          recorder_(pictures, settings.recordings, scenario_.canvas, scenario_.fps,
                    settings.recordingFiles),
          input_(console_, transport_, camera_, world), benchmark_(settings.benchmarkFrames),
          panels_(MakePanels()) {
        loop_.AddOutput(shown_);
        loop_.AddOutput(recorder_);
        loop_.AddOutput(session_);
        input_.onQuit = [this] { running_ = false; };
        input_.inView = [this](int x, int y) {
            const SDL_Rect& r = backend_.ViewRect();
            return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
        };
        input_.windowKeys[SDLK_F1] = [this] {
            showPanels_ = !showPanels_;
            backend_.ShowPanels(showPanels_);
        };
        WatchDisplay([this] { return recorder_.FinishNow(); }, settings.endProcess);
        if (settings_.reload.plugin != nullptr) {
            hot_.emplace(world_, loop_, settings_.reload, kSettleSeconds);
        }
        input_.windowKeys[SDLK_F5] = [this] {
            if (hot_) {
                AfterReload(hot_->ReloadModuleNow(session_.Runs()));
            }
        };
        input_.windowKeys[SDLK_F6] = [this] {
            try {
                console_.Log(SaveSessionNow());
            } catch (const std::exception& error) {
                console_.Log(error.what());
            }
        };
        input_.windowKeys[SDLK_F9] = [this] {
            try {
                console_.Log(recorder_.Toggle());
            } catch (const std::exception& error) {
                console_.Log(error.what());
            }
        };
    }

    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    int Run() {
        if (settings_.benchmarkHour) {
            input_.Queue(Benchmark::TraceAnHour(loop_, camera_, out_));
            // The replay's own inputs would toggle the lines.
            transport_.ScriptRunTo(scenario_.frames);
        }
        int status = 0;
        try {
            status = Loop();
        } catch (const PluginFault& fault) {
            KeepCutShort(std::string("the plugin faulted: ") + fault.what());
            throw;
        }
        if (recorder_.Recording()) {
            // A recording that cannot be finished is that recording's failure alone.
            out_ << "tactora-host: " << recorder_.FinishNow() << std::endl;
        }
        if (benchmark_.On()) {
            ReportBenchmark();
        }
        if (settings_.record && settings_.writeRecord) {
            settings_.writeRecord(
                outputs::SessionDocument(SessionText(), session_.Runs(), settings_.textMetrics));
            out_ << "saved the session (" << session_.Frames() << " frames) to "
                 << settings_.record->string() << '\n';
        }
        return status;
    }

private:
    // Plays until the window is closed; returns 1 when it was destroyed from outside, else 0.
    int Loop() {
        const double period = 1.0 / scenario_.fps;
        double next = Now();
        int status = 0;
        while (running_) {
            if (settings_.stopAsked) {
                if (const std::string signal = settings_.stopAsked(); !signal.empty()) {
                    KeepCutShort("stopped by " + signal);
                    settings_.stop();
                }
            }
            const double start = Now();
            SDL_Event event;
            while (SDL_PollEvent(&event) != 0) {
                input_.Handle(event);
            }
            if (std::string fault = TakeWindowFault(); !fault.empty()) {
                // Not the plugin's doing, and not the user's quit: the run failed, and what it
                // has done so far (the recording, the trace) is kept as it would be on a quit.
                fault += "; the session ended";
                if (recorder_.Recording()) {
                    fault += "; " + recorder_.FinishNow();
                }
                (settings_.err != nullptr ? *settings_.err : out_)
                    << "tactora-host: " << fault << std::endl;
                status = 1;
                break;
            }
            if (!running_) {
                break;
            }
            if (hot_) {
                if (std::optional<std::string> note = hot_->Poll(start, session_.Runs())) {
                    AfterReload(*note);
                }
            }
            transport_.Advance();
            input_.Fly();
            PlayOne(period);
            if (const std::string failure = recorder_.TakeFailure(); !failure.empty()) {
                out_ << "tactora-host: " << failure << std::endl;
                console_.Log(failure);
            }
            Present(start);
            if (benchmark_.On()) {
                continue; // as fast as frames go
            }
            next += period;
            const double wait = next - Now();
            if (wait > 0) {
                SDL_Delay(static_cast<Uint32>(wait * 1000.0));
            } else if (wait < -0.25) {
                next = Now(); // far behind: do not race to catch up
            }
        }
        return status;
    }

    // A reload played the session again: the texture is painted anew, and a new scenario may
    // have another length.
    void AfterReload(const std::string& note) {
        console_.Log(note);
        inTexture_.reset();
        if (hot_->ScenarioVersion() != scenarioVersion_) {
            scenarioVersion_ = hot_->ScenarioVersion();
            transport_.SetFrames(scenario_.frames);
        }
    }

    // The scenario the session plays: the one reloaded last, if any.
    const std::string& SessionText() const {
        return hot_ && hot_->ScenarioVersion() > 0 ? hot_->ScenarioText() : settings_.scenarioText;
    }

    // F6: puts the session so far in place now, in --record's file or else a new file in the
    // recordings folder. Returns what the console says of it.
    std::string SaveSessionNow() {
        const std::string document =
            outputs::SessionDocument(SessionText(), session_.Runs(), settings_.textMetrics);
        const std::string saved =
            "saved the session (" + std::to_string(session_.Frames()) + " frames) to ";
        if (settings_.record) {
            const auto files = settings_.recordingFiles();
            outputs::WriteSession(files->StageFollowing(*settings_.record), document,
                                  *settings_.record);
            files->Commit();
            return saved + settings_.record->string();
        }
        std::filesystem::create_directories(settings_.recordings);
        while (true) {
            // Another window may pick the same free name at the same moment: one of them gets
            // it, the other the next.
            const std::filesystem::path file =
                FreeName(settings_.recordings, "tactora-session", ".json", sessionsNamed_);
            sessionsNamed_.insert(file);
            const auto files = settings_.recordingFiles();
            outputs::WriteSession(files->StageNew(file), document, file);
            try {
                files->Commit();
            } catch (const outputs::NameTaken&) {
                continue;
            }
            return saved + file.string();
        }
    }

    // The window ends before its time with the host still sound: the session played so far is
    // kept, marked with `why`, in --record's file alone. Never throws: the fault or the stop
    // goes on.
    void KeepCutShort(const std::string& why) {
        if (!settings_.record || !settings_.writeRecord || !settings_.keepRecordNow) {
            return;
        }
        try {
            settings_.writeRecord(outputs::SessionDocument(SessionText(), session_.Runs(),
                                                           settings_.textMetrics, why));
            // Said first: a stop ends the process as the file goes in place. The reason is the
            // file's; the fault's own message follows from the program.
            out_ << "tactora-host: saving the session so far (" << session_.Frames()
                 << " frames, cut short) to " << settings_.record->string() << std::endl;
            settings_.keepRecordNow();
        } catch (const std::exception& error) {
            out_ << "tactora-host: " << error.what() << std::endl;
        }
    }

    PanelView View() const {
        return {loop_,
                world_,
                shown_,
                transport_,
                console_,
                recorder_,
                pictures_.Painter(),
                paintSeconds_,
                presentSeconds_,
                hot_ ? &hot_->Status() : nullptr,
                camera_.Flown()};
    }

    void PlayOne(double seconds) {
        const std::int64_t frame = transport_.Frame();
        frame::FrameInputs inputs;
        inputs.scriptFrom = transport_.TakeScript(frame);
        inputs.inputs = input_.TakeInputs();
        inputs.steer = [this, seconds](World& world) { return camera_.Steer(world, seconds); };
        for (const ScenarioInput& input : inputs.inputs) {
            if (input.kind != InputKind::Command) {
                console_.Log(DescribeInput(input));
            }
        }
        for (const auto& panel : panels_) {
            panel->BeforeFrame(world_);
        }
        loop_.Play(frame, &inputs);
        camera_.Remember(world_);
        if (camera_.Flown() && !flownBefore_) {
            console_.Log("the camera is yours now; Home gives it back to the replay");
        }
        flownBefore_ = camera_.Flown();
        const PanelView view = View();
        for (const auto& panel : panels_) {
            panel->AfterFrame(view);
        }
    }

    void Present(double start) {
        const double begun = Now();
        if (shown_.HasFrame()) {
            ShowFrame();
        }
        const double uploaded = Now();
        backend_.BeginUi(showPanels_);
        if (showPanels_) {
            DrawPanels();
        }
        if (console_.IsOpen()) {
            ConsoleLine();
        }
        backend_.EndUi();
        const double composed = Now();
        backend_.Flip();
        UpdateTitle();
        const double presented = Now();
        presentSeconds_ = presented - uploaded;
        if (benchmark_.On() &&
            benchmark_.Add(loop_.LastTimes(), paintSeconds_, uploaded - begun - paintSeconds_,
                           composed - uploaded, presented - composed, presented - start)) {
            running_ = false;
        }
    }

    // Puts the frame shown into the texture, once a frame. While F9 records, the picture the
    // recording encodes is uploaded; else the frame is painted straight into the texture's
    // pixels, which saves a copy of the whole frame, and where the texture still holds the
    // frame before, only the parts of it that differ are painted.
    void ShowFrame() {
        const outputs::FrameRecord record = shown_.Record();
        for (const auto& panel : panels_) {
            const double start = Now();
            if (const render::Image* picture = panel->GameView(View())) {
                if (picture->Width() == backend_.View().X &&
                    picture->Height() == backend_.View().Y) {
                    backend_.UploadView(picture->Data(), picture->Stride());
                    paintSeconds_ = Now() - start;
                    inTexture_.reset(); // the frame goes back in once the panel lets go
                    return;
                }
            }
        }
        if (inTexture_ && inTexture_->serial == record.serial) {
            paintSeconds_ = 0.0;
            return;
        }
        const bool sketchHeld = inTexture_ && inTexture_->sketched;
        inTexture_.reset();
        const double start = Now();
        if (recorder_.Recording()) {
            const render::Image& image = pictures_.Of(record);
            paintSeconds_ = Now() - start;
            backend_.UploadView(image.Data(), image.Stride());
            inTexture_ = TextureFrame{record.serial, false};
            return;
        }
        const Vector2 view = backend_.View();
        const bool sketch = backend_.KeepsViewPixels();
        render::FrameSketch& held = sketches_[heldSketch_];
        render::FrameSketch& now = sketches_[1 - heldSketch_];
        if (sketch) {
            pictures_.Painter().Sketch(record.world, record.canvas, view, now);
        }
        backend_.PaintView([&](unsigned char* pixels, int pitch) {
            // Cairo's RGB24 pixel is a native 32-bit word 0x00RRGGBB, as SDL's RGB888 is.
            const render::Image picture(cairo_image_surface_create_for_data(
                pixels, CAIRO_FORMAT_RGB24, view.X, view.Y, pitch));
            if (sketch && sketchHeld) {
                // The texture holds the frame before: only what changed is painted.
                pictures_.Repaint(picture.Surface(), record, held, now);
            } else {
                pictures_.Paint(picture.Surface(), record);
            }
            cairo_surface_flush(picture.Surface());
        });
        paintSeconds_ = Now() - start;
        inTexture_ = TextureFrame{record.serial, sketch};
        if (sketch) {
            heldSketch_ = 1 - heldSketch_;
        }
    }

    // The panels in one column at the window's right edge, each as tall as its content, the
    // column scrolling when they do not fit.
    void DrawPanels() {
        const float width = static_cast<float>(kPanelWidth);
        ImGui::SetNextWindowPos({static_cast<float>(backend_.Width()) - width, 0.0f});
        ImGui::SetNextWindowSize({width, static_cast<float>(backend_.Height())});
        ImGui::Begin("##panels", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                         ImGuiWindowFlags_NoSavedSettings);
        const PanelView view = View();
        for (const auto& panel : panels_) {
            if (ImGui::CollapsingHeader(panel->Title(), ImGuiTreeNodeFlags_DefaultOpen)) {
                ImGui::PushID(panel->Title());
                panel->Draw(view);
                ImGui::PopID();
            }
        }
        ImGui::End();
    }

    void ConsoleLine() {
        const SDL_Rect& rect = backend_.ViewRect();
        ImGui::SetNextWindowPos({0, static_cast<float>(rect.h) - 36.0f});
        ImGui::SetNextWindowSize({static_cast<float>(rect.w), 36.0f});
        ImGui::SetNextWindowBgAlpha(0.85f);
        ImGui::Begin("##console", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings);
        // The end of a line longer than the view, where the typing is.
        const std::string& line = console_.Line();
        const float room = static_cast<float>(rect.w) - 3.0f * ImGui::CalcTextSize("> _").x;
        std::size_t from = 0;
        while (from < line.size() && ImGui::CalcTextSize(line.c_str() + from).x > room) {
            ++from;
            while (from < line.size() && (static_cast<unsigned char>(line[from]) & 0xC0) == 0x80) {
                ++from; // not into a code point
            }
        }
        ImGui::Text("> %s_", line.c_str() + from);
        ImGui::End();
    }

    void UpdateTitle() {
        char title[160];
        std::snprintf(
            title, sizeof title, "Tactora live - frame %lld of %lld%s%s%s",
            static_cast<long long>(shown_.Frame()), static_cast<long long>(scenario_.frames),
            transport_.Paused() ? " (paused)" : "", recorder_.Recording() ? " (recording)" : "",
            camera_.Flown() ? " - camera flown by you, Home gives it back" : "");
        backend_.SetTitle(title);
    }

    void ReportBenchmark() {
        std::string note;
        if (settings_.benchmarkHour && shown_.HasFrame()) {
            const PluginView seen = Observe(shown_.Record().canvas, world_);
            std::size_t points = 0;
            for (std::size_t n : seen.lines) {
                points += n;
            }
            note = ", after an hour of play lines (" + std::to_string(points) + " points in view)";
        }
        benchmark_.Report(out_, backend_.View(), backend_.RendererName(), note);
    }

    frame::FrameLoop& loop_;
    World& world_;
    outputs::Pictures& pictures_;
    const LiveSettings& settings_;
    std::ostream& out_;
    const Scenario& scenario_;

    WindowBackend backend_;
    Transport transport_;
    FlyCamera camera_;
    Console console_;
    ShownFrame shown_;
    Recorder recorder_;
    outputs::SessionRecorder session_;
    InputRouter input_;
    Benchmark benchmark_;
    std::vector<std::unique_ptr<Panel>> panels_;
    std::optional<HotReload> hot_;
    int scenarioVersion_ = 0;
    std::set<std::filesystem::path> sessionsNamed_; // F6's files so far

    bool running_ = true;
    bool showPanels_ = true;
    bool flownBefore_ = false;
    double paintSeconds_ = 0.0;
    double presentSeconds_ = 0.0;
    // The frame the texture holds: its serial, and whether sketches_[heldSketch_] is its
    // sketch (where the texture keeps its pixels from one frame to the next). The other
    // sketch is the next frame's, its memory kept from two frames before.
    struct TextureFrame {
        std::uint64_t serial;
        bool sketched;
    };
    std::optional<TextureFrame> inTexture_;
    render::FrameSketch sketches_[2];
    int heldSketch_ = 0;
};

} // namespace

int RunLiveWindow(frame::FrameLoop& loop, World& world, outputs::Pictures& pictures,
                  const LiveSettings& settings, std::ostream& out) {
    LiveSession session(loop, world, pictures, settings, out);
    return session.Run();
}

} // namespace host::live
