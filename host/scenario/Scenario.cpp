/*
 * Reads a scenario from JSON text and turns it into checked values, or throws a ScenarioError that
 * names the source and usually the JSON path of the fault. Text goes through DocumentReader, which
 * builds the document and refuses duplicate keys and deep nesting; Parse then walks it through
 * Field, whose accessors check type and range before converting. Frame count is read before the
 * lists that are checked against it, and players are cross-checked once teams are known. Legal but
 * suspicious values are collected by kind and become warnings on the result. The Scenario methods
 * at the end rely on the snapshot list being sorted and free of duplicates, which Parse ensures.
 */
#include "Scenario.h"

#include "Spelling.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <sstream>

namespace host {

std::string DescribeInput(const ScenarioInput& input) {
    switch (input.kind) {
    case InputKind::Key:
        return "key " + input.text;
    case InputKind::Command:
        return "command " + input.text;
    case InputKind::GameKey:
        return "game key " + input.text + ", type " + std::to_string(input.type);
    }
    // Reached only for a kind outside the cases above.
    return input.text;
}

namespace {

using nlohmann::json;

// Fractions are named apart from whole numbers so that 2.5 in an integer's place reads "expected
// an integer, found a fractional number".
std::string Describe(const json& value) {
    switch (value.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return "a boolean";
    case json::value_t::string:
        return "a text";
    case json::value_t::array:
        return "an array";
    case json::value_t::object:
        return "an object";
    case json::value_t::number_float:
        return "a fractional number";
    default:
        return "a number";
    }
}

// A value in the document with its JSON path, for messages that say where the fault is.
class Field {
public:
    // The value and the source are held by reference and must outlive the field; the path is its
    // own copy.
    Field(const json& value, std::string path, const std::string& source)
        : value_(value), path_(std::move(path)), source_(source) {}

    const json& Value() const { return value_; }
    bool IsNull() const { return value_.is_null(); }

    // A message about this field: the file, the field's path, then `what`.
    std::string Where(const std::string& what) const {
        // For example "a.json: $.fps: expected a number, found a text".
        return source_ + ": " + path_ + ": " + what;
    }
    [[noreturn]] void Fail(const std::string& what) const { throw ScenarioError(Where(what)); }
    [[noreturn]] void Expected(const std::string& what) const {
        Fail("expected " + what + ", found " + Describe(value_));
    }

    // The index is not checked here: callers take the size from Array first.
    Field At(std::size_t index) const {
        return {value_[index], path_ + "[" + std::to_string(index) + "]", source_};
    }
    // The library throws its own exception for a missing name, without a path, so callers test
    // with Has or go through Required.
    Field Member(const char* name) const { return {value_.at(name), path_ + "." + name, source_}; }
    Field Required(const char* name) const {
        if (!Has(name)) {
            Fail(std::string("missing field \"") + name + "\"");
        }
        return Member(name);
    }
    // A member whose value is null counts as present, which lets callers tell null from left out.
    // For a value that is not an object the answer is false.
    bool Has(const char* name) const { return value_.contains(name); }

    // An object whose keys are all among the known ones.
    const Field& Object(std::initializer_list<const char*> known) const {
        // Checked first, because items() also walks arrays and single values. Returning the field
        // allows a call to be chained.
        if (!value_.is_object()) {
            Expected("an object");
        }
        for (const auto& [key, unused] : value_.items()) {
            bool found = false;
            for (const char* name : known) {
                found = found || key == name;
            }
            if (!found) {
                // The list of names is built only on failure, for the suggestion in the message.
                const std::vector<std::string> names(known.begin(), known.end());
                Fail("unknown field \"" + key + "\"" + DidYouMean(key, names));
            }
        }
        return *this;
    }

    std::size_t Array() const {
        if (!value_.is_array()) {
            Expected("an array");
        }
        return value_.size();
    }

    // Checks type and length with one message, so a list of two where three are needed reads
    // "expected an array of 3 numbers, found an array".
    std::size_t Array(std::size_t size, const char* of) const {
        if (!value_.is_array() || value_.size() != size) {
            Expected("an array of " + std::to_string(size) + " " + of);
        }
        return size;
    }

    std::int64_t Integer(std::int64_t min, std::int64_t max) const {
        // 2.0 is refused too: the library keeps a number written with a point as a float, whatever
        // its value.
        if (!value_.is_number_integer()) {
            Expected("an integer");
        }
        // The JSON library keeps a literal without a minus sign as unsigned.
        bool fits = false;
        if (value_.is_number_unsigned()) {
            const auto number = value_.get<std::uint64_t>();
            // Compared as unsigned, because 18446744073709551615 converted to a signed number
            // would become -1 and could pass. `max` must not be negative, or its cast would turn
            // into a huge limit; a `min` of 0 or less holds for every unsigned number.
            fits = number <= static_cast<std::uint64_t>(max) &&
                   (min <= 0 || number >= static_cast<std::uint64_t>(min));
        } else {
            const auto number = value_.get<std::int64_t>();
            fits = number >= min && number <= max;
        }
        if (!fits) {
            // The range is part of the message, so callers pass the real limits and need no check
            // of their own.
            Fail("expected an integer from " + std::to_string(min) + " to " + std::to_string(max) +
                 ", found " + value_.dump());
        }
        return value_.get<std::int64_t>();
    }

