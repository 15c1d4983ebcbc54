#include "LiveWindow.h"

#include "Observation.h"
#include "host/app/Trace.h"
#include "host/outputs/VideoWriter.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace host::live {

namespace {

constexpr int kPanelWidth = 440;
constexpr std::array<double, 5> kSpeeds{0.25, 0.5, 1.0, 2.0, 4.0};
constexpr std::size_t kListedCalls = 5000; // the calls list keeps this many of a frame
constexpr std::size_t kConsoleLines = 200;
constexpr std::int64_t kHourOfFrames = 216000;
constexpr double kUnitsPerTurn = 65536.0;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The game's name of a letter key, or none.
std::optional<std::string> LetterKey(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) {
        return std::string(1, static_cast<char>('A' + (key - SDLK_a)));
    }
    return std::nullopt;
}

// The game's name of a number key, or none.
std::optional<std::string> NumberKey(SDL_Keycode key) {
    static constexpr const char* kNames[] = {"Zero", "One", "Two",   "Three", "Four",
                                             "Five", "Six", "Seven", "Eight", "Nine"};
    if (key >= SDLK_0 && key <= SDLK_9) {
        return std::string(kNames[key - SDLK_0]);
    }
    return std::nullopt;
}

// The free camera: while no player is followed, the mouse turns it and W/A/S/D/Q/E fly it.
// Once the user has moved it, it stays where the last frame left it (the plugin's own moves
// included) rather than where the replay's script would put it.
struct FlyCamera {
    bool owned = false;
    std::optional<CameraPose> last;   // the camera as the previous frame left it
    std::optional<CameraPose> pinned; // the benchmark's fixed view
    double turnX = 0.0, turnY = 0.0;  // mouse movement since the last frame, in pixels

    void Steer(World& world, double seconds) {
        if (!world.camera) {
            turnX = turnY = 0.0;
            return;
        }
        Camera& camera = *world.camera;
        if (pinned) {
            camera.location = pinned->location;
            camera.rotation = pinned->rotation;
            camera.fov = pinned->fov;
            return;
        }
        const Uint8* keys = SDL_GetKeyboardState(nullptr);
        const double forward = keys[SDL_SCANCODE_W] - keys[SDL_SCANCODE_S];
        const double right = keys[SDL_SCANCODE_D] - keys[SDL_SCANCODE_A];
        const double up = keys[SDL_SCANCODE_E] - keys[SDL_SCANCODE_Q];
        const bool moving =
            turnX != 0.0 || turnY != 0.0 || forward != 0.0 || right != 0.0 || up != 0.0;
        if (world.FocusedCar() != nullptr || !last) {
            turnX = turnY = 0.0;
            return; // the camera follows the car the plugin focused
        }
        if (!owned && !moving) {
            return;
        }
        owned = true;
        CameraPose pose = *last;
        constexpr double kUnitsPerPixel = 12.0;
        pose.rotation.Yaw += static_cast<std::int32_t>(std::lround(turnX * kUnitsPerPixel));
        pose.rotation.Pitch = std::clamp(
            pose.rotation.Pitch - static_cast<std::int32_t>(std::lround(turnY * kUnitsPerPixel)),
            -16000, 16000);
        turnX = turnY = 0.0;
        const double yaw = pose.rotation.Yaw * 2.0 * std::numbers::pi / kUnitsPerTurn;
        const double pitch = pose.rotation.Pitch * 2.0 * std::numbers::pi / kUnitsPerTurn;
        constexpr double kSpeed = 2000.0; // units a second
        const double step = kSpeed * seconds;
        pose.location.X += static_cast<float>(
            step * (forward * std::cos(pitch) * std::cos(yaw) - right * std::sin(yaw)));
        pose.location.Y += static_cast<float>(
            step * (forward * std::cos(pitch) * std::sin(yaw) + right * std::cos(yaw)));
        pose.location.Z += static_cast<float>(step * (forward * std::sin(pitch) + up));
        camera.location = pose.location;
        camera.rotation = pose.rotation;
        camera.held.location = camera.held.rotation = true;
    }

    void Remember(const World& world) { last = world.CameraPoseNow(); }
};

