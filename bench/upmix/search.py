#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The preset search: a grid over our plug-ins' parameters and graphs, each
point run through `qfhost upmix` on the bench's material and measured by
upmix_measure, scored against each preset's targets. Offline, run by hand:

    python3 bench/upmix/search.py build [--preset front|wide|film] [--write DIR]
    python3 bench/upmix/search.py build --wider

prints, per preset, the best points and the frontier of the trade-off
(ambience behind against azimuth error), and with --write writes the best
point as DIR/NAME.json with the gain that brings its loudness to the
input's. Each point is run with --no-match-loudness; the fold-down level it
is judged by is the level after the loudness match (the raw level less the
loudness difference), which is what `qfhost upmix` prints by default.
About six minutes for the three, four points at a time.

--wider searches `front` further, about four minutes: the fronts'
Sextant4_6 (its centre, front and image widths, held fixed above) with the
shipped surrounds, then the surrounds (Sextant4_6 over more of its range,
Hollow4_6's and Lamina4_6's rears) at FFT 1024 to 4096, overlap 4 and 8,
behind the three best fronts, then the fronts' Mag/Freq Ratio below 1.
It prints the frontier over mean azimuth error, ambience behind and
fold-down level and its pick (ahead of ffmpeg on the most rows, then the
least shortfall), and writes nothing. The preset's after.gain_db does not
enter: a loudness-matched upmix replaces it, so the fold-down after the
match depends only on the graph. Veer4_6 cannot be a node (it takes five
channels).
"""
import argparse
import concurrent.futures
import itertools
import json
import os
import subprocess
import sys
import tempfile

# ITU-R BS.775 positions as Sextant4_6's angles (counter-clockwise, 0..360).
ITU = {"LF Speaker Angle": 30.0, "RF Speaker Angle": 330.0, "C Speaker Angle": 0.0,
       "LS Speaker Angle": 110.0, "RS Speaker Angle": 250.0}
FRONTS = {"LF": "LF", "RF": "RF", "C": "C"}
REARS = {"LS": "LS", "RS": "RS"}
ALL5 = {"LF": "LF", "RF": "RF", "C": "C", "LS": "LS", "RS": "RS"}

# The fronts of `front` and `film`: hard left at g = 30 on LF (30), the
# centre zone mapping the image angle one to one onto the azimuth.
FRONT_SEXTANT = dict(ITU, **{"Total Image Width": 60.0, "Center Width": 60.0})


def sextant(parameters, outputs):
    return {"plugin": "Sextant4_6", "parameters": parameters, "outputs": outputs}


def preset(name, graph, fft, overlap, lfe="off", delay=0.0, gain=0.0, purpose="search point"):
    return {"name": name, "purpose": purpose, "stft": {"fft_size": fft, "overlap": overlap}, "graph": graph,
            "after": {"lfe_crossover_hz": lfe, "surround_delay_ms": delay, "gain_db": gain}}


def rear_sextant(ratio, width, centre, front, mode, rear_angle):
    """Surrounds from the bins' frequency difference: a panned source (the same
    frequency left and right) stays at the centre, which is not routed."""
    return sextant(dict(ITU, **{"Mag/Freq Ratio": ratio, "Total Image Width": width, "Center Width": centre,
                                "Front Width": front, "Freq. Mode": mode, "LS Speaker Angle": rear_angle,
                                "RS Speaker Angle": 360.0 - rear_angle}), REARS)


def front_grid():
    for fft, overlap in [(1024, 4), (1024, 8), (2048, 4), (2048, 8), (4096, 8)]:
        for ratio, width, centre, front, mode, angle in itertools.product(
                [0.0, 0.15], [180.0, 360.0], [2.0, 20.0], [5.0, 40.0], ["HFTC", "HFTS"], [110.0, 60.0]):
            yield preset("front", [sextant(FRONT_SEXTANT, FRONTS),
                                   rear_sextant(ratio, width, centre, front, mode, angle)], fft, overlap)
        for humidity in [0.5, 1.0]:  # surrounds from the magnitudes alone: what is left of each side
            yield preset("front", [sextant(FRONT_SEXTANT, FRONTS),
                                   {"plugin": "Hollow4_6", "parameters": {"Rear Humidity": humidity},
                                    "outputs": REARS}], fft, overlap)
        yield preset("front", [sextant(FRONT_SEXTANT, FRONTS)], fft, overlap)


def front_refine(best):
    """Around the coarse grid's best point: the surround Sextant4_6's widths
    on a finer grid, at its FFT shape and the next smaller one."""
    if len(best["graph"]) < 2 or best["graph"][1]["plugin"] != "Sextant4_6":
        return
    rear = best["graph"][1]["parameters"]
    fft, overlap = best["stft"]["fft_size"], best["stft"]["overlap"]
    for shape, width, centre, front in itertools.product(
            [(fft, overlap), (fft // 2, overlap)], [150.0, 180.0, 210.0, 240.0, 270.0], [0.5, 1.0, 2.0, 4.0],
            [1.0, 2.5, 5.0, 10.0]):
        yield preset("front", [best["graph"][0],
                               rear_sextant(rear["Mag/Freq Ratio"], width, centre, front, rear["Freq. Mode"],
                                            rear["LS Speaker Angle"])], *shape)


def wide_grid():
    """One Sextant4_6 on all five speakers: the image widened to +-60 degrees
    (between LF and LS), the ambience behind from the frequency part; or
    front's fronts with surrounds that also take a share of the panned
    sources (the magnitude part of the second Sextant4_6)."""
    for fft, overlap in [(1024, 4), (2048, 4)]:
        for centre, ratio, width, mode in itertools.product([30.0, 60.0], [0.05, 0.1, 0.15, 0.25], [180.0, 360.0],
                                                            ["HFTC", "HFTS"]):
            fronts = dict(FRONT_SEXTANT, **{"Center Width": centre})
            yield preset("wide", [sextant(fronts, FRONTS), rear_sextant(ratio, width, 2.0, 5.0, mode, 110.0)], fft,
                         overlap)
    for fft, overlap in [(1024, 8), (2048, 4), (2048, 8)]:
        for ratio, width, centre, front, mode in itertools.product(
                [1.0, 0.6, 0.4, 0.25], [120.0, 180.0, 240.0, 360.0], [30.0, 60.0], [40.0, 80.0, 120.0],
                ["HFTC", "HFTS"]):
            if ratio == 1.0 and mode == "HFTS":
                continue  # the frequencies change nothing at ratio 1
            yield preset("wide", [sextant(dict(ITU, **{"Mag/Freq Ratio": ratio, "Total Image Width": width,
                                                      "Center Width": centre, "Front Width": front,
                                                      "Freq. Mode": mode}), ALL5)], fft, overlap)


def wider_fronts(rear):
    """The fronts' Sextant4_6 over the parameters the grids above hold
    fixed, with the given surrounds, at FFT 2048/4. (The front speakers'
    angles at 25 or 35 degrees change none of the figures.)"""
    for centre, front, width in itertools.product([10.0, 20.0, 30.0, 40.0, 50.0, 60.0, 80.0], [20.0, 60.0, 120.0],
                                                  [40.0, 50.0, 60.0, 70.0, 80.0]):
        fronts = dict(ITU, **{"Total Image Width": width, "Center Width": centre, "Front Width": front})
        yield preset("front", [sextant(fronts, FRONTS), rear], 2048, 4)


def wider_rears(fronts):
    """Surrounds behind the given fronts: Sextant4_6 from the frequencies
    (a little of the magnitudes too), or the magnitude splitters' rears."""
    for fft, overlap in [(1024, 4), (2048, 4), (2048, 8), (4096, 4), (4096, 8)]:
        for ratio, width, centre, front, mode, angle in itertools.product(
                [0.0, 0.03], [180.0, 240.0, 300.0, 360.0], [0.25, 1.0], [0.5, 2.0], ["HFTC", "HFTS"],
                [60.0, 110.0]):
            yield preset("front", [fronts, rear_sextant(ratio, width, centre, front, mode, angle)], fft, overlap)
        for humidity in [0.25, 0.5, 1.0]:
            yield preset("front", [fronts, {"plugin": "Hollow4_6", "parameters": {"Rear Humidity": humidity},
                                            "outputs": REARS}], fft, overlap)
            for wrap in [False, True]:
                yield preset("front", [fronts, {"plugin": "Lamina4_6",
                                                "parameters": {"Stage Two Humidity": humidity, "Wrap Rears": wrap},
                                                "outputs": REARS}], fft, overlap)