    double Number() const {
        if (!value_.is_number()) {
            Expected("a number");
        }
        const double number = value_.get<double>();
        if (!std::isfinite(number)) {
            Fail("the number is out of range");
        }
        return number;
    }

    float Float() const {
        const double number = Number();
        // 1e39 is a finite double but lies beyond a float, and converting it would be undefined.
        // The test comes before the cast for that reason.
        if (std::fabs(number) > std::numeric_limits<float>::max()) {
            Fail("the number is out of range");
        }
        return static_cast<float>(number);
    }

    std::string Text() const {
        if (!value_.is_string()) {
            Expected("a text");
        }
        return value_.get<std::string>();
    }

    bool Boolean() const {
        if (!value_.is_boolean()) {
            Expected("true or false");
        }
        return value_.get<bool>();
    }

    Vector Location() const {
        Array(3, "numbers");
        return {At(0).Float(), At(1).Float(), At(2).Float()};
    }

    const std::string& Path() const { return path_; }

private:
    const json& value_;
    std::string path_;
    const std::string& source_;
};

// Builds the document from the parser's events, as the library's own builder does, and also
// knows where it is: an error names the field it happened in, and a key that comes twice in
// one object is an error rather than the last one silently winning.
class DocumentReader final : public json::json_sax_t {
public:
    // Keeps a reference to the source and a view of the text; both must live as long as the
    // reader.
    DocumentReader(const std::string& source, std::string_view text)
        : source_(source), text_(text) {}

    json& Document() { return root_; }
    const std::string& Error() const { return error_; }

    // Each event returns true to go on and false to stop the parse. A value is stored where the
    // innermost open container expects it.
    bool null() override { return Put(nullptr); }
    bool boolean(bool value) override { return Put(value); }
    bool number_integer(json::number_integer_t value) override { return Put(value); }
    bool number_unsigned(json::number_unsigned_t value) override { return Put(value); }
    bool number_float(json::number_float_t value, const json::string_t& /*text*/) override {
        return Put(value);
    }
    bool string(json::string_t& value) override { return Put(std::move(value)); }
    bool binary(json::binary_t& value) override { return Put(json::binary(std::move(value))); }

    bool start_object(std::size_t /*size*/) override {
        // Asked before the container is placed, so a refused level leaves the document and the
        // stack as they were.
        if (!Deeper()) {
            return false;
        }
        json* object = Place(json::object());
        // The stack holds the address of the object inside the tree, so later members go straight
        // into it.
        open_.push_back({object, {}});
        return true;
    }
    bool key(json::string_t& name) override {
        Open& object = open_.back();
        // A member enters the object only when its value is placed, so `contains` sees the members
        // read before this one. The message names the object, not the member, hence Path(false).
        if (object.value->contains(name)) {
            error_ = source_ + ": " + Path(false) + ": the field \"" + name + "\" appears twice";
            return false;
        }
        object.key = std::move(name);
        return true;
    }
    bool end_object() override {
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t /*size*/) override {
        if (!Deeper()) {
            return false;
        }
        json* array = Place(json::array());
        open_.push_back({array, {}});
        return true;
    }
    bool end_array() override {
        open_.pop_back();
        return true;
    }

    bool parse_error(std::size_t position, const std::string& token,
                     const json::exception& error) override {
        // The number's member or index is known at this point, so the message can give its path
        // rather than a line and column.
        if (error.id == 406) { // a number beyond the range of a double
            error_ = source_ + ": " + Path() + ": the number " + token + " is out of range";
            return false;
        }
        // The library's text reads "[json.exception.parse_error.101] parse error at line ...".
        std::string reason = error.what();
        // Cuts up to and including "] ", and leaves the text alone if it does not have that
        // prefix.
        if (const auto end = reason.find("] ");
            reason.starts_with("[json.") && end != reason.npos) {
            reason.erase(0, end + 2);
        }
        // Two habits from other formats, said in the reader's words rather than the parser's.
        const std::string habit = Habit(position);
        // The part up to the first ": " says the line and column and is kept; only the explanation
        // after it is replaced.
        if (const auto place = reason.find(": "); !habit.empty() && place != reason.npos) {
            reason = reason.substr(0, place + 2) + habit;
        }
        error_ = source_ + ": malformed JSON: " + reason;
        return false;
    }

private:
    // What a comment or a trailing comma at the parser's stop means; empty for anything else.
    // The parser stops just after the character it could not take, `position` characters in.
    std::string Habit(std::size_t position) const {
        // At position 0 or past the end, as when the text breaks off, there is no character to
        // look at.
        if (position == 0 || position > text_.size()) {
            return {};
        }
        const char stop = text_[position - 1];
        if (stop == '/') {
            return "JSON has no comments; remove the comment";
        }
        if ((stop == '}' || stop == ']') && position >= 2) {
            // The stop is at index position - 1, so the search goes back from position - 2. In
            // "[1, ]" the parser stops at position 5 on the bracket at index 4; from index 3 the
            // search skips the space and finds the comma at index 2.
            const std::size_t before = text_.find_last_not_of(" \t\r\n", position - 2);
            if (before != std::string_view::npos && text_[before] == ',') {
                return std::string("remove the trailing comma before '") + stop + "'";
            }
        }
        return {};
    }

