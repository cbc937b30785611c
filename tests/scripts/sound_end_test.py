#!/usr/bin/env python3
"""scripts/sound_end.py, the sample run's sound's-end check, on recordings
doctored by hand: a 1 kHz sine as the headless device records it (44.1 kHz
stereo, louder on one side), with stretches of it heard twice, jumped over or
silenced, its phase slipping, a spike in it, ending by itself, cut or with a
stop's fade, and followed by silence or a fainter sound."""
import array
import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "sound_end.py")
RATE = 44100
DATA_SECONDS = 1.0
# The sample run's sine (tools/cli/kova_sample_data.cpp).
SAMPLE_HZ = 769.0


def sine(frames, hertz=1000.0):
    return [int(round(3000 * math.sin(2 * math.pi * hertz * f / RATE))) for f in range(frames)]


def fade_out_at(x, at, n=RATE // 100, cut_at=None):
    """A stop at frame `at`: `n` frames (10 ms) of a raised cosine, then
    nothing; or cut dead `cut_at` frames into it."""
    faded = x[:at]
    for k in range(n if cut_at is None else cut_at):
        faded.append(int(round(x[at + k] * (0.5 + 0.5 * math.cos(math.pi * (k + 1) / (n + 1))))))
    return faded


def replay(x, at, frames):
    return x[:at] + x[at - frames:at] + x[at:]


def skip(x, at, frames):
    return x[:at] + x[at + frames:]


def hole(x, at, frames, fill=(0,)):
    """`frames` of `fill` (repeated) put in at frame `at`: silence, or the
    near-silence of an offset or a rounding noise left under a voice that
    starved."""
    return x[:at] + [fill[k % len(fill)] for k in range(frames)] + x[at:]


def offset_by(x, value):
    return [v + value for v in x]


def slip(frames, at, waves, by):
    """The sine whose wave slows (by > 0) or hurries over `waves` waves from
    frame `at`, coming out `by` frames behind (or ahead of) where it was, as
    where two copies of it a few frames apart are crossfaded."""
    n = round(waves * RATE / 1000.0)
    late = lambda f: by * min(1.0, max(0.0, (f - at) / n))
    return [int(round(3000 * math.sin(2 * math.pi * 1000.0 * (f - late(f)) / RATE))) for f in range(frames)]


def crossfaded(x, at, frames, seam):
    """`frames` heard again (> 0) or jumped over (< 0) at frame `at`, the two
    copies crossfaded over `seam` frames, as a hand-over that smooths its
    splice over a few waves."""
    y = x[at - frames:]
    out = x[:at]
    for k in range(seam):
        g = (k + 0.5) / seam
        out.append(int(round(x[at + k] * (1 - g) + y[k] * g)))
    return out + y[seam:]


def heard_again_in_each_wave(x, at, frames, waves):
    """The last `frames` of each of `waves` waves from frame `at` heard again,
    as a looping voice's hand-over that replays a few frames at each wave."""
    y, p = x[:at], at
    for _ in range(waves):
        y += x[p:p + 44] + x[p + 44 - frames:p + 44]
        p += 44
    return y + x[p:]


def rising_after_a_gap(x, at, gap, n):
    """Silence where a device ran past the voice, then the wave from further
    on rising again over `n` frames: a known gap, nothing heard twice."""
    y = x[:at] + [0] * gap
    y += [int(round(x[at + gap + k] * (k + 1) / n)) for k in range(n)]
    return y + x[at + gap + n:]


def falling_into_a_hole(x, at, frames, n=RATE // 100):
    """A device run past its writer: the last frame heard before `at` dies
    away over `n` frames (a raised cosine), silence follows, and the wave
    goes on where it was `frames` later, rising from silence over a step."""
    y = x[:at]
    y += [int(round(x[at - 1] * (0.5 + 0.5 * math.cos(math.pi * (k + 1) / (n + 1))))) for k in range(n)]
    y += [0] * (frames - n)
    y += [int(round(x[at + k] * (k + 1) / BLOCK)) for k in range(BLOCK)]
    return y + x[at + BLOCK:]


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


def fade_shifted(x, at, by):
    """A stop's fade whose wave is moved `by` frames later over its first
    two waves (a 3D filter's phase as its gain falls)."""
    n = RATE // 100
    faded = x[:at]
    for k in range(n):
        gain = 0.5 + 0.5 * math.cos(math.pi * (k + 1) / (n + 1))
        f = at + k - by * min(1.0, k / 88.0)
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
    ("8 ms replayed, to its end", replay(WHOLE, MID, 353), False, ["1 replay(s)", "its length says longer"]),
    # Without its length a splice is out of order, whichever way it went.
    ("8 ms replayed, faded", fade_out_at(replay(WHOLE, MID, 353), 40000), False,
     ["fading out", "1 splice(s) heard out of order"]),
    # 50 ms is 50 whole waves of 1 kHz: the phase is as it was, the length tells.
    ("50 ms replayed, to its end", replay(WHOLE, MID, 2205), False, ["heard 0.050 s longer than its data"]),
    ("50 ms skipped, to its end", skip(WHOLE, MID, 2205), True, ["0.050 s of it skipped"]),
    ("8 ms skipped, to its end", skip(WHOLE, MID, 353), True, ["1 skip(s)", "its length says shorter"]),
    # A jump is known only to within whole waves: 50 waves and 5 frames
    # skipped reads as 50 waves less 5 frames heard twice would; without the
    # length nothing tells which.
    ("50 ms and 5 frames skipped, faded", fade_out_at(skip(WHOLE, MID, 2210), 40000), False,
     ["fading out", "1 splice(s) heard out of order", "jumped 5.0 frames"]),
    # 1000 frames is 22.7 waves: read the nearer way round, a replay of it
    # looks like 14 frames skipped and a skip of it like 14 frames replayed.
    ("1000 frames replayed, to its end", replay(WHOLE, MID, 1000), False, ["1 replay(s)", "its length says longer"]),
    ("1000 frames skipped, to its end", skip(WHOLE, MID, 1000), True, ["1 skip(s)", "its length says shorter"]),
    ("1000 frames replayed, faded, its stop's place known", fade_out_at(replay(WHOLE, MID, 1000), 40000), False,
     ["1 replay(s)", "heard 0.023 s longer before its fade"], dict(stopped_at=(40000 - 1000) / RATE)),
    ("1000 frames skipped, faded, its stop's place known", fade_out_at(skip(WHOLE, MID, 1000), 40000), True,
     ["1 skip(s)", "s of it skipped before its fade"], dict(stopped_at=(40000 + 1000) / RATE)),
    ("1000 frames replayed, faded, its stop's place not known", fade_out_at(replay(WHOLE, MID, 1000), 40000), False,
     ["1 splice(s) heard out of order"]),
    ("1000 frames skipped, faded, its stop's place not known", fade_out_at(skip(WHOLE, MID, 1000), 40000), False,
     ["1 splice(s) heard out of order"]),
    # A device that ran past its voice leaves a gap, and the wave rises again
    # from further on: a known gap, said, not a splice; but cut into silence
    # mid-wave, its edge clicks.
    ("a 7 ms hole, the wave rising again after it", rising_after_a_gap(WHOLE, MID, 300, 441), False,
     ["1 silent hole(s)", "a hole's edge steps by"]),
    ("a 5 ms hole", hole(WHOLE, MID, 220), False, ["1 silent hole(s)", "a hole's edge steps by"]),
    ("a 7 ms hole, falling into it and rising after it", falling_into_a_hole(WHOLE, MID, 300 + RATE // 100), True,
     ["1 silent hole(s)", "every hole faded at both edges"]),
    # A hole is near-silence, not only zeros: a mix may keep an offset or its
    # rounding's noise under a voice that starved.
    ("a 5 ms hole holding an offset of one", hole(WHOLE, MID, 220, fill=(1,)), False,
     ["1 silent hole(s)", "a hole's edge steps by"]),
    ("a 5 ms hole holding a rounding noise", hole(WHOLE, MID, 220, fill=(2, -1, 0, -3, 1)), False,
     ["1 silent hole(s)", "a hole's edge steps by"]),
    ("a 7 ms hole, falling into it and rising after it, over an offset of one",
     offset_by(falling_into_a_hole(WHOLE, MID, 300 + RATE // 100), 1), True,
     ["1 silent hole(s)", "every hole faded at both edges"]),
    # A device run past its writer lets the last frame die away into the hole.
    ("a 50 ms hole the last frame falls into", falling_into_a_hole(WHOLE, MID, 2205), True,
     ["1 silent hole(s) inside it, 50.0 ms in all"]),
    # The writer back a few frames after the fall ended: the hole is the fall.
    ("a hole the last frame falls into, the writer back 6 frames after", falling_into_a_hole(WHOLE, MID, RATE // 100 + 6),
     True, ["to the end of its data", "1 silent hole(s) inside it, 10.2 ms in all"]),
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
    # A slip of several frames over a few waves is frames heard again or lost;
    # a fraction of a frame is a crossfade's drift.
    ("its wave slowed by 9 frames over 3 waves, faded", fade_out_at(slip(44100, 22050, 3, 9.0), 40000), False,
     ["fading out", "a slip at 0.600 s: the wave slowed by 9.0 frames over", "frames heard again or lost"]),
    ("its wave hurried by 9 frames over 3 waves, faded", fade_out_at(slip(44100, 22050, 3, -9.0), 40000), False,
     ["fading out", "a slip at 0.600 s: the wave hurried by 9.0 frames over", "frames heard again or lost"]),
    ("its wave slowed by 0.8 frames over 4 waves, faded", fade_out_at(slip(44100, 22050, 4, 0.8), 40000), True,
     ["fading out", "a slip at 0.600 s: the wave slowed by 0.8 frames over"]),
    ("3 frames heard again in each of 3 waves (its wave slowed), to its end",
     heard_again_in_each_wave(WHOLE, MID, 3, 3), False, ["the wave slowed by 9.0 frames over 3 waves"],
     dict(seconds=(len(WHOLE) + 9) / RATE)),
    ("5 frames heard again in each of 4 waves (its wave slowed), to its end",
     heard_again_in_each_wave(WHOLE, MID, 5, 4), False, ["the wave slowed by 20.0 frames over 4 waves"],
     dict(seconds=(len(WHOLE) + 20) / RATE)),
    # A 997 Hz sine is not whole waves in a mixing step: a step of it heard
    # again or jumped over moves its phase, even where its length is not known.
    ("a 997 Hz sine, a mixing step of it replayed, faded", fade_out_at(replay(sine(44100, 997.0), MID, BLOCK), 40000),
     False, ["fading out", "1 splice(s) heard out of order", "jumped 1.3 frames"]),
    ("a 997 Hz sine, a mixing step of it skipped, faded", fade_out_at(skip(sine(44100, 997.0), MID, BLOCK), 40000),
     False, ["fading out", "1 splice(s) heard out of order"]),
    ("a 997 Hz sine, faded", fade_out_at(sine(44100, 997.0), 40000), True, ["fading out"]),
]
# The sample's sine (769 Hz): a mixing step of it moves its phase by 4 frames
# or more, and so do 2 to 12 steps, so a step heard again or jumped over with
# its seam smoothed over a few waves reads as a slip past the bound, not as
# the fraction of a frame a crossfade moves a clean wave by (at 997 Hz such a
# seam passed: a step moves that sine by 1.3 frames).
CASES += [("the sample's sine, a mixing step %s, its seam crossfaded over %d frames (its wave slowed or hurried), faded"
           % ("replayed" if frames > 0 else "skipped", seam),
           fade_out_at(crossfaded(sine(44100, SAMPLE_HZ), MID, frames, seam), 40000), False,
           ["fading out", "frames heard again or lost"])
          for frames in (BLOCK, -BLOCK) for seam in (132, 176)]
# The mixer thread takes its output in blocks of 1024 bytes (256 stereo
# frames): four, eight or twelve of them heard again or jumped over, their
# seam smoothed, still move the sample's sine by 4 frames or more (a 991 Hz
# sine moved by under 1.5, which read as the fraction a crossfade moves a
# clean wave by).
MIXER_BLOCK = 256
CASES += [("the sample's sine, %d of the mixer's blocks %s, its seam crossfaded over 132 frames (its wave slowed "
           "or hurried), faded" % (blocks, "replayed" if sign > 0 else "skipped"),
           fade_out_at(crossfaded(sine(44100, SAMPLE_HZ), MID, sign * blocks * MIXER_BLOCK, 132), 40000), False,
           ["fading out", "frames heard again or lost"])
          for blocks in (4, 8, 12) for sign in (1, -1)]
CASES += [
    # A stop's fade longer than a mixing step is read deep into it: a cut or a
    # stretch heard again there is not the fade.
    ("a clean 100 ms fade", fade_out_at(WHOLE, 38000, 10 * BLOCK), True, ["fading out"]),
    ("a 100 ms fade cut dead at a fifth of its level", fade_out_at(WHOLE, 38000, 10 * BLOCK, cut_at=3100), False,
     ["fading out"]),
    ("a 100 ms fade with 200 frames of it heard again at 40 % of its level",
     (lambda f: f[:40800] + f[40600:])(fade_out_at(WHOLE, 38000, 10 * BLOCK)), False,
     ["fading out", "its fade rose again at 1.025 s"]),
    # A device's 3D filter moves a fading wave's crossings by up to two
    # frames: the fade is judged by its crests, and passes.
    ("faded, its crossings moved by 1.9 frames within two waves", fade_shifted(WHOLE, 40000, 1.9), True,
     ["fading out"]),
]
# Asked for the whole sine, one shorter than its data fails: an end cut
# where the wave crosses nought, which no step tells, or a stretch skipped.
# 39690 frames are 900 whole waves.
CASES += [
    ("cut where the wave crosses nought", WHOLE[:39690], True, ["until a stop that cut it at full level"]),
    ("cut where the wave crosses nought, the whole sine asked for", WHOLE[:39690], False,
     ["until a stop that cut it at full level", "heard 0.100 s short of the whole sine"], dict(whole=True)),
    ("50 ms skipped, to its end, the whole sine asked for", skip(WHOLE, MID, 2205), False,
     ["0.050 s of it skipped", "heard 0.050 s short of the whole sine"], dict(whole=True)),
    ("1000 frames skipped, faded, its stop's place known, the whole sine asked for",
     fade_out_at(skip(WHOLE, MID, 1000), 40000), False, ["1 skip(s)", "heard 0.022 s short of the whole sine"],
     dict(stopped_at=(40000 + 1000) / RATE, whole=True)),
    ("clean, to its end, the whole sine asked for", WHOLE, True, ["whole, to the end of its data"], dict(whole=True)),
    ("clean, faded, its stop's place not known, the whole sine asked for", fade_out_at(WHOLE, 40000), True,
     ["its length not judged"], dict(whole=True)),
    ("a 50 ms hole the last frame falls into, the whole sine asked for", falling_into_a_hole(WHOLE, MID, 2205), True,
     ["to the end of its data", "1 silent hole(s)"], dict(whole=True)),
]
# A stop comes at any phase of the wave: wherever a crest falls within the
# fade, it is a fade (a loaded sample run once read one as a cut).
CASES += [("faded %d frames further on" % k, fade_out_at(WHOLE, 40000 + k), True, ["fading out"])
          for k in range(0, 44, 3)]


def write(path, left_right, extensible=False):
    samples = array.array("h")
    for v in left_right:
        samples.extend((v // 8, v))  # the sine's side is the right
    if sys.byteorder == "big":
        samples.byteswap()
    if not extensible:
        with wave.open(path, "wb") as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(samples.tobytes())
        return
    # As OpenAL's WAV writer records the system device: the format in its
    # extensible form (stereo's speakers, the PCM sub-format's GUID).
    pcm = bytes.fromhex("0100000000001000800000aa00389b71")
    fmt = struct.pack("<HHIIHHHHI", 0xFFFE, 2, RATE, RATE * 4, 4, 16, 22, 16, 3) + pcm
    body = samples.tobytes()
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(body)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(body)) + body)


class SoundEnd(unittest.TestCase):
    def run_check(self, x, seconds=DATA_SECONDS, stopped_at=0, after=None, whole=False, extensible=False):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "sound.wav")
            write(path, [0] * (RATE // 10) + x + ([0] * (RATE // 10) if after is None else after), extensible)
            arguments = [str(seconds)] + ([str(stopped_at)] if stopped_at else [])
            done = subprocess.run([sys.executable, SCRIPT] + (["--whole"] if whole else []) + [path] + arguments,
                                  capture_output=True, text=True)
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
                if passes:
                    self.assertNotIn("out of order", line)

    def test_the_system_devices_recording_is_judged_as_the_headless_ones(self):
        for name, x, passes, words, *figures in CASES:
            if name not in ("clean, to its end, the whole sine asked for",
                            "a 50 ms hole the last frame falls into, the whole sine asked for"):
                continue
            with self.subTest(name):
                plain = self.run_check(x, **(figures[0] if figures else {}))
                extensible = self.run_check(x, extensible=True, **(figures[0] if figures else {}))
                self.assertEqual(extensible, plain)
                self.assertEqual(extensible[0], 0, extensible[1])

    def test_a_wrong_call_is_said_and_fails(self):
        for arguments in ([], ["--whole"], ["--whole", "sound.wav"], ["--entire", "sound.wav", "1.0"],
                          ["sound.wav", "1.0", "0.5", "extra"]):
            with self.subTest(arguments):
                done = subprocess.run([sys.executable, SCRIPT] + arguments, capture_output=True, text=True)
                self.assertEqual(done.returncode, 2)
                self.assertIn("usage:", done.stderr)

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