def ahead_of_ffmpeg(f, ffmpeg):
    """How many of the bench's rows a point does at least as well as
    ffmpeg's surround on (its fold-down at its own matched loudness)."""
    return sum([f["mean_error_deg"] <= ffmpeg["mean_error_deg"], f["max_error_deg"] <= ffmpeg["max_error_deg"],
                f["mean_spread"] <= ffmpeg["mean_spread"],
                f["ambience_to_surrounds"] >= ffmpeg["ambience_to_surrounds"],
                abs(f["folddown_db"]) <= abs(ffmpeg["folddown_db"]),
                f["folddown_correlation"] >= ffmpeg["folddown_correlation"]])


def wider_rank(results, targets, ffmpeg):
    """Best first: ahead of ffmpeg on the most rows, then the least shortfall."""
    return sorted(results, key=lambda r: (-ahead_of_ffmpeg(r[1], ffmpeg), shortfall(r[1], targets, ffmpeg)[0]))


def wider_ratios(results, targets, ffmpeg, shipped_rear):
    """The fronts' Mag/Freq Ratio below 1 (a share of the image position
    from the frequencies) for every front of wider_fronts with Front Width
    120, behind the shipped surrounds and the best other ones so far, at
    FFT 2048/4. Mode stays Sum: Across and Diagonal drop part of a centred
    source (Diagonal 6 dB), which the shares and azimuths measured here do
    not show."""
    rears = [shipped_rear]
    for p, _ in wider_rank(results, targets, ffmpeg):
        if p["stft"] == {"fft_size": 2048, "overlap": 4} and p["graph"][1] not in rears:
            rears.append(p["graph"][1])
            break
    fronts = [p["graph"][0] for p in wider_fronts(shipped_rear)
              if p["graph"][0]["parameters"]["Front Width"] == 120.0]
    for node, rear, ratio in itertools.product(fronts, rears, [0.9, 0.8, 0.75, 0.7, 0.65]):
        yield preset("front", [sextant(dict(node["parameters"], **{"Mag/Freq Ratio": ratio, "Freq. Mode": "HFTC"}),
                                       FRONTS), rear], 2048, 4)