    // Whether one more level of nesting is allowed; the message when not. Everything that walks
    // the document later (copies, saved sessions, messages naming a path) goes as deep as it
    // does, so the depth is bounded here, once.
    bool Deeper() {
        // The stack's size is the number of containers open around the new one, so exactly
        // kMaxNesting levels are allowed.
        if (open_.size() < kMaxNesting) {
            return true;
        }
        error_ = source_ + ": " + Path() + ": the document nests deeper than " +
                 std::to_string(kMaxNesting) + " levels of objects and arrays";
        return false;
    }

    // The pointers stay good while the stack holds them: only the innermost container grows, and
    // when an array reallocates, the elements it moves are already closed.
    struct Open {
        json* value;
        std::string key; // the member being read, in an object
    };

    // The path of the value being read; with `inKey` false, of the innermost object itself.
    std::string Path(bool inKey = true) const {
        // Built from the outermost container inwards. While "car" of the third player is read, the
        // players array already holds three objects, the open one among them, giving 3 - 1 = 2 and
        // "$.players[2].car". An innermost array with two finished values gives [2], the place of
        // the value to come.
        std::string path = "$";
        for (std::size_t i = 0; i < open_.size(); ++i) {
            const Open& open = open_[i];
            const bool innermost = i + 1 == open_.size();
            if (open.value->is_object()) {
                if (!innermost || inKey) {
                    path += "." + open.key;
                }
            } else {
                // Earlier values are in place already; an outer array holds the one being read.
                path += "[" + std::to_string(open.value->size() - (innermost ? 0 : 1)) + "]";
            }
        }
        return path;
    }

    // Wraps a single value, which opens no level, so the address Place returns is not needed.
    template <class Value> bool Put(Value&& value) {
        Place(json(std::forward<Value>(value)));
        return true;
    }

    // Returns where the value now lives, so that a new object or array can be pushed on the stack.
    // With nothing open the value is the document itself.
    json* Place(json&& value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Open& parent = open_.back();
        if (parent.value->is_object()) {
            // The lookup creates the member: key() has refused a name the object already holds.
            json& member = (*parent.value)[parent.key];
            member = std::move(value);
            return &member;
        }
        parent.value->push_back(std::move(value));
        return &parent.value->back();
    }

    const std::string& source_;
    std::string_view text_;
    json root_;
    std::vector<Open> open_;
    std::string error_;
};

// Frames are kept in 64 bits but limited to what 32 bits hold, which leaves room for differences
// and sums of them.
constexpr std::int64_t kMaxFrame = std::numeric_limits<std::int32_t>::max();

// Legal values that are most likely mistakes, of one kind: one warning names the first and
// counts the others.
struct Oddity {
    // The full message with its path, made for the first case alone.
    std::string first;
    std::size_t count = 0;