// The frame the loop handed the window last, and the recording F9 makes.
class WindowOutput : public outputs::FrameOutput {
public:
    explicit WindowOutput(outputs::Pictures& pictures) : pictures_(pictures) {}

    void Consume(const outputs::FrameRecord& frame) override {
        serial_ = frame.serial;
        frame_ = frame.frame;
        seconds_ = frame.seconds;
        inputs_ = frame.inputs;
        canvas_ = &frame.canvas;
        world_ = &frame.world;
        if (recorder_) {
            recorder_->Add(pictures_.Of(frame));
        }
    }

    bool HasFrame() const { return canvas_ != nullptr; }
    outputs::FrameRecord Record() const {
        return {serial_, frame_, seconds_, inputs_, *world_, *canvas_};
    }
    std::int64_t Frame() const { return frame_; }
    const std::vector<std::string>& Inputs() const { return inputs_; }

    void StartRecording(const std::filesystem::path& file, Vector2 size, double fps) {
        partial_ = file;
        partial_ += ".partial";
        recorder_.emplace(partial_, file, size.X, size.Y, fps);
        file_ = file;
    }
    // Returns the file written.
    std::filesystem::path StopRecording() {
        recorder_->Close();
        recorder_.reset();
        std::filesystem::rename(partial_, file_);
        return file_;
    }
    bool Recording() const { return recorder_.has_value(); }
    std::int64_t RecordedFrames() const { return recorder_ ? recorder_->Frames() : 0; }

    void Finish() override {
        if (recorder_) {
            StopRecording();
        }
    }

private:
    outputs::Pictures& pictures_;
    std::uint64_t serial_ = 0;
    std::int64_t frame_ = 0;
    double seconds_ = 0.0;
    std::vector<std::string> inputs_;
    const Canvas* canvas_ = nullptr;
    const World* world_ = nullptr;
    std::optional<outputs::VideoWriter> recorder_;
    std::filesystem::path file_, partial_;
};

struct PartTimes {
    std::vector<double> step, plugin, paint, present, frame;
    std::vector<double> upload, compose, flip; // the parts of presenting
};

class LiveSession {
public:
    LiveSession(app::FrameLoop& loop, World& world, outputs::Pictures& pictures,
                const LiveSettings& settings, std::ostream& out)
        : loop_(loop), world_(world), pictures_(pictures), settings_(settings), out_(out),
          scenario_(loop.ScenarioPlayed()), window_(pictures) {
        loop_.AddOutput(window_);
        previousSink_ = world_.calls.sink;
        Open();
    }

