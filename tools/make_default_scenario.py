#!/usr/bin/env python3
"""Writes scenarios/default.json, the built-in replay of tactora-host.

scenarios/default.json is already made from the recorded match and kept in the repository;
run this only to change the default replay. The recorded match is not part of the repository:
pass its file.

The cars' and the ball's motion is sampled from eight seconds of a recorded three-against-three
match; the camera and the inputs are scripted here so that the replay shows every feature of
the plugin. The match is a CSV file with a header line and these columns:

  frame   frame number, from 0
  time    seconds from the start of the recording (the frame rate varies)
  kind    "car" or "ball"
  slot    the player's number, 0 to 5 (empty for the ball)
  team    0 or 1 (empty for the ball)
  x, y, z world position, z up
  boost   the car's boost as a fraction of a full tank, 0 to 1 (empty for the ball)

Usage: tools/make_default_scenario.py MATCH.csv [OUT.json]
"""

import argparse
import bisect
import csv
import json
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
DEFAULT_OUT = HERE.parent / "scenarios/default.json"

FPS = 60
FRAMES = 480
START = 155.04  # seconds into the recording: a run from the blue half to the orange corner
KEY_EVERY = 10  # frames between sampled keyframes

# slot -> (name, team, unique id); the names sort so that the number keys read 1-3 blue, 4-6 orange
PLAYERS = {1: ("Aster", 0, "1001"), 2: ("Brook", 0, "1002"), 3: ("Cinder", 0, "1003"),
           0: ("Dune", 1, "1004"), 4: ("Ember", 1, "1005"), 5: ("Flint", 1, "1006")}
CAR_ORDER = [0, 1, 2, 3, 4, 5]  # the replay's car list, as the recording numbers the slots


def yaw(degrees):
    return round(degrees * 65536 / 360)


# Inside the field box, so that the camera's aim leaves the box through the floor or a wall.
CAMERA = [
    {"frame": 0, "location": [-3800, -4900, 1400], "rotation": [yaw(-11), yaw(30), 0], "fov": 90,
     "state": "CameraState_ReplayFly_TA", "focus": ""},
    # the sweep that the play line follows
    {"frame": 40, "location": [-3800, -4900, 1400], "rotation": [yaw(-12), yaw(36), 0]},
    {"frame": 130, "location": [-3600, -4700, 1450], "rotation": [yaw(-14.5), yaw(70), 0]},
    {"frame": 160, "location": [-3500, -4600, 1500], "rotation": [yaw(-14), yaw(72), 0]},
]

INPUTS = [
    {"frame": 10, "key": "X"},            # crosshair on
    {"frame": 20, "key": "B"},            # boost amounts on
    {"frame": 40, "key": "V"},            # start a play line ...
    {"frame": 130, "key": "V"},           # ... and finish it after the sweep
    {"frame": 160, "key": "One"},         # camera on player 1
    {"frame": 220, "key": "Four"},        # camera on player 4
    {"frame": 280, "gameKey": "Seven", "type": 0},  # the Fly key after six players
    {"frame": 330, "command": "set_camera_side orange"},
    {"frame": 380, "key": "O"},           # hide the HUD
    {"frame": 430, "key": "O"},           # and show it again
]


def read_tracks(path):
    cars, ball = {}, []
    with open(path, newline="") as file:
        for row in csv.DictReader(file):
            sample = (float(row["time"]), float(row["x"]), float(row["y"]), float(row["z"]),
                      float(row["boost"]) if row["boost"] else None)
            if row["kind"] == "ball":
                ball.append(sample)
            else:
                cars.setdefault(int(row["slot"]), []).append(sample)
    return cars, ball


def sample(track, time):
    """Position and boost at a time, linear between the recorded samples; None in a gap."""
    times = [s[0] for s in track]
    i = bisect.bisect_right(times, time)
    if i == 0 or i == len(track):
        return None
    a, b = track[i - 1], track[i]
    if b[0] - a[0] > 0.5:  # the car was demolished in between
        return None
    t = (time - a[0]) / (b[0] - a[0])
    x, y, z = (a[k] + (b[k] - a[k]) * t for k in (1, 2, 3))
    return x, y, z, a[4]


def parse_arguments():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\nUsage:")[0],
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("match", nargs="?", type=pathlib.Path,
                        help="the recorded match, a CSV file with the columns above")
    parser.add_argument("out", nargs="?", type=pathlib.Path, default=DEFAULT_OUT,
                        help="the scenario to write (default: %(default)s)")
    return parser.parse_args()


def main():
    arguments = parse_arguments()
    if arguments.match is None or not arguments.match.is_file():
        where = f"{arguments.match}: no such file" if arguments.match else "no recorded match given"
        sys.exit(f"make_default_scenario.py: {where}. scenarios/default.json is already made from "
                 "the recorded match and kept in the repository; to change it, pass the match's "
                 "CSV file (frame, time, kind, slot, team, x, y, z, boost; see --help): "
                 "tools/make_default_scenario.py MATCH.csv")
    try:
        cars, ball = read_tracks(arguments.match)
    except OSError as error:
        sys.exit(f"{arguments.match}: cannot read the recorded match: {error.strerror}")
    frames = range(0, FRAMES + KEY_EVERY, KEY_EVERY)
    players = []
    for slot in CAR_ORDER:
        name, team, uid = PLAYERS[slot]
        keys = []
        for frame in frames:
            at = sample(cars[slot], START + frame / FPS)
            if at is not None:
                keys.append({"frame": frame, "location": [round(at[0]), round(at[1]), round(at[2])],
                             "boost": round(at[3], 3)})
        players.append({"name": name, "team": team, "id": uid, "car": keys})
    ball_keys = []
    for frame in frames:
        at = sample(ball, START + frame / FPS)
        if at is not None:
            ball_keys.append({"frame": frame, "location": [round(at[0]), round(at[1]), round(at[2])]})

    scenario = {
        "canvas": [1280, 720],
        "frames": FRAMES,
        "fps": FPS,
        "teams": [{"fontColor": [0.35, 0.55, 1.0, 1.0]}, {"fontColor": [1.0, 0.6, 0.2, 1.0]}],
        "players": players,
        "ball": ball_keys,
        "camera": CAMERA,
        "inputs": INPUTS,
        "ticks": 1,
    }
    arguments.out.write_text(format_scenario(scenario))


def format_scenario(scenario):
    """JSON with one keyframe or input to a line."""
    def line(value):
        return json.dumps(value, separators=(", ", ": "))

    out = ["{"]
    items = list(scenario.items())
    for index, (key, value) in enumerate(items):
        comma = "," if index + 1 < len(items) else ""
        if key == "players":
            out.append('  "players": [')
            for p, player in enumerate(value):
                head = {k: v for k, v in player.items() if k != "car"}
                out.append("    " + line(head)[:-1] + ', "car": [')
                out.extend("      " + line(k) + ("," if i + 1 < len(player["car"]) else "")
                           for i, k in enumerate(player["car"]))
                out.append("    ]}" + ("," if p + 1 < len(value) else ""))
            out.append("  ]" + comma)
        elif isinstance(value, list) and value and isinstance(value[0], dict):
            out.append(f'  "{key}": [')
            out.extend("    " + line(v) + ("," if i + 1 < len(value) else "")
                       for i, v in enumerate(value))
            out.append("  ]" + comma)
        else:
            out.append(f'  "{key}": {line(value)}{comma}')
    out.append("}")
    return "\n".join(out) + "\n"


if __name__ == "__main__":
    main()