    void Add(const Field& field, const std::string& what) {
        if (count++ == 0) {
            first = field.Where(what);
        }
    }
    void Report(std::vector<std::string>& warnings, const char* others) const {
        // With three cases the warning is the first one's message followed by "; 2 more " and
        // `others`; with none, nothing is added.
        if (count == 1) {
            warnings.push_back(first);
        } else if (count > 1) {
            warnings.push_back(first + "; " + std::to_string(count - 1) + " more " + others);
        }
    }
};

// A number as the scenario has it, for messages.
std::string Literal(const Field& field) {
    return field.Value().dump();
}

std::int64_t FrameOf(const Field& item) {
    return item.Required("frame").Integer(0, kMaxFrame);
}

// Also refuses a value that is not an array. Items are parsed in list order, and an exception from
// `parse` ends the walk.
template <class Parse> void EachItem(const Field& list, Parse parse) {
    const std::size_t count = list.Array();
    for (std::size_t i = 0; i < count; ++i) {
        parse(list.At(i));
    }
}

// A list of keyframes: objects with the given fields, in increasing frame order.
template <class Parse>
void EachKeyframe(const Field& list, std::initializer_list<const char*> fields, Parse parse) {
    // Unset for the first keyframe, which may therefore lie at any frame from 0 up. Equal frames
    // are refused as well as falling ones: Playback searches these lists by frame and divides by
    // the distance between neighbours.
    std::optional<std::int64_t> previous;
    EachItem(list, [&](const Field& item) {
        item.Object(fields);
        const std::int64_t frame = FrameOf(item);
        if (previous && frame <= *previous) {
            item.Member("frame").Fail("keyframes must come in increasing frame order, and this "
                                      "one does not come after frame " +
                                      std::to_string(*previous));
        }
        previous = frame;
        parse(item, frame);
    });
}

std::vector<CarKey> ParseCar(const Field& list, Oddity& fullTanks) {
    std::vector<CarKey> keys;
    // Lives outside the callback so that a keyframe without "boost" keeps the one before.
    // Keyframes with 0.5, nothing and null give 0.5, 0.5 and no boost; before any is given it is
    // 0.
    std::optional<float> boost = 0.0f;
    EachKeyframe(list, {"frame", "location", "boost"}, [&](const Field& item, std::int64_t frame) {
        CarKey key;
        key.frame = frame;
        key.location = item.Required("location").Location();
        if (item.Has("boost")) {
            const Field amount = item.Member("boost");
            boost = amount.IsNull() ? std::nullopt : std::optional<float>(amount.Float());
            // The value is kept as written and only warned about. The test sits inside the branch,
            // so an amount carried over to later keyframes is counted once.
            if (boost && *boost > 1.0f) {
                fullTanks.Add(amount, Literal(amount) + " is above 1: a boost amount is the "
                                                        "fraction of a full tank, 0 to 1");
            }
        }
        key.boost = boost;
        keys.push_back(key);
    });
    // Playback reads a car's first keyframe without checking that there is one.
    if (keys.empty()) {
        list.Fail("a car needs at least one keyframe");
    }
    return keys;
}

ScriptedPlayer ParsePlayer(const Field& item, Oddity& fullTanks) {
    item.Object({"name", "team", "id", "car", "pri"});
    ScriptedPlayer player;
    const Field car = item.Required("car");
    // Returns before the other fields are read, so a null car keeps the defaults for them. Unknown
    // field names have been refused already.
    if (car.IsNull()) {
        player.nullCar = true;
        return player;
    }
    player.car = ParseCar(car, fullTanks);
    if (item.Has("pri")) {
        // The field can only say that the PRI is missing: null is its one legal value, and leaving
        // it out means the car has one.
        if (!item.Member("pri").IsNull()) {
            item.Member("pri").Expected("null (a car without a PRI)");
        }
        player.nullPri = true;
    }
    if (item.Has("name")) {
        player.name = item.Member("name").Text();
    }
    if (item.Has("id")) {
        player.id = item.Member("id").Text();
    }
    if (item.Has("team")) {
        // The range matches the 8-bit team number, so the cast loses nothing. Whether the team has
        // an entry is checked later, in CheckPlayers.
        player.team = static_cast<std::uint8_t>(item.Member("team").Integer(0, 255));
    }
    return player;
}

std::vector<CameraKey> ParseCamera(const Field& list, Oddity& degrees) {
    std::vector<CameraKey> keys;
    // The shot before the first keyframe. Each keyframe changes the fields it gives and the rest
    // carry over: one with only "fov": 60 keeps the position, rotation, state and focus of the
    // keyframe before.
    CameraShot shot{{0.0f, -7000.0f, 1500.0f}, {-1800, 16384, 0}, 90.0f, kFlyCameraState, ""};
    const auto fields = {"frame", "null", "location", "rotation", "fov", "state", "focus"};
    EachKeyframe(list, fields, [&](const Field& item, std::int64_t frame) {
        CameraKey key;
        key.frame = frame;
        // "null": false means the same as leaving it out. The other fields of a null keyframe are
        // still read and carry over to the ones after it.
        key.null = item.Has("null") && item.Member("null").Boolean();
        if (item.Has("location")) {
            shot.location = item.Member("location").Location();
        }
        if (item.Has("rotation")) {
            const Field rotation = item.Member("rotation");
            rotation.Array(3, "integers");
            constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
            constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
            shot.rotation = {static_cast<std::int32_t>(rotation.At(0).Integer(kMin, kMax)),
                             static_cast<std::int32_t>(rotation.At(1).Integer(kMin, kMax)),
                             static_cast<std::int32_t>(rotation.At(2).Integer(kMin, kMax))};
            // Two degrees is 364 units: a camera turned by less than that on every axis, but
            // not level, was most likely written in degrees.
            const Rotator& r = shot.rotation;
            const auto small = [](std::int32_t angle) { return angle >= -360 && angle <= 360; };
            // [0, 90, 0] is warned about. [0, 0, 0] is level and [-10, 16384, 0] has one large
            // angle, so neither is. The rotation is used as written in any case.
            if (small(r.Pitch) && small(r.Yaw) && small(r.Roll) &&
                (r.Pitch != 0 || r.Yaw != 0 || r.Roll != 0)) {
                degrees.Add(rotation, Literal(rotation) +
                                          " looks like degrees: rotations are in the engine's "
                                          "units, 65536 to a turn (90 degrees is 16384)");
            }
        }
        if (item.Has("fov")) {
            shot.fov = item.Member("fov").Float();
        }
        if (item.Has("state")) {
            shot.state = item.Member("state").Text();
        }
        if (item.Has("focus")) {
            shot.focus = item.Member("focus").Text();
        }
        key.shot = shot;
        // Stores a copy of the shot as it stands, so later changes do not reach this keyframe.
        keys.push_back(key);
    });
    return keys;
}

// An empty list is legal, unlike a car's, and gives a world without a ball.
std::vector<BallKey> ParseBall(const Field& list) {
    std::vector<BallKey> keys;
    EachKeyframe(list, {"frame", "location"}, [&](const Field& item, std::int64_t frame) {
        keys.push_back({frame, item.Required("location").Location()});
    });
    return keys;
}

// A name the game's name table holds, as a key or gameKey input names it.
void CheckKeyName(const Field& field, const std::string& name) {
    // Built on the first call and kept for the rest of the run. Sorted here because the search
    // below needs it, whatever order the names come in.
    static const std::vector<std::string> known = [] {
        std::vector<std::string> names;
        for (const auto& [key, index] : DefaultNames()) {
            names.push_back(key);
        }
        std::sort(names.begin(), names.end());
        return names;
    }();
    if (std::binary_search(known.begin(), known.end(), name)) {
        return;
    }
    static const char* const kDigits[] = {"Zero", "One", "Two",   "Three", "Four",
                                          "Five", "Six", "Seven", "Eight", "Nine"};
    // A single digit gets its word directly, "1" giving "One", as no spelling comparison would
    // connect the two. Anything else goes to DidYouMean.
    const std::string hint =
        name.size() == 1 && name[0] >= '0' && name[0] <= '9'
            ? std::string(" (did you mean \"") + kDigits[name[0] - '0'] + "\"?)"
            : DidYouMean(name, known);
    field.Fail("the game has no key named \"" + name + "\"" + hint +
               "; key names are \"A\" to \"Z\", \"Zero\" to \"Nine\", \"SpaceBar\", "
               "\"Escape\", \"Enter\"");
}

// An input of the script (`frames` above 0: it has a frame before that) or of a played run (0:
// it has none, the run gives it).
ScenarioInput ParseInput(const Field& item, std::int64_t frames) {
    // Checked by hand instead of through Object, because a wrong field here gets a message about
    // input kinds.
    if (!item.Value().is_object()) {
        item.Expected("an object");
    }
    ScenarioInput input;
    // The loop looks for the one member that names the kind, passing over the fields that may
    // stand beside it, and so catches both a second kind and an unknown one.
    const char* kind = nullptr;
    for (const auto& [key, unused] : item.Value().items()) {
        if (key == "frame" && frames == 0) {
            item.Member("frame").Fail("an input of a played run has no frame of its own: it runs "
                                      "in the run's first frame");
        }
        if (key == "frame" || key == "type" || key == "note") {
            continue;
        }
        if (key != "key" && key != "command" && key != "gameKey") {
            item.Fail("unknown input kind \"" + key +
                      "\" (an input has one of key, command, "
                      "gameKey)");
        }
        if (kind != nullptr) {
            item.Fail("an input has only one of key, command, gameKey");
        }
        // Points to a literal rather than to `key`, which belongs to the loop and is gone after
        // it.
        kind = key == "key" ? "key" : key == "command" ? "command" : "gameKey";
    }
    if (kind == nullptr) {
        item.Fail("no input kind (an input has one of key, command, gameKey)");
    }
    if (frames > 0) {
        // The range ends at the replay's last frame, frames - 1.
        input.frame = item.Required("frame").Integer(0, frames - 1);
    }
    input.text = item.Member(kind).Text();
    // The first letter is enough to tell the three kinds apart: k, c and g.
    input.kind = kind[0] == 'k'   ? InputKind::Key
                 : kind[0] == 'c' ? InputKind::Command
                                  : InputKind::GameKey;
    // A command is free text for the console, so its wording is not checked here.
    if (input.kind != InputKind::Command) {
        CheckKeyName(item.Member(kind), input.text);
    }
    if (item.Has("note")) {
        input.note = item.Member("note").Text();
    }
    if (input.kind == InputKind::GameKey) {
        // The type is required for a gameKey and refused for the other kinds, so that a misplaced
        // one is reported instead of ignored.
        if (!item.Has("type")) {
            item.Fail("a gameKey input needs its event \"type\"");
        }
        input.type = static_cast<std::uint8_t>(item.Member("type").Integer(0, 255));
    } else if (item.Has("type")) {
        item.Member("type").Fail("only a gameKey input has an event type");
    }
    return input;
}

// Players the plugin could not tell apart, or would show otherwise than meant. Two cars of one
// id are an error: the camera follows a player by the id, and which car it chased would be a
// matter of list order. The rest are warnings.
void CheckPlayers(const Field& root, Scenario& scenario) {
    // The scenario has a player list even when the document has no "players" field, and the
    // messages below need the document's own items. Without them there is nothing to check.
    if (!scenario.players || !root.Has("players")) {
        return;
    }
    const Field list = root.Member("players");
    const std::vector<ScriptedPlayer>& players = *scenario.players;
    Oddity sameName, noTeam, noName, noId, teamLeftOut;
    for (std::size_t i = 0; i < players.size(); ++i) {
        const ScriptedPlayer& player = players[i];
        if (player.nullCar) {
            continue;
        }
        // Item i belongs to player i, because parsing added one player for each item, null cars
        // included.
        const Field item = list.At(i);
        // A car without a PRI has no name, team or id to give: the plugin leaves it out.
        if (!player.nullPri && !item.Has("name")) {
            noName.Add(item, "no \"name\": the player bar shows the player as \"\" before its "
                             "number key; give the name the scoreboard shows");
        }
        if (!player.nullPri && !item.Has("id")) {
            noId.Add(item, "no \"id\": the camera focuses a player by \"Player_\" + id, and this "
                           "one's is \"Player_\"; give its unique-id text");
        }
        // Team 0 without an entry is warned of below, at the same place.
        const bool teamHasEntry = !scenario.teams || player.team < scenario.teams->size();
        if (!player.nullPri && !item.Has("team") && teamHasEntry) {
            teamLeftOut.Add(item, "no \"team\": the player is on team 0; give its team, 0 or 1");
        }
        // Gives the path of the first earlier player with a car for which `same` holds, or an
        // empty text. Each player looks only backwards, so a pair is reported once, at the later
        // of the two.
        const auto earlier = [&](auto same) {
            for (std::size_t j = 0; j < i; ++j) {
                if (!players[j].nullCar && same(players[j])) {
                    return "$.players[" + std::to_string(j) + "]";
                }
            }
            return std::string();
        };
        if (const std::string other =
                earlier([&](const ScriptedPlayer& p) { return p.id == player.id; });
            !player.id.empty() && !other.empty()) {
            item.Member("id").Fail("the id \"" + player.id + "\" is also " + other +
                                   "'s: the camera follows a player by the id, which must be "
                                   "unique");
        }
        if (const std::string other =
                earlier([&](const ScriptedPlayer& p) { return p.name == player.name; });
            !player.name.empty() && !other.empty()) {
            sameName.Add(item.Member("name"), "the name \"" + player.name + "\" is also " + other +
                                                  "'s: the player bar cannot tell them "
                                                  "apart");
        }
        // A null team list stands for a null handle on purpose; a list too short is a slip.
        if (scenario.teams && player.team >= scenario.teams->size()) {
            const std::string team = std::to_string(player.team);
            const std::string teams = std::to_string(scenario.teams->size());
            noTeam.Add(
                item.Has("team") ? item.Member("team") : item,
                "team " + team + " has no entry in \"teams\" (" +
                    (scenario.teams->empty() ? std::string("none given") : teams + " given") +
                    (player.team <= 1
                         ? "): the player bar shows the player in grey; add a "
                           "{\"fontColor\": [r, g, b, a]} for each team"
                         : "): the plugin lists teams 0 and 1 only, so this player has "
                           "no number key"));
        }
    }
    // One warning for each kind, in this order, however many players it concerns.
    noName.Report(scenario.warnings, "players without a name");
    noId.Report(scenario.warnings, "players without an id");
    teamLeftOut.Report(scenario.warnings, "players without a team");
    sameName.Report(scenario.warnings, "players of a name given before");
    noTeam.Report(scenario.warnings, "players on teams without an entry");
}

// A console line for one of the plugin's commands that the plugin would ignore.
void CheckCommand(const Field& field, const std::string& line, Oddity& ignored) {
    std::istringstream words(line);
    std::string command, side;
    // Splits at whitespace and reads two words: anything after the side is not looked at, and a
    // missing side leaves the text empty.
    words >> command >> side;
    if (command == "set_camera_side" && side != "blue" && side != "orange") {
        ignored.Add(field, (side.empty() ? std::string("set_camera_side without a side")
                                         : "set_camera_side " + side) +
                               ": the plugin ignores it; the sides are blue and orange");
    }
}

// Takes the whole 32-bit range, so an angle of more than a turn or a negative one is legal.
std::int32_t Angle(const Field& field) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(field.Integer(kMin, kMax));
}

std::vector<PlayedRun> ParsePlayed(const Field& list, std::int64_t frames) {
    std::vector<PlayedRun> runs;
    std::int64_t total = 0;
    // A run that plays nothing has nothing to show or compare: not a success.
    if (list.Array() == 0) {
        list.Fail("the timeline is empty: a session plays at least one frame");
    }
    EachItem(list, [&](const Field& item) {
        item.Object({"frame", "count", "step", "inputs", "camera"});
        PlayedRun run;
        // Checked alone first; the run's last frame is checked once count and step are known.
        run.frame = item.Required("frame").Integer(0, frames - 1);
        if (item.Has("count")) {
            run.count = item.Member("count").Integer(1, kMaxPlayedFrames);
        }
        if (item.Has("step")) {
            // A negative step plays backwards and 0 repeats one frame. A larger step than frames -
            // 1 could not stay inside the replay.
            run.step = item.Member("step").Integer(-(frames - 1), frames - 1);
        }
        // Frame 10 with count 5 and step -2 ends at 10 + 4 * -2 = 2. The frames move in equal
        // steps, so if the first and last are inside the replay, all between them are.
        const std::int64_t last = run.frame + (run.count - 1) * run.step;
        if (last < 0 || last >= frames) {
            // Blames the step where one is written, and otherwise the count.
            item.Member(item.Has("step") ? "step" : "count")
                .Fail("the run's last frame would be " + std::to_string(last) +
                      "; the replay has frames 0 to " + std::to_string(frames - 1));
        }
        total += run.count;
        // Tested after each run, so the error names the run that goes over the limit and the total
        // stays small.
        if (total > kMaxPlayedFrames) {
            (item.Has("count") ? item.Member("count") : item)
                .Fail("the played frames add up to more than " + std::to_string(kMaxPlayedFrames));
        }
        if (item.Has("inputs")) {
            EachItem(item.Member("inputs"), [&](const Field& input) {
                // The 0 tells ParseInput that the input may not give a frame; the line after sets
                // the run's own.
                run.inputs.push_back(ParseInput(input, 0));
                run.inputs.back().frame = run.frame;
            });
        }
        if (item.Has("camera")) {
            const Field camera = item.Member("camera");
            camera.Object({"location", "rotation", "fov"});
            // A run's camera has to give all three fields: unlike a camera keyframe it has no
            // earlier one to take them from.
            const Field rotation = camera.Required("rotation");
            rotation.Array(3, "integers");
            run.camera =
                CameraPose{camera.Required("location").Location(),
                           {Angle(rotation.At(0)), Angle(rotation.At(1)), Angle(rotation.At(2))},
                           camera.Required("fov").Float()};
        }
        runs.push_back(std::move(run));
    });
    return runs;
}

} // namespace

