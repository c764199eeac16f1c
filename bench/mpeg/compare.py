#!/usr/bin/env python3
"""MPEG audio decoding beside mpg123 on varied material.

    bench/mpeg/compare.py [--build DIR] [--work DIR] [--pairs N] [--no-callgrind]
                          [--check REFDIR | --save REFDIR] [--only SUBSTRING]
                          [--out-dir DIR] [--start-runs N] [--seconds S]

Makes its own material once (in --work, default /tmp/vx-mpeg-compare) with sox, lame
and ffmpeg: noise, chirps, plucked tones, speech-like bursts and chords, each encoded at
128 kbit/s joint stereo, 320 kbit/s, VBR V0 and V5, MPEG-2 (22.05 kHz) and MPEG 2.5
(11.025 kHz), stereo and mono, and as Layer II at 192 kbit/s; 8 seconds each, or
--seconds S (give longer material its own --work folder).  Then, per file:

- time: `vxcli decode F OUT.wav` (OUT in --out-dir, tmpfs by default) against `mpg123 -q --no-gapless -w OUT.wav F` with
  its default decoder and with `--cpu generic`, run in interleaved triples N times (the
  order shuffled every round; each run timed from posix_spawn to its reaped exit); the
  ratios are of the medians (below 1: we are faster).
- start: `vxcli info` on a one-frame file against `mpg123 -t` (medians of
  interleaved runs), and the peak resident memory of a decode.
- instructions (callgrind): the decoder alone, ours inside parse_frame (header and frame) of
  bench/mpeg_dump, mpg123's inside mpg123_decode_frame, per frame.

--save writes every file's int16, int24 and float32 output (mpeg_dump) to REFDIR;
--check compares the outputs of this build with them byte for byte.
Not a test: the figures depend on the machine and its load."""
import argparse
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile
import time

SIGNALS = {
    # sox synth arguments for 8 seconds of each kind of material ("8" is replaced
    # by --seconds)
    "noise": ["synth", "8", "pinknoise", "vol", "0.3"],
    "chirp": ["synth", "8", "sine", "60-18000", "vol", "0.5"],
    "pluck": None,   # a melody of plucked notes, made note by note
    "speech": ["synth", "8", "brownnoise", "synth", "8", "sawtooth", "amod", "130",
               "bandpass", "900", "1.5q", "tremolo", "3.7", "95", "vol", "6"],
    "chords": ["synth", "8", "triangle", "220", "triangle", "277.2", "triangle", "329.6",
               "triangle", "440", "remix", "1-4", "tremolo", "0.5", "40", "vol", "0.8"],
}
PLUCK_NOTES = ["A3", "C4", "E4", "A4", "G4", "E4", "D4", "C4", "B3", "G3", "E3", "A3",
               "C5", "B4", "A4", "E4"]

# name -> (sample rate, channels, encoder arguments); "mp2" encodes with ffmpeg.
ENCODINGS = {
    "128j":      (44100, 2, ["-b", "128", "-m", "j"]),
    "320":       (44100, 2, ["-b", "320", "-m", "s"]),
    "v0":        (44100, 2, ["-V", "0"]),
    "v5":        (44100, 2, ["-V", "5"]),
    "mpeg2":     (22050, 2, ["-b", "64"]),
    "mpeg25":    (11025, 2, ["-b", "32"]),
    "128mono":   (44100, 1, ["-b", "128", "-m", "m"]),
    "mpeg2mono": (22050, 1, ["-b", "48", "-m", "m"]),
    "l2_192":    (44100, 2, "mp2"),
}


def run(argv, **kw):
    return subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def make_source(work, name, seconds):
    """A 16-bit 44.1 kHz stereo WAVE of `seconds` of the signal."""
    wav = os.path.join(work, f"src-{name}.wav")
    if os.path.exists(wav):
        return wav
    base = ["sox", "-n", "-r", "44100", "-c", "2", "-b", "16"]
    if name == "pluck":
        notes = []
        # The 8-second melody, repeated to the length asked for.
        melody = PLUCK_NOTES * max(1, round(seconds / 8))
        for i, n in enumerate(melody):
            p = os.path.join(work, f"note{i}.wav")
            run(base + [p, "synth", "0.5", "pluck", n, "vol", "0.7"])
            notes.append(p)
        run(["sox"] + notes + [wav])
        for p in notes:
            os.remove(p)
    else:
        run(base + [wav] + [str(seconds) if a == "8" else a for a in SIGNALS[name]])
    return wav


