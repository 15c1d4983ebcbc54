#include "World.h"

#include <algorithm>
#include <utility>

namespace host {

namespace {

// The game's name table holds the number keys with consecutive indexes, as the plugin's
// number-key mapping expects, among the letters and a few other keys.
std::unordered_map<std::string, std::int32_t> DefaultNames() {
    std::unordered_map<std::string, std::int32_t> names;
    std::int32_t next = 100;
    for (const char* name : {"None", "Zero", "One", "Two", "Three", "Four", "Five", "Six",
                             "Seven", "Eight", "Nine", "SpaceBar", "Escape", "Enter"}) {
        names.emplace(name, next++);
    }
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        names.emplace(std::string(1, letter), next++);
    }
    return names;
}

template <class Entry> void DropOwned(std::vector<Entry>& entries, OwnerId owner) {
    std::erase_if(entries, [owner](const Entry& entry) { return entry.owner == owner; });
}

} // namespace

World::World() : camera(std::make_unique<Camera>()), replay(std::make_unique<Replay>()) {
    names = DefaultNames();
    replay->cars.emplace();
    replay->teams.emplace();
}

Car& World::AddCar(std::string name, std::string uniqueId, std::uint8_t team, Vector location,
                   std::optional<float> boost) {
    auto car = std::make_unique<Car>();
    car->location = location;
    car->pri = std::make_unique<Pri>();
    car->pri->name = std::move(name);
    car->pri->uniqueId = std::move(uniqueId);
    car->pri->team = team;
    if (boost) {
        car->boost = Boost{*boost};
    }
    Car& added = *car;
    if (!replay) {
        replay = std::make_unique<Replay>();
    }
    if (!replay->cars) {
        replay->cars.emplace();
    }
    replay->cars->items.push_back(std::move(car));
    return added;
}

Team& World::AddTeam(LinearColor fontColor) {
    auto team = std::make_unique<Team>();
    team->fontColor = fontColor;
    Team& added = *team;
    if (!replay) {
        replay = std::make_unique<Replay>();
    }
    if (!replay->teams) {
        replay->teams.emplace();
    }
    replay->teams->items.push_back(std::move(team));
    return added;
}

std::int32_t World::NameIndex(const std::string& name) const {
    const auto found = names.find(name);
    return found == names.end() ? unknownNameIndex : found->second;
}

std::vector<std::string> World::SplitCommandLine(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (const char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (inWord) {
                words.push_back(std::move(word));
                word.clear();
                inWord = false;
            }
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(std::move(word));
    }
    return words;
}

bool World::RunCommand(const std::string& line) {
    std::vector<std::string> words = SplitCommandLine(line);
    if (words.empty()) {
        return false;
    }
    // The last registration of a name wins, as a console's command table would have it.
    for (auto it = notifiers.rbegin(); it != notifiers.rend(); ++it) {
        if (it->command == words.front()) {
            CommandCallback callback = it->callback; // the call-back may register more
            callback(std::move(words));
            return true;
        }
    }
    return false;
}

void World::PressKey(const std::string& keyName) {
    if (const auto bind = binds.find(keyName); bind != binds.end()) {
        RunCommand(bind->second);
    }
    const std::int32_t index = NameIndex(keyName);
    FireKeyEvent(index, 0);
    FireKeyEvent(index, 1);
}

void World::FireKeyEvent(std::int32_t keyNameIndex, std::uint8_t eventType) {
    KeyEventParams params;
    params.keyName = keyNameIndex;
    params.eventType = eventType;
    FireCallerEvent(kKeyPressEvent, &params);
}

void World::FireCallerEvent(const std::string& event, void* params) {
    // Index-based and re-reading the size: a call-back may add hooks while it runs.
    for (std::size_t i = 0; i < callerHooks.size(); ++i) {
        if (callerHooks[i].event == event) {
            auto callback = callerHooks[i].callback;
            callback(ActorWrapper(&viewport), params, event);
        }
    }
}

void World::FireEvent(const std::string& event) {
    for (std::size_t i = 0; i < postHooks.size(); ++i) {
        if (postHooks[i].event == event) {
            auto callback = postHooks[i].callback;
            callback(event);
        }
    }
}

void World::DrawFrame(Canvas& canvas, Vector2 size) {
    canvas.BeginFrame(size, CameraPoseNow());
    for (std::size_t i = 0; i < drawables.size(); ++i) {
        auto callback = drawables[i].callback;
        callback(CanvasWrapper(&canvas));
    }
}

void World::DropCallbacks(OwnerId owner) {
    DropOwned(notifiers, owner);
    DropOwned(drawables, owner);
    DropOwned(postHooks, owner);
    DropOwned(callerHooks, owner);
}

std::optional<CameraPose> World::CameraPoseNow() const {
    if (!camera) {
        return std::nullopt;
    }
    return CameraPose{camera->location, camera->rotation, camera->fov};
}

} // namespace host
