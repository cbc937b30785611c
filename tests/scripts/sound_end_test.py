#!/usr/bin/env python3
"""scripts/sound_end.py, the sample run's sound's-end check, on recordings
doctored by hand: a 1 kHz sine as the headless device records it (44.1 kHz
stereo, louder on one side), with stretches of it heard twice, jumped over or
silenced, its phase slipping, a spike in it, ending by itself, cut or with a
stop's fade, and followed by silence or a fainter sound."""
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


def slip(frames, at, waves, by):
    """The sine whose wave slows (by > 0) or hurries over `waves` waves from
    frame `at`, coming out `by` frames behind (or ahead of) where it was, as
    where two copies of it a few frames apart are crossfaded."""
    n = round(waves * RATE / 1000.0)
    late = lambda f: by * min(1.0, max(0.0, (f - at) / n))
    return [int(round(3000 * math.sin(2 * math.pi * 1000.0 * (f - late(f)) / RATE))) for f in range(frames)]


def fade_moving_its_crossings(x, at, by):
    """A stop's fade whose crossings come later and later, `by` frames late at
    its end (a gain that falls between frames moves the crossing found between
    them): the wave itself is not heard twice."""
    n = RATE // 100
    faded = x[:at]
    for k in range(n):
        gain = 0.5 + 0.5 * math.cos(math.pi * (k + 1) / (n + 1))
        f = at + k - by * (k / n) ** 2
        faded.append(int(round(gain * 3000 * math.sin(2 * math.pi * 1000.0 * f / RATE))))
    return faded


def spike(x, at, value):
    return x[:at] + [value] + x[at + 1:]


def rounded_up(x, at):
    """The frame after the first upward crossing from `at` one higher: its
    step one larger than any other, as rounding makes now and then."""
    i = next(i for i in range(at, len(x)) if x[i - 1] < 0 <= x[i])
    return x[:i] + [x[i] + 1] + x[i + 1:]


# Each case: its name, how the sine is doctored, whether the run passes and
# the words its line must hold; then, if the case needs them, the check's
# figures it is run with: the sine data's length (`seconds`, 1 s when not
# said), how far the sine's voice had played when its stop came
# (`stopped_at`) and what the recording holds after the sine (`after`, 100 ms
# of silence when not said).
MID = RATE // 2 + 11  # half a second in, mid-wave
WHOLE = sine(int(DATA_SECONDS * RATE))
# A mixing step of 441 frames is ten whole waves of 1 kHz at 44.1 kHz: heard
# twice, it leaves the sine's frames as a clean one 10 ms longer.
BLOCK = RATE // 100
HUM = [int(round(40 * math.sin(2 * math.pi * 200.0 * f / RATE))) for f in range(RATE // 5)]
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
    ("10 ms replayed, to its end", replay(WHOLE, MID, BLOCK), False, ["heard 0.010 s longer than its data"]),
    # Where its voice stood at the stop tells a block heard twice before a
    # fade; nothing in the frames can.
    ("clean, faded, its stop's place known", fade_out_at(WHOLE, 40000), True, ["fading out"], dict(stopped_at=40000 / RATE)),
    ("10 ms replayed, faded, its stop's place known", fade_out_at(replay(WHOLE, MID, BLOCK), 40000), False,
     ["fading out", "heard 0.010 s longer before its fade"], dict(stopped_at=(40000 - BLOCK) / RATE)),
    ("10 ms skipped, faded, its stop's place known", fade_out_at(skip(WHOLE, MID, BLOCK), 40000), True,
     ["fading out", "0.010 s of it skipped before its fade"], dict(stopped_at=(40000 + BLOCK) / RATE)),
    ("clean, faded, its stop's place not known", fade_out_at(WHOLE, 40000), True, ["its length not judged"]),
    # The sine is what keeps its level: a fainter sound after it is not the
    # sine, and the step into it is the sine's end.
    ("cut at full level, a faint hum after it", WHOLE[:40011], False, ["cut it at full level"], dict(after=HUM)),
    ("cut at full level, an offset of one after it", WHOLE[:40011], False, ["cut it at full level"],
     dict(after=[1] * (RATE // 10))),
    ("clean, to its end, a faint hum after it", WHOLE, True, ["whole, to the end of its data"], dict(after=HUM)),
    # A spike is not the wave: the sine's own step stays its waves'.
    ("a spike, then cut at full level", spike(WHOLE, 10000, 5000)[:40011], False, ["cut it at full level"]),
    ("a spike, then faded", fade_out_at(spike(WHOLE, 10000, 5000), 40000), True, ["fading out"]),
    ("faded, a step of its last 50 ms one larger by rounding", fade_out_at(rounded_up(WHOLE, 39000), 40000), True,
     ["fading out"]),
    ("shorter than a mixing step, to its end", WHOLE[:200], True, ["whole, to the end of its data", "too short"],
     dict(seconds=200 / RATE)),
    ("cut where the recording ends", WHOLE[:40011], False, ["its end was not heard"], dict(after=[])),
    # A fade that moves its crossings is read as a fade, not as a replay.
    ("faded, its crossings later and later through the fade", fade_moving_its_crossings(WHOLE, 40000, 2.0), True,
     ["fading out"]),
    ("its wave slowed by 9 frames over 3 waves, faded", fade_out_at(slip(44100, 22050, 3, 9.0), 40000), True,
     ["fading out", "a slip at 0.600 s: the wave slowed by 9.0 frames over"]),
    ("its wave hurried by 9 frames over 3 waves, faded", fade_out_at(slip(44100, 22050, 3, -9.0), 40000), True,
     ["fading out", "a slip at 0.600 s: the wave hurried by 9.0 frames over"]),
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
    def run_check(self, x, seconds=DATA_SECONDS, stopped_at=0, after=None):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "sound.wav")
            write(path, [0] * (RATE // 10) + x + ([0] * (RATE // 10) if after is None else after))
            arguments = [str(seconds)] + ([str(stopped_at)] if stopped_at else [])
            done = subprocess.run([sys.executable, SCRIPT, path] + arguments, capture_output=True, text=True)
        return done.returncode, done.stdout.strip()

    def test_each_doctored_recording_is_named_and_judged(self):
        for name, x, passes, words, *figures in CASES:
            with self.subTest(name):
                code, line = self.run_check(x, **(figures[0] if figures else {}))
                self.assertEqual(code, 0 if passes else 1, line)
                for word in words:
                    self.assertIn(word, line)
                if "replayed" not in name:
                    self.assertNotIn("replay(s)", line)
                if "skipped" not in name:
                    self.assertNotIn("skip(s)", line)
                if "wave slowed" not in name and "wave hurried" not in name:
                    self.assertNotIn("slip", line)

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