    ~LiveSession() {
        world_.calls.sink = previousSink_;
        if (imgui_) {
            ImGui_ImplSDLRenderer_Shutdown();
            ImGui_ImplSDL2_Shutdown();
            ImGui::DestroyContext();
        }
        if (texture_ != nullptr) {
            SDL_DestroyTexture(texture_);
        }
        if (renderer_ != nullptr) {
            SDL_DestroyRenderer(renderer_);
        }
        if (sdlWindow_ != nullptr) {
            SDL_DestroyWindow(sdlWindow_);
        }
        SDL_Quit();
    }

    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    int Run() {
        if (settings_.benchmarkHour) {
            TraceAnHour();
        }
        const double period = 1.0 / scenario_.fps;
        double next = Now();
        while (running_) {
            const double start = Now();
            SDL_Event event;
            while (SDL_PollEvent(&event) != 0) {
                HandleEvent(event);
            }
            if (!running_) {
                break;
            }
            Advance();
            PlayOne(period);
            const double painted = Now();
            Present();
            const double presented = Now();
            if (settings_.benchmarkFrames > 0) {
                const app::FrameTimes& t = loop_.LastTimes();
                times_.step.push_back(t.step);
                times_.plugin.push_back(t.plugin);
                times_.paint.push_back(paintSeconds_);
                times_.present.push_back(presented - painted - paintSeconds_);
                times_.frame.push_back(presented - start);
                if (static_cast<std::int64_t>(times_.frame.size()) >= settings_.benchmarkFrames) {
                    break;
                }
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
        window_.Finish();
        if (settings_.benchmarkFrames > 0) {
            ReportBenchmark();
        }
        return 0;
    }

private:
    void Open() {
        // With the software renderer, show the window's pixels as they are rather than through
        // an OpenGL texture, which under Xvfb means Mesa's software OpenGL: a tenth of the
        // time. The environment still decides (SDL_FRAMEBUFFER_ACCELERATION).
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            throw std::runtime_error(std::string("--live: cannot open a window: ") +
                                     SDL_GetError());
        }
        view_ = scenario_.canvas;
        const int width = view_.X + kPanelWidth;
        const int height = std::max(view_.Y, 600);
        sdlWindow_ =
            SDL_CreateWindow("Tactora live", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                             height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (sdlWindow_ == nullptr) {
            throw std::runtime_error(std::string("--live: cannot open a window: ") +
                                     SDL_GetError());
        }
        renderer_ = SDL_CreateRenderer(sdlWindow_, -1, 0);
        if (renderer_ == nullptr) {
            throw std::runtime_error(std::string("--live: cannot draw in the window: ") +
                                     SDL_GetError());
        }
        SDL_RendererInfo info;
        SDL_GetRendererInfo(renderer_, &info);
        rendererName_ = info.name;
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                     view_.X, view_.Y);
        if (texture_ == nullptr) {
            throw std::runtime_error(std::string("--live: cannot make the frame's texture: ") +
                                     SDL_GetError());
        }
        // Text input stays on: keys typed right after the console opens arrive before the
        // window has handled the key that opened it.
        SDL_StartTextInput();

        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr; // no imgui.ini left in the user's folder
        ImGui::StyleColorsDark();
        ImGui_ImplSDL2_InitForSDLRenderer(sdlWindow_);
        ImGui_ImplSDLRenderer_Init(renderer_);
        imgui_ = true;
    }

    // ---- Input ----

    void HandleEvent(const SDL_Event& event) {
        if (imgui_) {
            ImGui_ImplSDL2_ProcessEvent(&event);
        }
        const ImGuiIO& io = ImGui::GetIO();
        switch (event.type) {
        case SDL_QUIT:
            running_ = false;
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                running_ = false;
            } else if (event.window.event == SDL_WINDOWEVENT_ENTER) {
                pointerEntered_ = true;
            }
            break;
        case SDL_TEXTINPUT:
            if (consoleOpen_) {
                for (const char* c = event.text.text; *c != '\0'; ++c) {
                    if (*c != '`') { // the key that opens and closes the console
                        consoleLine_ += *c;
                    }
                }
            }
            break;
        case SDL_MOUSEMOTION:
            // The first move after the pointer came in, and a jump no hand makes in one
            // frame, are the pointer being placed, not the user looking around.
            if (std::exchange(pointerEntered_, false) ||
                std::abs(event.motion.xrel) + std::abs(event.motion.yrel) > 150) {
                break;
            }
            if (!io.WantCaptureMouse && InView(event.motion.x, event.motion.y)) {
                camera_.turnX += event.motion.xrel;
                camera_.turnY += event.motion.yrel;
            }
            break;
        case SDL_KEYDOWN:
            KeyDown(event.key);
            break;
        case SDL_KEYUP:
            if (!consoleOpen_ && !io.WantCaptureKeyboard) {
                if (auto number = NumberKey(event.key.keysym.sym)) {
                    Queue({0, InputKind::GameKey, *number, 1, "from the live window"}); // released
                }
            }
            break;
        default:
            break;
        }
    }