def make_corpus(work, seconds):
    files = []
    for sig in SIGNALS:
        src = make_source(work, sig, seconds)
        for enc, (rate, ch, args) in ENCODINGS.items():
            ext = "mp2" if args == "mp2" else "mp3"
            out = os.path.join(work, f"{sig}-{enc}.{ext}")
            if not os.path.exists(out):
                if args == "mp2":
                    run(["ffmpeg", "-y", "-i", src, "-ac", str(ch), "-ar", str(rate), "-c:a", "mp2",
                         "-b:a", "192k", out])
                else:
                    tmp = os.path.join(work, "resampled.wav")
                    run(["sox", src, "-r", str(rate), "-c", str(ch), tmp])
                    run(["lame", "--quiet", "--noreplaygain", *args, tmp, out])
                    os.remove(tmp)
            files.append(out)
    return files


_QUIET = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
          (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]


def timed(argv):
    """Wall time of one run, from spawn to reaped exit.  posix_spawn (a vfork) rather
    than subprocess: Popen's own set-up (a pipe for exec errors, closing descriptors)
    adds a constant of its own size to every run, which pulls every ratio towards 1."""
    t0 = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=_QUIET)
    _, status = os.waitpid(pid, 0)
    t = time.perf_counter() - t0
    if os.waitstatus_to_exitcode(status) != 0:
        raise subprocess.CalledProcessError(os.waitstatus_to_exitcode(status), argv)
    return t


def interleaved(commands, rounds, seed):
    """Medians of `rounds` runs of each command, run one after another in an order
    shuffled every round: in a fixed order a command that follows another using
    the same libraries runs with their pages warm, the first one cold."""
    rng = random.Random(seed)
    times = [[] for _ in commands]
    order = list(range(len(commands)))
    for _ in range(rounds):
        rng.shuffle(order)
        for i in order:
            times[i].append(timed(commands[i]))
    return [statistics.median(t) for t in times]


def peak_kb(argv):
    """Peak resident set of a run in KB, by GNU time (a small parent, unlike this one)."""
    r = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True)
    return int(r.stderr.strip().splitlines()[-1])


def start_and_memory(build, work, runs, out):
    """`vxcli info` on a one-frame file against `mpg123 -t`, and peak memory of a decode."""
    one = os.path.join(work, "one-frame.mp3")
    if not os.path.exists(one):
        wav = os.path.join(work, "one-frame.wav")
        run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "0.02", "sine", "440"])
        run(["lame", "--quiet", "-b", "128", wav, one])
    vxcli = os.path.join(build, "bin", "vxcli")
    o, t = interleaved([[vxcli, "info", one], ["mpg123", "-q", "-t", one]], runs, one)
    print(f"start: vxcli info {o * 1000:.2f} ms, mpg123 -t {t * 1000:.2f} ms: {o / t:.2f}x")
    f = os.path.join(work, "noise-128j.mp3")
    rss_ours = peak_kb([vxcli, "decode", f, out])
    rss_theirs = peak_kb(["mpg123", "-q", "--no-gapless", "-w", out, f])
    print(f"peak memory of a decode: vxcli {rss_ours / 1024:.1f} MB, mpg123 {rss_theirs / 1024:.1f} MB")


def times(build, f, out, pairs):
    vxcli = os.path.join(build, "bin", "vxcli")
    return interleaved([[vxcli, "decode", f, out],
                        ["mpg123", "-q", "--no-gapless", "-w", out, f],
                        ["mpg123", "-q", "--no-gapless", "--cpu", "generic", "-w", out, f]],
                       pairs, os.path.basename(f))


def callgrind(argv, function, work):
    out = os.path.join(work, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", f"--toggle-collect={function}",
                    f"--callgrind-out-file={out}"] + argv, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as fh:
        m = re.search(r"^summary:\s*(\d+)", fh.read(), re.M)
    os.remove(out)
    return int(m.group(1)) if m else 0


