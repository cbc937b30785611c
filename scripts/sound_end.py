#!/usr/bin/env python3
"""Reads the headless sound device's recording of the sample run and judges
the sample's sine in it: how it ended, and what in it is not the sine as
written.

    scripts/sound_end.py RECORDING.wav SINE_SECONDS

Prints one line; exits 1 when the sine ended with a step larger than its own
(a click) or a stretch of it was heard twice, 0 otherwise. SINE_SECONDS is the
sample's length (0 when unknown).

What is named between the sine's first and last frames:
- a silent hole (1 ms or more of zero frames: its voice starved);
- a replay (frames heard again) and a skip (frames jumped over), read from the
  wave's phase: the sine keeps one period, so a stretch heard twice brings an
  upward zero crossing later than the period says (the phase jumps back) and
  a stretch jumped over brings it earlier (the phase jumps forward). A jump
  is read within one wave, the nearer way round. A replay or skip of a whole
  number of waves leaves the phase as it was; for a sine that ends by itself
  its length still tells (longer or shorter than its data).
A replay fails; a skip or a hole is said.
"""
import array
import statistics
import sys
import wave


def read(path):
    with wave.open(path) as w:
        rate, channels = w.getframerate(), w.getnchannels()
        samples = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder == "big":
        samples.byteswap()
    return samples, channels, rate


def phase_jumps(x, first, last, excluded):
    """(frame, jump in frames) for each interval between two upward zero
    crossings that is not the sine's own period: positive when the crossing
    came late (the phase jumped back, a replay), negative when early (a
    skip). Crossings near a hole or where the wave is too quiet to time are
    left out."""
    crossings = []
    for i in range(first + 1, last + 1):
        a, b = x[i - 1], x[i]
        # Too shallow a slope cannot be timed to a fraction of a frame.
        if a < 0 <= b and b - a >= 16 and not excluded[i]:
            crossings.append(i - 1 + (-a) / (b - a))
    intervals = [(t1, t2 - t1) for t1, t2 in zip(crossings, crossings[1:])]
    if len(intervals) < 8:
        return []
    period = statistics.median(d for _, d in intervals)
    spread = statistics.median(abs(d - period) for _, d in intervals)
    # A tenth of a frame is far above a clean sine's timing (its 16-bit
    # steps time a crossing to a thousandth of one) and below what a
    # stretch that is not whole waves moves it by at 1 kHz (a fifth of a
    # frame and more).
    tolerance = max(0.1, 8.0 * spread)
    jumps = []
    for t, d in intervals:
        # An interval past one and a half periods spans a crossing that was
        # left out (a hole, a quiet stretch): its phase is not read.
        if d > 1.5 * period:
            continue
        if abs(d - period) <= tolerance:
            continue
        # A splice near a crossing moves two of them: one jump.
        if jumps and t - jumps[-1][0] < 2.5 * period:
            jumps[-1] = (jumps[-1][0], jumps[-1][1] + d - period)
        else:
            jumps.append((t, d - period))
    return [j for j in jumps if abs(j[1]) > tolerance]


def judge(samples, channels, rate, sine_seconds):
    side = max(range(channels), key=lambda c: max((abs(v) for v in samples[c::channels]), default=0))
    x = samples[side::channels]
    sounding = [i for i, v in enumerate(x) if v]
    if not sounding:
        return "no sound recorded", False
    first, last = sounding[0], sounding[-1]
    tail = max(first, last - rate // 20)
    seconds = (last - first + 1) / rate
    # Silent holes: runs of zero frames between two sounding ones.
    shortest_hole = max(3, rate // 1000)
    holes = [(a, b - a - 1) for a, b in zip(sounding, sounding[1:]) if b - a - 1 >= shortest_hole]
    # The sine's own step leaves out a mixing step (10 ms) on each side of a
    # hole: where the wave was cut off and where it came back are not its own.
    near_hole = bytearray(len(x) + 1)
    for a, n in holes:
        for i in range(max(0, a - rate // 100), min(len(x), a + n + 1 + rate // 100)):
            near_hole[i] = 1

    def step(a, b, skip=False):
        return max((abs(x[i + 1] - x[i]) for i in range(a, min(b, len(x) - 1)) if not (skip and near_hole[i])),
                   default=0)

    own, end = step(first, tail, True), step(tail, last + 1)
    # What ended it is read from the recording: a stop fades the wave out
    # over 10 ms, so its last 2.5 ms peak at a seventh of the sine's own
    # level or less; the data's end keeps the level to its last wave. (Half
    # of the fade would peak at half the level wherever a crest fell: a
    # threshold there judges a fade by the wave's phase.)
    peak = lambda a, b: max((abs(v) for v in x[a:b]), default=0)
    own_peak, last_peak = peak(first, tail), peak(max(first, last + 1 - rate // 400), last + 1)
    faded = last_peak * 2 < own_peak
    jumps = phase_jumps(x, first, last, near_hole)
    replays = [(t, d) for t, d in jumps if d > 0]
    skips = [(t, d) for t, d in jumps if d < 0]
    # A hole delays what follows it; beyond that, a mixing step (10 ms)
    # either way is the sine's own length.
    heard = seconds - sum(h[1] for h in holes) / rate
    longer = not faded and sine_seconds > 0 and heard > sine_seconds + 0.01
    shorter = not faded and sine_seconds > 0 and heard < sine_seconds - 0.01
    if faded:
        how = " until a stop, fading out (last 2.5 ms peak %d against its own %d)" % (last_peak, own_peak)
    elif longer:
        how = (" to its end, heard %.3f s longer than its data (%.3f s): a stretch of it was heard twice"
               % (heard - sine_seconds, sine_seconds))
    elif not shorter and not holes:
        how = " whole, to the end of its data"
    elif not shorter:
        how = " to the end of its data"
    else:
        how = (" until a stop that cut it at full level, or with %.3f s of it skipped (last 2.5 ms peak %d"
               " against its own %d)" % (sine_seconds - heard, last_peak, own_peak))
    if holes:
        longest = max(holes, key=lambda h: h[1])
        how += ("; %d silent hole(s) inside it, %.1f ms in all, the longest %.1f ms at %.3f s"
                % (len(holes), 1000.0 * sum(h[1] for h in holes) / rate, 1000.0 * longest[1] / rate,
                   (longest[0] + 1) / rate))
    for name, found in (("replay", replays), ("skip", skips)):
        if found:
            how += ("; %d %s(s) (its phase jumped %s), the first at %.3f s"
                    % (len(found), name, "back" if name == "replay" else "forward", found[0][0] / rate))
    line = ("the sine sounded %.3f s (from %.3f s)%s; largest step over its last 50 ms %d, the sine's own %d"
            % (seconds, first / rate, how, end, own))
    return line, end <= own and not longer and not replays


def main(argv):
    if len(argv) != 3:
        print("usage: sound_end.py RECORDING.wav SINE_SECONDS", file=sys.stderr)
        return 2
    try:
        samples, channels, rate = read(argv[1])
        sine_seconds = float(argv[2])
    except (OSError, EOFError, ValueError, wave.Error) as error:
        print("the recording cannot be read: %s" % error)
        return 1
    line, ok = judge(samples, channels, rate, sine_seconds)
    print(line)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