    void KeyDown(const SDL_KeyboardEvent& key) {
        const SDL_Keycode code = key.keysym.sym;
        // Keys of the window itself, whatever has the focus.
        if (code == SDLK_F1) {
            TogglePanels();
            return;
        }
        if (code == SDLK_F9) {
            ToggleRecording();
            return;
        }
        if (consoleOpen_) {
            ConsoleKey(code);
            return;
        }
        if (ImGui::GetIO().WantCaptureKeyboard) {
            return;
        }
        if (code == SDLK_BACKQUOTE || code == SDLK_TAB) {
            consoleOpen_ = true;
            consoleLine_.clear();
            return;
        }
        if (key.repeat != 0) {
            return;
        }
        switch (code) {
        case SDLK_ESCAPE:
            running_ = false;
            return;
        case SDLK_SPACE:
            paused_ = !paused_;
            return;
        case SDLK_RIGHT:
        case SDLK_LEFT:
            paused_ = true;
            Move(code == SDLK_RIGHT ? 1.0 : -1.0);
            return;
        case SDLK_UP:
        case SDLK_DOWN:
            Move((code == SDLK_UP ? 1.0 : -1.0) * scenario_.fps);
            return;
        case SDLK_PLUS:
        case SDLK_EQUALS:
        case SDLK_KP_PLUS:
            speedIndex_ = std::min(speedIndex_ + 1, kSpeeds.size() - 1);
            return;
        case SDLK_MINUS:
        case SDLK_KP_MINUS:
            speedIndex_ = speedIndex_ == 0 ? 0 : speedIndex_ - 1;
            return;
        case SDLK_HOME:
            camera_.owned = false; // the replay's camera again
            return;
        default:
            break;
        }
        if (auto letter = LetterKey(code)) {
            Queue({0, InputKind::Key, *letter, 0, "from the live window"});
        } else if (auto number = NumberKey(code)) {
            Queue({0, InputKind::GameKey, *number, 0, "from the live window"}); // pressed
        }
    }

    void ConsoleKey(SDL_Keycode code) {
        if (code == SDLK_ESCAPE || code == SDLK_BACKQUOTE || code == SDLK_TAB) {
            consoleOpen_ = false;
        } else if (code == SDLK_BACKSPACE && !consoleLine_.empty()) {
            // Drop the last code point, not the last byte.
            std::size_t at = consoleLine_.size() - 1;
            while (at > 0 && (static_cast<unsigned char>(consoleLine_[at]) & 0xC0) == 0x80) {
                --at;
            }
            consoleLine_.erase(at);
        } else if (code == SDLK_RETURN || code == SDLK_KP_ENTER) {
            SubmitConsole();
        }
    }

    void SubmitConsole() {
        const std::string line = consoleLine_;
        consoleLine_.clear();
        const std::vector<std::string> words = World::SplitCommandLine(line);
        if (words.empty()) {
            return;
        }
        Log("> " + line);
        const bool known =
            std::any_of(world_.notifiers.begin(), world_.notifiers.end(),
                        [&words](const Notifier& n) { return n.command == words.front(); });
        if (!known) {
            Log("unknown command: " + words.front());
            return;
        }
        Queue({0, InputKind::Command, line, 0, "from the live window"});
    }

    void Queue(ScenarioInput input) { pending_.push_back(std::move(input)); }

    void Log(std::string line) {
        console_.push_back(std::move(line));
        if (console_.size() > kConsoleLines) {
            console_.pop_front();
        }
    }

    // Whether an input as the frame loop describes it runs a command, typed or bound to a key.
    bool RunsCommand(const std::string& input, const std::string& command) const {
        std::string line;
        if (input.starts_with("command ")) {
            line = input.substr(8);
        } else if (input.starts_with("key ")) {
            const auto bind = world_.binds.find(input.substr(4));
            if (bind == world_.binds.end()) {
                return false;
            }
            line = bind->second;
        }
        const std::vector<std::string> words = World::SplitCommandLine(line);
        return !words.empty() && words.front() == command;
    }

    bool InView(int x, int y) const {
        return x >= viewRect_.x && y >= viewRect_.y && x < viewRect_.x + viewRect_.w &&
               y < viewRect_.y + viewRect_.h;
    }

    // ---- Timeline ----

    // Moves by a number of frames, wrapping around the replay; the plugin's own state stays.
    void Move(double frames) {
        position_ += frames;
        const auto count = static_cast<double>(scenario_.frames);
        position_ = std::fmod(position_, count);
        if (position_ < 0) {
            position_ += count;
        }
    }

    void Advance() {
        if (started_ && !paused_) {
            Move(kSpeeds[speedIndex_]);
        }
        started_ = true;
    }