def frontier3(results):
    """The points no other point beats on all three of mean azimuth error,
    ambience behind and the fold-down's distance from 0 dB."""
    def key(f):
        return f["mean_error_deg"], -f["ambience_to_surrounds"], abs(f["folddown_db"])

    def beaten(a):
        return any(all(x <= y for x, y in zip(key(b), key(a))) and key(b) != key(a) for _, b in results)

    seen, best = set(), []
    for r in sorted((r for r in results if not beaten(r[1])), key=lambda r: r[1]["mean_error_deg"]):
        if key(r[1]) not in seen:  # settings that change nothing measured: the first only
            seen.add(key(r[1]))
            best.append(r)
    return best


def wider(runner, ffmpeg):
    targets = FAMILIES["front"][2]
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "presets", "front.json")) as f:
        shipped = json.load(f)
    points = list(wider_fronts(shipped["graph"][1]))
    results = list(zip(points, runner.grid(points, 30.0)))
    ranked = sorted(results, key=lambda r: shortfall(r[1], targets, ffmpeg)[0])
    fronts = []  # the best few distinct fronts
    for p, _ in ranked:
        if p["graph"][0] not in fronts:
            fronts.append(p["graph"][0])
        if len(fronts) == 3:
            break
    points = [p for node in fronts for p in wider_rears(node)]
    results += list(zip(points, runner.grid(points, 30.0)))
    points = list(wider_ratios(results, targets, ffmpeg, shipped["graph"][1]))
    results += list(zip(points, runner.grid(points, 30.0)))
    report("front, wider", results, targets, ffmpeg)
    near = [r for r in frontier3(results) if r[1]["mean_error_deg"] <= 12.0]
    print("  frontier (mean error, ambience behind, fold-down), mean error up to 12 degrees:")
    for p, f in near:
        print(f"    {line(f)}\n        {describe(p)}")
    (p, f), = wider_rank(results, targets, ffmpeg)[:1]
    print(f"  ahead of ffmpeg on the most rows ({ahead_of_ffmpeg(f, ffmpeg)} of 6), then the least shortfall:\n"
          f"    {line(f)}\n        {describe(p)}")
    for plugin in ["Sextant4_6", "Hollow4_6", "Lamina4_6"]:
        mine = [r for r in results if r[0]["graph"][1]["plugin"] == plugin]
        p, f = min(mine, key=lambda r: shortfall(r[1], targets, ffmpeg)[0])
        print(f"  the best with {plugin}'s surrounds:\n    {line(f)}\n        {describe(p)}")
    for what, keep in [("ambience behind >= 35 %", lambda f: f["ambience_to_surrounds"] >= 0.35),
                       ("fold-down within +-1 dB", lambda f: abs(f["folddown_db"]) <= 1.0)]:
        met = sorted((r for r in results if keep(r[1])), key=lambda r: r[1]["mean_error_deg"])
        print(f"  the least mean error with {what}:")
        for p, f in met[:1]:
            print(f"    {line(f)}\n        {describe(p)}")