// Parse compares against these same names, so the spelling lives in one place.
const char* TextMetricsName(TextMetricsKind kind) {
    return kind == TextMetricsKind::Font ? "font" : "fixed";
}

namespace {

// Order matters: "frames" comes before inputs, snapshots and played runs, which are checked
// against it, and CheckPlayers after both teams and players. The first error ends the parse, and
// warnings are gathered until the end.
Scenario Parse(const Field& root) {
    // "$schema" names the schema for editors; the host ignores it.
    root.Object({"$schema", "canvas", "frames", "fps", "replay", "teams", "players", "camera",
                 "ball", "inputs", "ticks", "snapshots", "played", "cutShort", "textMetrics"});
    Scenario scenario;
    if (root.Has("textMetrics")) {
        const Field metrics = root.Member("textMetrics");
        const std::string name = metrics.Text();
        if (name == TextMetricsName(TextMetricsKind::Font)) {
            scenario.textMetrics = TextMetricsKind::Font;
        } else if (name != TextMetricsName(TextMetricsKind::Fixed)) {
            metrics.Fail("expected \"fixed\" or \"font\", found \"" + name + "\"");
        }
    }
    if (root.Has("canvas")) {
        const Field canvas = root.Member("canvas");
        canvas.Array(2, "integers");
        // Cairo draws on surfaces up to 32767 pixels a side.
        scenario.canvas = {static_cast<std::int32_t>(canvas.At(0).Integer(1, 32767)),
                           static_cast<std::int32_t>(canvas.At(1).Integer(1, 32767))};
    }
    scenario.frames = root.Required("frames").Integer(1, kMaxFrame);
    if (root.Has("fps")) {
        scenario.fps = root.Member("fps").Number();
        if (!(scenario.fps >= kMinFps && scenario.fps <= kMaxFps)) {
            root.Member("fps").Fail("expected a number from 1 to 1000, found " +
                                    root.Member("fps").Value().dump());
        }
    }
    if (root.Has("replay")) {
        // The order EachKeyframe enforces is what lets Playback find the last switch by binary
        // search.
        EachKeyframe(root.Member("replay"), {"frame", "on"},
                     [&](const Field& item, std::int64_t frame) {
                         scenario.replay.push_back({frame, item.Required("on").Boolean()});
                     });
    }
    // Left out means an empty list and null means no list at all; Playback keeps the two apart.
    // Players follow the same rule below.
    scenario.teams.emplace();
    Oddity brightColours, fullTanks;
    if (root.Has("teams") && root.Member("teams").IsNull()) {
        scenario.teams.reset();
    } else if (root.Has("teams")) {
        EachItem(root.Member("teams"), [&](const Field& item) {
            item.Object({"fontColor"});
            // A team that gives no colour is opaque white.
            LinearColor color{1.0f, 1.0f, 1.0f, 1.0f};
            if (item.Has("fontColor")) {
                const Field rgba = item.Member("fontColor");
                rgba.Array(4, "numbers");
                color = {rgba.At(0).Float(), rgba.At(1).Float(), rgba.At(2).Float(),
                         rgba.At(3).Float()};
                // Each component above 1 counts separately, and the colour is still used as
                // written.
                for (std::size_t i = 0; i < 4; ++i) {
                    if (rgba.At(i).Float() > 1.0f) {
                        brightColours.Add(rgba.At(i), Literal(rgba.At(i)) +
                                                          " is above 1: colour components go "
                                                          "from 0 to 1");
                    }
                }
            }
            scenario.teams->push_back(color);
        });
    }
    scenario.players.emplace();
    if (root.Has("players") && root.Member("players").IsNull()) {
        scenario.players.reset();
    } else if (root.Has("players")) {
        EachItem(root.Member("players"), [&](const Field& item) {
            scenario.players->push_back(ParsePlayer(item, fullTanks));
        });
    }
    Oddity degrees;
    // Left out, the camera gets one keyframe at frame 0 with ParseCamera's starting shot. Written
    // as null, the list stays empty and there is no camera.
    if (!root.Has("camera")) {
        scenario.camera =
            ParseCamera(Field(json::array({{{"frame", 0}}}), "$.camera", ""), degrees);
    } else if (!root.Member("camera").IsNull()) {
        scenario.camera = ParseCamera(root.Member("camera"), degrees);
    }
    // Null and left out mean the same here, as the ball has a plain list: no ball.
    if (root.Has("ball") && !root.Member("ball").IsNull()) {
        scenario.ball = ParseBall(root.Member("ball"));
    }
    Oddity ignoredCommands;
    if (root.Has("inputs")) {
        EachItem(root.Member("inputs"), [&](const Field& item) {
            scenario.inputs.push_back(ParseInput(item, scenario.frames));
            if (scenario.inputs.back().kind == InputKind::Command) {
                CheckCommand(item.Member("command"), scenario.inputs.back().text, ignoredCommands);
            }
        });
    }
    if (root.Has("ticks")) {
        scenario.ticks = static_cast<std::int32_t>(root.Member("ticks").Integer(0, 1000));
    }
    if (root.Has("snapshots")) {
        const Field list = root.Member("snapshots");
        const std::size_t count = list.Array();
        // Created even for an empty list: [] asks for no snapshots, while leaving the field out
        // asks for the regular ones.
        auto& frames = scenario.snapshots.emplace();
        for (std::size_t i = 0; i < count; ++i) {
            frames.push_back(list.At(i).Integer(0, scenario.frames - 1));
        }
        // [60, 30, 60] becomes [30, 60]. IsSnapshot searches the list by halves, and
        // SnapshotsBetween counts entries, where a repeated frame would count twice.
        std::sort(frames.begin(), frames.end());
        frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    }
    if (root.Has("played")) {
        scenario.played = ParsePlayed(root.Member("played"), scenario.frames);
    }
    // A session whose window ended early says why; it plays as any other.
    if (root.Has("cutShort")) {
        // Read only to check that it is a text; the value is dropped.
        root.Member("cutShort").Text();
    }
    CheckPlayers(root, scenario);
    // Warnings come out grouped by kind, those about players first, and not in document order.
    brightColours.Report(scenario.warnings, "colour components above 1");
    fullTanks.Report(scenario.warnings, "boost amounts above 1");
    degrees.Report(scenario.warnings, "rotations that look like degrees");
    ignoredCommands.Report(scenario.warnings, "set_camera_side lines the plugin ignores");
    return scenario;
}

} // namespace

