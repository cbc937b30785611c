#!/usr/bin/env python3
"""scripts/sound_end.py, the sample run's sound's-end check, on recordings
doctored by hand: a 1 kHz sine as the headless device records it (44.1 kHz
stereo, louder on one side), with stretches of it heard twice, jumped over or
silenced, ending by itself or with a stop's fade."""
import array
import math
import os
import subprocess
import sys
import tempfile
import unittest
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "sound_end.py")
RATE = 44100
DATA_SECONDS = 1.0


def sine(frames):
    return [int(round(3000 * math.sin(2 * math.pi * 1000.0 * f / RATE))) for f in range(frames)]


def fade_out_at(x, at):
    """A stop at frame `at`: 10 ms of a raised cosine, then nothing."""
    n = RATE // 100
    faded = x[:at]
    for k in range(n):
        faded.append(int(round(x[at + k] * (0.5 + 0.5 * math.cos(math.pi * (k + 1) / (n + 1))))))
    return faded


def replay(x, at, frames):
    return x[:at] + x[at - frames:at] + x[at:]


def skip(x, at, frames):
    return x[:at] + x[at + frames:]


def hole(x, at, frames):
    return x[:at] + [0] * frames + x[at:]


# Each case: its name, how the sine is doctored, whether the run passes and
# the words its line must hold.
MID = RATE // 2 + 11  # half a second in, mid-wave
WHOLE = sine(int(DATA_SECONDS * RATE))
CASES = [
    ("clean, to its end", WHOLE, True, ["whole, to the end of its data"]),
    ("clean, faded", fade_out_at(WHOLE, 40000), True, ["fading out"]),
    ("8 ms replayed, to its end", replay(WHOLE, MID, 353), False, ["1 replay(s)", "phase jumped back"]),
    ("8 ms replayed, faded", fade_out_at(replay(WHOLE, MID, 353), 40000), False, ["fading out", "1 replay(s)"]),
    # 50 ms is 50 whole waves of 1 kHz: the phase is as it was, the length tells.
    ("50 ms replayed, to its end", replay(WHOLE, MID, 2205), False, ["heard 0.050 s longer than its data"]),
    ("50 ms skipped, to its end", skip(WHOLE, MID, 2205), True, ["0.050 s of it skipped"]),
    ("8 ms skipped, to its end", skip(WHOLE, MID, 353), True, ["1 skip(s)", "phase jumped forward"]),
    # A jump is read within a wave: 50 waves and 5 frames skipped is 5 frames
    # forward (50 waves less 5 frames would read as 5 frames heard twice).
    ("50 ms and 5 frames skipped, faded", fade_out_at(skip(WHOLE, MID, 2210), 40000), True,
     ["fading out", "1 skip(s)"]),
    ("a 5 ms hole", hole(WHOLE, MID, 220), True, ["1 silent hole(s)"]),
    ("cut at full level", WHOLE[:40011], False, ["cut it at full level"]),
]
# A stop comes at any phase of the wave: wherever a crest falls within the
# fade, it is a fade (a loaded sample run once read one as a cut).
CASES += [("faded %d frames further on" % k, fade_out_at(WHOLE, 40000 + k), True, ["fading out"])
          for k in range(0, 44, 3)]


def write(path, left_right):
    samples = array.array("h")
    for v in left_right:
        samples.extend((v // 8, v))  # the sine's side is the right
    if sys.byteorder == "big":
        samples.byteswap()
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(samples.tobytes())


class SoundEnd(unittest.TestCase):
    def run_check(self, x, seconds=DATA_SECONDS):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "sound.wav")
            write(path, [0] * (RATE // 10) + x + [0] * (RATE // 10))
            done = subprocess.run([sys.executable, SCRIPT, path, str(seconds)], capture_output=True, text=True)
        return done.returncode, done.stdout.strip()

    def test_each_doctored_recording_is_named_and_judged(self):
        for name, x, passes, words in CASES:
            with self.subTest(name):
                code, line = self.run_check(x)
                self.assertEqual(code, 0 if passes else 1, line)
                for word in words:
                    self.assertIn(word, line)
                if "replayed" not in name:
                    self.assertNotIn("replay(s)", line)
                if "skipped" not in name:
                    self.assertNotIn("skip(s)", line)

    def test_a_file_that_is_not_a_recording_is_said_and_fails(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "sound.wav")
            with open(path, "wb") as f:
                f.write(b"not a wave file")
            done = subprocess.run([sys.executable, SCRIPT, path, "1.0"], capture_output=True, text=True)
        self.assertEqual(done.returncode, 1)
        self.assertIn("cannot be read", done.stdout)


if __name__ == "__main__":
    unittest.main()