# name: (grid, stage in degrees, targets as (figure, test, bound))
FAMILIES = {
    "front": (front_grid, 30.0, [("mean_error_deg", "<=", 4.0), ("max_error_deg", "<=", 8.0),
                                 ("mean_spread", "<=", "ffmpeg"), ("ambience_to_surrounds", ">=", 0.35),
                                 ("folddown_db", "abs<=", 1.0), ("folddown_correlation", ">=", 0.9)]),
    # wide sends panned sources into the surrounds too, which the fold-down
    # adds at -3 dB: 2 dB of room there.
    "wide": (wide_grid, 60.0, [("mean_error_deg", "<=", 8.0), ("max_error_deg", "<=", 16.0),
                               ("ambience_to_surrounds", ">=", 0.35), ("folddown_db", "abs<=", 2.0),
                               ("folddown_correlation", ">=", 0.85)]),
}
# film is front's graph with the LFE on and a surround delay: chosen from
# front's points by dialogue held in C and the most ambience behind.
FILM_TARGETS = [("centre_in_c", ">=", 0.95), ("mean_error_deg", "<=", 6.0), ("max_error_deg", "<=", 12.0),
                ("ambience_to_surrounds", ">=", 0.35), ("folddown_db", "abs<=", 1.0),
                ("folddown_correlation", ">=", 0.9)]