// The spacing used when the scenario lists no snapshots: frames 0, 30, 60 and so on.
constexpr std::int64_t kSnapshotEvery = 30;

bool Scenario::IsSnapshot(std::int64_t frame) const {
    if (!snapshots) {
        // With 100 frames these are 0, 30, 60 and 90. The range is tested here because nothing
        // else limits the rule; a given list was checked against it when parsed.
        return frame >= 0 && frame < frames && frame % kSnapshotEvery == 0;
    }
    return std::binary_search(snapshots->begin(), snapshots->end(), frame);
}

// Counts the snapshots from `first` to `last`, both included.
std::int64_t Scenario::SnapshotsBetween(std::int64_t first, std::int64_t last) const {
    if (first > last) {
        return 0;
    }
    if (!snapshots) {
        // The last multiple at or below `last` minus the first at or above `first`, plus one. From
        // 10 to 95: 95 / 30 = 3, 39 / 30 = 1, so 3 - 1 + 1 = 3, for 30, 60 and 90. From 31 to 59:
        // 1 - 2 + 1 = 0. It needs `first` at 0 or above, since division rounds towards zero, and
        // `last` inside the replay, as it does not look at `frames`.
        return last / kSnapshotEvery - (first + kSnapshotEvery - 1) / kSnapshotEvery + 1;
    }
    // The distance between the two bounds is the number of entries in the range: in [30, 60, 90],
    // 30 to 60 gives 2 - 0 = 2.
    return std::upper_bound(snapshots->begin(), snapshots->end(), last) -
           std::lower_bound(snapshots->begin(), snapshots->end(), first);
}