    void PlayOne(double seconds) {
        const auto frame = static_cast<std::int64_t>(std::floor(position_));
        app::LiveFrame live;
        // The script's inputs are the user's of a recorded session: each runs once, the first
        // time the replay passes its frame, however fast it plays.
        if (frame > scripted_) {
            live.scriptFrom = scripted_ + 1;
            scripted_ = frame;
        }
        live.inputs.swap(pending_);
        live.steer = [this, seconds](World& world) { camera_.Steer(world, seconds); };
        for (const ScenarioInput& input : live.inputs) {
            if (input.kind != InputKind::Command) {
                Log(app::DescribeInput(input));
            }
        }

        const bool listing = panels_ && listCalls_ && settings_.benchmarkFrames == 0;
        frameCalls_.clear();
        if (listing) {
            world_.calls.sink = [this](const TraceEntry& entry) {
                if (previousSink_) {
                    previousSink_(entry);
                }
                if (frameCalls_.size() < kListedCalls) {
                    frameCalls_.push_back(entry);
                }
            };
        } else {
            world_.calls.sink = previousSink_;
        }
        const auto before = world_.calls.Counts();
        loop_.Play(frame, &live);
        for (const std::string& input : window_.Inputs()) {
            if (RunsCommand(input, "draw_line")) {
                drawing_ = !drawing_;
            }
        }
        const auto after = world_.calls.Counts();
        for (std::size_t i = 0; i < after.size(); ++i) {
            frameCounts_[i] = after[i] - before[i];
        }
        camera_.Remember(world_);
    }

    // Plays an hour of tracing before the benchmark, fast: with a field of view of a tenth of
    // a degree the plugin culls nearly every segment, and the points depend only on the aim.
    void TraceAnHour() {
        out_ << "Tracing an hour of play lines (" << kHourOfFrames << " frames)..." << std::endl;
        Canvas scratch;
        world_.RunCommand("draw_line");
        for (std::int64_t frame = 0; frame < kHourOfFrames; ++frame) {
            constexpr double kTurn = 2.0 * std::numbers::pi;
            const double seconds = static_cast<double>(frame) / 60.0;
            const double around = kTurn * seconds / 60.0;
            if (!world_.camera) {
                world_.camera = std::make_unique<Camera>();
            }
            Camera& camera = *world_.camera;
            camera.fov = 0.1f;
            camera.location = {static_cast<float>(6000.0 * std::cos(around)),
                               static_cast<float>(6000.0 * std::sin(around)), 1500.0f};
            const double sweep = 0.35 * std::sin(kTurn * seconds / 7.0);
            const auto units = [](double radians) {
                return static_cast<std::int32_t>(std::lround(radians / kTurn * kUnitsPerTurn));
            };
            camera.rotation = {units(-0.3 + 0.15 * std::cos(kTurn * seconds / 11.0)),
                               units(around + kTurn / 2.0 + sweep), 0};
            world_.frame = frame;
            world_.DrawFrame(scratch, scenario_.canvas);
        }
        world_.RunCommand("draw_line"); // the hour becomes a finished line
        // Into the corner at negative x and y, about a tenth of the hour in view.
        camera_.pinned = CameraPose{{-1800, -2800, 1100}, {-3200, -24000, 0}, 90.0f};
        scripted_ = scenario_.frames; // the replay's own inputs would toggle the lines
    }

    // ---- Output ----

    void Present() {
        const double start = Now();
        if (window_.HasFrame()) {
            ShowFrame();
        }
        const double uploaded = Now();
        int width = 0, height = 0;
        SDL_GetRendererOutputSize(renderer_, &width, &height);
        const int area = std::max(1, width - (panels_ ? kPanelWidth : 0));
        const double scale = std::min(1.0, std::min(static_cast<double>(area) / view_.X,
                                                    static_cast<double>(height) / view_.Y));
        viewRect_ = {0, 0, static_cast<int>(view_.X * scale), static_cast<int>(view_.Y * scale)};
        // The game view covers its part of the window: clear only the rest.
        const SDL_Rect rest[] = {{viewRect_.w, 0, width - viewRect_.w, height},
                                 {0, viewRect_.h, viewRect_.w, height - viewRect_.h}};
        SDL_SetRenderDrawColor(renderer_, 18, 18, 22, 255);
        SDL_RenderFillRects(renderer_, rest, 2);
        SDL_RenderCopy(renderer_, texture_, nullptr, &viewRect_);

        ImGui_ImplSDLRenderer_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        if (panels_) {
            Panels(width, height);
        }
        if (consoleOpen_) {
            ConsoleLine();
        }
        ImGui::Render();
        ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
        const double composed = Now();
        SDL_RenderPresent(renderer_);
        UpdateTitle();
        if (settings_.benchmarkFrames > 0) {
            times_.upload.push_back(uploaded - start - paintSeconds_);
            times_.compose.push_back(composed - uploaded);
            times_.flip.push_back(Now() - composed);
        }
    }