def figures(raw):
    """The measured figures plus the derived ones the targets read."""
    f = dict(raw)
    f["folddown_db"] = max(raw["folddown_left_db"], raw["folddown_right_db"], key=abs) - raw["loudness_difference_lu"]
    f["folddown_correlation"] = min(raw["folddown_left_correlation"], raw["folddown_right_correlation"])
    f["centre_in_c"] = raw["positions"][len(raw["positions"]) // 2]["share"][2]
    return f


def shortfall(f, targets, ffmpeg):
    """0 when every target is met; otherwise the sum of the misses, each in
    units of its bound (so that degrees, shares and dB weigh alike)."""
    total, missed = 0.0, []
    for key, test, bound in targets:
        b = ffmpeg[key] if bound == "ffmpeg" else bound
        v = f[key]
        miss = {"<=": v - b, ">=": b - v, "abs<=": abs(v) - b}[test]
        if miss > 1e-9:
            total += miss / max(abs(b), 1e-3)
            missed.append(key)
    return total, missed


class Runner:
    def __init__(self, build, work):
        self.qfhost = os.path.join(build, "cli", "qfhost")
        self.measure = os.path.join(build, "bench", "upmix", "upmix_measure")
        self.work = work
        self.material = os.path.join(work, "material.wav")
        subprocess.run([self.measure, "material", self.material], check=True)
        self.count = 0

    def run(self, p, stage, index):
        path = os.path.join(self.work, f"p{index}.json")
        out = os.path.join(self.work, f"p{index}.wav")
        with open(path, "w") as f:
            json.dump(dict(p, name=f"p{index}"), f)  # a preset's name is its file's
        subprocess.run([self.qfhost, "--quiet", "upmix", self.material, "-o", out, "--preset", path,
                        "--no-match-loudness"], check=True, stdout=subprocess.DEVNULL)
        r = subprocess.run([self.measure, "json", out, "--stage", str(stage)], check=True, capture_output=True,
                           text=True)
        os.remove(out)
        return figures(json.loads(r.stdout))

    def ffmpeg(self):
        out = os.path.join(self.work, "ffmpeg.wav")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", self.material, "-af", "surround", out], check=True)
        r = subprocess.run([self.measure, "json", out], check=True, capture_output=True, text=True)
        return figures(json.loads(r.stdout))

    def grid(self, points, stage):
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            futures = [pool.submit(self.run, p, stage, i) for i, p in enumerate(points)]
            return [f.result() for f in futures]


def describe(p):
    nodes = []
    for node in p["graph"]:
        params = ", ".join(f"{k}={v}" for k, v in node["parameters"].items()
                           if k not in ITU or ITU[k] != v or k.startswith("LS"))
        nodes.append(f"{node['plugin']}[{'/'.join(node['outputs'])}]({params})")
    return f"FFT {p['stft']['fft_size']}/{p['stft']['overlap']}: " + " + ".join(nodes)


def line(f):
    return (f"err {f['mean_error_deg']:5.1f}/{f['max_error_deg']:5.1f}  spread {f['mean_spread']:.3f}  "
            f"behind {100 * f['ambience_to_surrounds']:3.0f} %  fold-down {f['folddown_db']:+.2f} dB "
            f"r {f['folddown_correlation']:.3f}  C@0 {f['centre_in_c']:.2f}  loudness {f['loudness_difference_lu']:+.2f}")


def frontier(results):
    """The points no other point beats on both mean azimuth error and ambience behind."""
    best = []
    for p, f in sorted(results, key=lambda r: r[1]["mean_error_deg"]):
        if not best or f["ambience_to_surrounds"] > best[-1][1]["ambience_to_surrounds"]:
            best.append((p, f))
    return best


def report(name, results, targets, ffmpeg):
    scored = sorted(((shortfall(f, targets, ffmpeg), p, f) for p, f in results), key=lambda s: s[0][0])
    print(f"\n== {name}: {len(results)} points; ffmpeg: {line(ffmpeg)}")
    for (miss, missed), p, f in scored[:5]:
        print(f"  {line(f)}  misses {','.join(missed) or 'none'}\n      {describe(p)}")
    print("  frontier (mean error against ambience behind):")
    for p, f in frontier(results):
        print(f"    {line(f)}\n        {describe(p)}")
    return scored[0]


def write(directory, name, p, f, lfe, delay, purpose):
    p = json.loads(json.dumps(p))
    p["name"] = name
    p["purpose"] = purpose
    p["after"] = {"lfe_crossover_hz": lfe, "surround_delay_ms": delay,
                  "gain_db": round(-f["loudness_difference_lu"], 1)}
    with open(os.path.join(directory, f"{name}.json"), "w") as out:
        json.dump(p, out, indent=2)
        out.write("\n")


PURPOSES = {
    "front": "music: panned sources where the stereo put them, the ambience behind (the default)",
    "wide": "panned sources widened towards the sides, the ambience behind",
    "film": "dialogue held in the centre, the ambience behind, with an LFE",
}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build")
    ap.add_argument("--preset", choices=["front", "wide", "film"], action="append")
    ap.add_argument("--write", metavar="DIR")
    ap.add_argument("--wider", action="store_true", help="search front further; writes nothing")
    args = ap.parse_args()
    if args.wider:
        with tempfile.TemporaryDirectory() as work:
            runner = Runner(args.build, work)
            wider(runner, runner.ffmpeg())
        return 0
    wanted = args.preset or ["front", "wide", "film"]
    with tempfile.TemporaryDirectory() as work:
        runner = Runner(args.build, work)
        ffmpeg = runner.ffmpeg()
        front_results = None
        for name in wanted:
            if name == "film":
                continue
            grid, stage, targets = FAMILIES[name]
            points = list(grid())
            results = list(zip(points, runner.grid(points, stage)))
            if name == "front":
                (_, _), coarse, _ = min(((shortfall(f, targets, ffmpeg), p, f) for p, f in results),
                                        key=lambda s: s[0][0])
                finer = list(front_refine(coarse))
                results += list(zip(finer, runner.grid(finer, stage)))
                front_results = results
            (_, _), p, f = report(name, results, targets, ffmpeg)
            if args.write:
                write(args.write, name, p, f, "off", 0.0, PURPOSES[name])
        if "film" in wanted:
            if front_results is None:
                points = list(front_grid())
                front_results = list(zip(points, runner.grid(points, 30.0)))
            (_, _), p, f = report("film", front_results, FILM_TARGETS, ffmpeg)
            if args.write:
                # 120 Hz: the usual bass-management crossover; 10 ms on the
                # surrounds keeps the dialogue's first arrival in front.
                write(args.write, "film", p, f, 120.0, 10.0, PURPOSES["film"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