Scenario ParseScenario(std::string_view text, const std::string& source) {
    DocumentReader reader(source, text);
    // The reader stops at the first fault it meets and keeps the message.
    if (!json::sax_parse(text, &reader) || !reader.Error().empty()) {
        // The general message serves a parse that failed without leaving one.
        throw ScenarioError(reader.Error().empty() ? source + ": malformed JSON" : reader.Error());
    }
    // The document ends with the reader on return, so Parse copies whatever it keeps into the
    // scenario.
    return Parse(Field(reader.Document(), "$", source));
}

Scenario LoadScenarioFile(const std::filesystem::path& path) {
    return ParseScenario(ReadScenarioText(path), path.string());
}

std::string ReadScenarioText(const std::filesystem::path& path) {
    const std::string source = path.string();
    std::error_code error;
    // On Linux a directory can be opened like a file and fails only when read, so it is caught
    // first. With the error code the call does not throw: a path that cannot be examined goes on
    // to the open, which reports it.
    if (std::filesystem::is_directory(path, error)) {
        throw ScenarioError(source + ": cannot read the scenario: it is a directory");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw ScenarioError(source + ": cannot read the scenario: " + std::strerror(errno));
    }
    // Read in pieces up to the limit: the size a FIFO or /proc file reports says nothing.
    std::string text;
    char buffer[1 << 16];
    // The last piece is usually short: read then fails but gcount is above 0, so the piece is
    // still taken. For 70000 bytes the pieces are 65536 and 4464, and the next read gives 0 and
    // ends the loop.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(file.gcount()));
        // Checked after each piece, so a source without an end is given up at most one buffer past
        // the limit. A text of exactly the limit is accepted.
        if (text.size() > kMaxScenarioBytes) {
            throw ScenarioError(source + ": the scenario is larger than " +
                                std::to_string(kMaxScenarioBytes >> 20) +
                                " MiB, the most tactora-host reads");
        }
    }
    // The loop ends in the same way at the end of the file and at a read error; only the latter
    // sets bad(). Without this, part of a scenario would be parsed as if it were whole.
    if (file.bad()) {
        throw ScenarioError(source + ": cannot read the scenario: " + std::strerror(errno));
    }
    return text;
}

} // namespace host