    // Puts the frame the window holds into the texture, once a frame. While F9 records, the
    // picture the recording encodes is uploaded; else the frame is painted straight into the
    // texture's pixels, which saves a copy of the whole frame.
    void ShowFrame() {
        const outputs::FrameRecord record = window_.Record();
        if (shown_ == record.serial) {
            paintSeconds_ = 0.0;
            return;
        }
        shown_.reset();
        const double start = Now();
        if (window_.Recording()) {
            const render::Image& image = pictures_.Of(record);
            paintSeconds_ = Now() - start;
            SDL_UpdateTexture(texture_, nullptr, image.Data(), image.Stride());
        } else {
            void* pixels = nullptr;
            int pitch = 0;
            if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) {
                throw std::runtime_error(std::string("--live: cannot draw the frame: ") +
                                         SDL_GetError());
            }
            struct Unlock {
                SDL_Texture* texture;
                ~Unlock() { SDL_UnlockTexture(texture); }
            } unlock{texture_};
            // Cairo's RGB24 pixel is a native 32-bit word 0x00RRGGBB, as SDL's RGB888 is.
            const render::Image picture(cairo_image_surface_create_for_data(
                static_cast<unsigned char*>(pixels), CAIRO_FORMAT_RGB24, view_.X, view_.Y, pitch));
            pictures_.Paint(picture.Surface(), record);
            cairo_surface_flush(picture.Surface());
            paintSeconds_ = Now() - start;
        }
        shown_ = record.serial;
    }

    void UpdateTitle() {
        char title[160];
        std::snprintf(title, sizeof title, "Tactora live - frame %lld of %lld%s%s",
                      static_cast<long long>(window_.Frame()),
                      static_cast<long long>(scenario_.frames), paused_ ? " (paused)" : "",
                      window_.Recording() ? " (recording)" : "");
        if (title != title_) {
            title_ = title;
            SDL_SetWindowTitle(sdlWindow_, title);
        }
    }

    void TogglePanels() {
        panels_ = !panels_;
        int width = 0, height = 0;
        SDL_GetWindowSize(sdlWindow_, &width, &height);
        SDL_SetWindowSize(sdlWindow_, panels_ ? width + kPanelWidth : width - kPanelWidth, height);
    }

    void ToggleRecording() {
        try {
            if (window_.Recording()) {
                const std::int64_t frames = window_.RecordedFrames();
                const std::filesystem::path file = window_.StopRecording();
                Log("recorded " + std::to_string(frames) + " frames to " + file.string());
                return;
            }
            const std::time_t now = std::time(nullptr);
            char name[64];
            std::strftime(name, sizeof name, "tactora-%Y%m%d-%H%M%S.mp4", std::localtime(&now));
            std::filesystem::create_directories(settings_.recordings);
            const std::filesystem::path file = settings_.recordings / name;
            window_.StartRecording(file, scenario_.canvas, scenario_.fps);
            Log("recording to " + file.string());
        } catch (const std::exception& error) {
            Log(error.what());
        }
    }

    void ReportBenchmark() {
        char line[160];
        out_ << "Live window, " << times_.frame.size() << " frames at " << view_.X << " x "
             << view_.Y << " (SDL renderer: " << rendererName_ << ")";
        if (settings_.benchmarkHour) {
            const PluginView seen = Observe(window_.Record().canvas, world_);
            std::size_t points = 0;
            for (std::size_t n : seen.lines) {
                points += n;
            }
            out_ << ", after an hour of play lines (" << points << " points in view)";
        }
        out_ << ":\n";
        std::snprintf(line, sizeof line, "  %-12s %10s %10s\n", "part", "median", "99th pct");
        out_ << line;
        const std::pair<const char*, const std::vector<double>*> parts[] = {
            {"world step", &times_.step}, {"plugin", &times_.plugin},
            {"painting", &times_.paint},  {"presenting", &times_.present},
            {"- upload", &times_.upload}, {"- compose", &times_.compose},
            {"- flip", &times_.flip},     {"whole frame", &times_.frame}};
        for (const auto& [name, samples] : parts) {
            const Spread spread = SpreadOf(*samples);
            std::snprintf(line, sizeof line, "  %-12s %7.2f ms %7.2f ms\n", name,
                          spread.median * 1000.0, spread.p99 * 1000.0);
            out_ << line;
        }
    }

    // ---- Panels ----

    void Panels(int width, int height) {
        const float x = static_cast<float>(width - kPanelWidth);
        const float panelWidth = static_cast<float>(kPanelWidth);
        const float h = static_cast<float>(height);
        const ImGuiWindowFlags flags =
            ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse;
        // The panels stack down the right edge, each taking its share of the height.
        float top = 0.0f;
        const auto panel = [&](const char* title, float share, void (LiveSession::*draw)()) {
            ImGui::SetNextWindowPos({x, h * top});
            ImGui::SetNextWindowSize({panelWidth, h * share});
            ImGui::Begin(title, nullptr, flags);
            (this->*draw)();
            ImGui::End();
            top += share;
        };
        panel("Timeline", 0.20f, &LiveSession::TimelinePanel);
        panel("Plugin", 0.30f, &LiveSession::PluginPanel);
        panel("SDK calls this frame", 0.32f, &LiveSession::CallsPanel);
        panel("Console", 0.18f, &LiveSession::ConsolePanel);
    }

    void TimelinePanel() {
        ImGui::Text("frame %lld of %lld   %.2f s", static_cast<long long>(window_.Frame()),
                    static_cast<long long>(scenario_.frames), loop_.SecondsOf(window_.Frame()));
        ImGui::Text("speed %.2gx   %s   replay %s", kSpeeds[speedIndex_],
                    paused_ ? "paused" : "playing", world_.inReplay ? "on" : "off");
        const app::FrameTimes& t = loop_.LastTimes();
        ImGui::Text("world %.2f  plugin %.2f  painting %.2f ms", t.step * 1e3, t.plugin * 1e3,
                    paintSeconds_ * 1e3);
        if (window_.Recording()) {
            ImGui::TextColored({1, 0.3f, 0.3f, 1}, "recording: %lld frames",
                               static_cast<long long>(window_.RecordedFrames()));
        }
        ImGui::TextDisabled("Space pause, arrows step, +/- speed, ` console, F1 panels, F9 rec");
    }

    void PluginPanel() {
        if (!window_.HasFrame()) {
            return;
        }
        const PluginView seen = Observe(window_.Record().canvas, world_);
        ImGui::Text("crosshair %s   boost amounts %zu   HUD %s", seen.crosshair ? "shown" : "off",
                    seen.boostAmounts, seen.legend.empty() ? "hidden" : "shown");
        // The host cannot see inside the plugin: this counts the draw_line toggles it delivered.
        ImGui::Text("tracing a play line: %s (draw_line toggles seen: %s)", drawing_ ? "yes" : "no",
                    drawing_ ? "odd" : "even");
        ImGui::Text("camera %s", seen.cameraState.empty() ? "(none)" : seen.cameraState.c_str());
        ImGui::Text("focus  %s", seen.focus.empty() ? "(nobody)" : seen.focus.c_str());
        if (ImGui::TreeNodeEx("Play lines in view", ImGuiTreeNodeFlags_DefaultOpen,
                              "%zu play %s in view", seen.lines.size(),
                              seen.lines.size() == 1 ? "line" : "lines")) {
            for (std::size_t i = 0; i < seen.lines.size() && i < 50; ++i) {
                ImGui::BulletText("line %zu: %zu points", i + 1, seen.lines[i]);
            }
            ImGui::TreePop();
        }
        if (ImGui::TreeNodeEx("Focus keys", ImGuiTreeNodeFlags_DefaultOpen)) {
            for (const std::string& hint : seen.players) {
                ImGui::BulletText("%s", hint.c_str());
            }
            ImGui::TreePop();
        }
        if (ImGui::TreeNode("Legend")) {
            for (const std::string& hint : seen.legend) {
                ImGui::BulletText("%s", hint.c_str());
            }
            ImGui::TreePop();
        }
    }

    void CallsPanel() {
        std::uint64_t total = 0;
        for (std::uint64_t n : frameCounts_) {
            total += n;
        }
        ImGui::Text("%llu calls", static_cast<unsigned long long>(total));
        ImGui::SameLine();
        ImGui::Checkbox("list them", &listCalls_);
        ImGui::SameLine();
        ImGui::SetNextItemWidth(160);
        ImGui::InputTextWithHint("##filter", "filter", filter_, sizeof filter_);
        const std::string filter = filter_;
        if (ImGui::BeginTable("counts", 2,
                              ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg |
                                  ImGuiTableFlags_BordersInnerV,
                              {0, listCalls_ ? 110.0f : 0.0f})) {
            ImGui::TableSetupColumn("call", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("count", ImGuiTableColumnFlags_WidthFixed, 56.0f);
            for (std::size_t i = 0; i < frameCounts_.size(); ++i) {
                const std::string_view name = CallName(static_cast<Call>(i));
                if (frameCounts_[i] == 0 ||
                    (!filter.empty() && name.find(filter) == std::string_view::npos)) {
                    continue;
                }
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(name.data(), name.data() + name.size());
                ImGui::TableNextColumn();
                ImGui::Text("%llu", static_cast<unsigned long long>(frameCounts_[i]));
            }
            ImGui::EndTable();
        }
        if (listCalls_) {
            ImGui::BeginChild("list");
            std::size_t shown = 0;
            for (const TraceEntry& entry : frameCalls_) {
                std::string text = app::TraceLine(entry);
                if (!text.empty() && text.back() == '\n') {
                    text.pop_back();
                }
                if (!filter.empty() && text.find(filter) == std::string::npos) {
                    continue;
                }
                ImGui::TextUnformatted(text.c_str());
                if (++shown >= 400) {
                    ImGui::TextDisabled("(the rest not shown)");
                    break;
                }
            }
            ImGui::EndChild();
        }
    }

    void ConsolePanel() {
        for (const std::string& line : console_) {
            ImGui::TextUnformatted(line.c_str());
        }
        if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) {
            ImGui::SetScrollHereY(1.0f);
        }
    }

    void ConsoleLine() {
        const float width = static_cast<float>(viewRect_.w);
        ImGui::SetNextWindowPos({0, static_cast<float>(viewRect_.h) - 36.0f});
        ImGui::SetNextWindowSize({width, 36.0f});
        ImGui::SetNextWindowBgAlpha(0.85f);
        ImGui::Begin("##console", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings);
        ImGui::Text("> %s_", consoleLine_.c_str());
        ImGui::End();
    }

    app::FrameLoop& loop_;
    World& world_;
    outputs::Pictures& pictures_;
    const LiveSettings& settings_;
    std::ostream& out_;
    const Scenario& scenario_;
    WindowOutput window_;
    std::function<void(const TraceEntry&)> previousSink_;

    SDL_Window* sdlWindow_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    std::string rendererName_;
    bool imgui_ = false;
    Vector2 view_{};
    SDL_Rect viewRect_{0, 0, 0, 0};
    std::string title_;

    bool running_ = true;
    bool pointerEntered_ = false;
    bool started_ = false;
    bool paused_ = false;
    bool panels_ = true;
    double position_ = 0.0;
    std::size_t speedIndex_ = 2;
    std::int64_t scripted_ = -1; // the last frame whose scripted inputs ran
    bool drawing_ = false;

    FlyCamera camera_;
    std::vector<ScenarioInput> pending_;
    bool consoleOpen_ = false;
    std::string consoleLine_;
    std::deque<std::string> console_;

    bool listCalls_ = false;
    char filter_[64] = {};
    std::vector<TraceEntry> frameCalls_;
    std::array<std::uint64_t, kCallKinds> frameCounts_{};

    double paintSeconds_ = 0.0;
    std::optional<std::uint64_t> shown_; // the serial of the frame the texture holds
    PartTimes times_;
};

} // namespace

int RunLiveWindow(app::FrameLoop& loop, World& world, outputs::Pictures& pictures,
                  const LiveSettings& settings, std::ostream& out) {
    LiveSession session(loop, world, pictures, settings, out);
    return session.Run();
}

} // namespace host::live