def frames_of(f, pcm_bytes, channels, layer2):
    per_frame = 1152 if layer2 or "mpeg2" not in f and "mpeg25" not in f else 576
    return max(1, pcm_bytes // (per_frame * channels * 2))


def check_outputs(build, files, refdir, save, work):
    dump = os.path.join(build, "bench", "mpeg_dump")
    os.makedirs(refdir, exist_ok=True)
    bad = 0
    for f in files:
        for width in (16, 24, 32):
            ref = os.path.join(refdir, f"{os.path.basename(f)}.{width}.pcm")
            target = ref if save else os.path.join(work, "check.pcm")
            run([dump, f, str(width), target])
            if not save:
                with open(ref, "rb") as a, open(target, "rb") as b:
                    same = a.read() == b.read()
                if not same:
                    bad += 1
                    print(f"DIFFERS: {os.path.basename(f)} at {width} bits")
    if not save:
        print("outputs identical" if bad == 0 else f"{bad} outputs differ")
    return bad


def main():
    ap = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--build", default=os.path.join(here, "..", "..", "build-bench"))
    ap.add_argument("--work", default="/tmp/vx-mpeg-compare")
    ap.add_argument("--pairs", type=int, default=7)
    ap.add_argument("--no-callgrind", action="store_true")
    ap.add_argument("--check")
    ap.add_argument("--save")
    ap.add_argument("--only", default="")
    ap.add_argument("--start-runs", type=int, default=41)
    ap.add_argument("--seconds", type=int, default=8)
    # On a disk file system the WAVE writer's replace-by-rename costs milliseconds of
    # write-back (ext4 flushes a file renamed over another); tmpfs keeps that out.
    ap.add_argument("--out-dir", default="/dev/shm" if os.path.isdir("/dev/shm") else None)
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    # Scratch files (decoded checks, callgrind's output) go to a folder of this run's own,
    # so runs sharing the material folder never read each other's.
    scratch = tempfile.mkdtemp(prefix="vx-mpeg-compare-")
    try:
        run_bench(a, scratch)
    finally:
        for n in os.listdir(scratch):
            os.remove(os.path.join(scratch, n))
        os.rmdir(scratch)


def run_bench(a, scratch):
    files = [f for f in make_corpus(a.work, a.seconds) if a.only in os.path.basename(f)]
    if a.check or a.save:
        sys.exit(1 if check_outputs(a.build, files, a.check or a.save, bool(a.save), scratch) else 0)

    out = os.path.join(a.out_dir or scratch, f"vx-mpeg-compare-out-{os.getpid()}.wav")
    start_and_memory(a.build, a.work, a.start_runs, out)
    dump = os.path.join(a.build, "bench", "mpeg_dump")
    print(f"{'file':<22}{'ours ms':>9}{'/default':>10}{'/generic':>10}"
          f"{'ours Ir/fr':>12}{'mpg123 Ir/fr':>14}{'Ir ratio':>10}")
    worst_d = worst_g = 0.0
    for f in files:
        o, d, g = times(a.build, f, out, a.pairs)
        worst_d, worst_g = max(worst_d, o / d), max(worst_g, o / g)
        line = f"{os.path.basename(f):<22}{o * 1000:>9.1f}{o / d:>10.2f}{o / g:>10.2f}"
        if not a.no_callgrind:
            pcm = os.path.join(scratch, "cg.pcm")
            ours_ir = callgrind([dump, f, "16", pcm], "vx::mpeg::parse_frame*", scratch)
            frames = frames_of(f, os.path.getsize(pcm), 1 if "mono" in f else 2, f.endswith(".mp2"))
            theirs_ir = callgrind(["mpg123", "-q", "--no-gapless", "-s", f], "mpg123_decode_frame", scratch)
            line += f"{ours_ir / frames:>12.0f}{theirs_ir / frames:>14.0f}{ours_ir / max(1, theirs_ir):>10.2f}"
        print(line, flush=True)
    print(f"worst ratios: {worst_d:.2f} of mpg123's default, {worst_g:.2f} of --cpu generic")
    if os.path.exists(out):
        os.remove(out)


if __name__ == "__main__":
    main()
