#!/usr/bin/env python3
"""Times the libraries' convert() against quorvale-convert on the 400,000-cue lists.

    bench/libraries.py [RUNS]

Builds what it needs with scripts/package.sh npm python and a Release quorvale-convert in build-bench
(or takes QUORVALE_CONVERT), installs the npm package into an empty project and the wheel into a fresh
venv, and times, for each list (UTF-16LE, UTF-8, Windows-1252):
  - quorvale-convert - < LIST > /dev/null: the whole process, as a script would run it;
  - convert() in Node and in Python on the list's bytes in memory, with the cues listed and without.
Prints a table of medians in milliseconds, wall time and CPU time (user and system; on a shared machine
the wall time swings with the load, the CPU time much less), each library's as a ratio to
quorvale-convert's.
"""
import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent
RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 5


def run(*args, **kw):
    return subprocess.run(args, check=True, **kw)


def quorvale_convert():
    if os.environ.get("QUORVALE_CONVERT"):
        return os.environ["QUORVALE_CONVERT"]
    build = REPO / "build-bench"
    run("cmake", "-S", str(REPO), "-B", str(build), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
        "-DQUORVALE_TESTS=OFF", stdout=subprocess.DEVNULL)
    run("cmake", "--build", str(build), "--target", "quorvale-convert", stdout=subprocess.DEVNULL)
    return str(build / "quorvale-convert")


def lists(data):
    made = {}
    for form in ("utf16le", "utf8", "cp1252"):
        path = data / f"cues-400k-{form}.txt"
        if not path.exists():
            run(sys.executable, str(HERE / "make_lists.py"), "cues", "400k", form, str(path))
        made[form] = path
    return made


def cpu_of_children():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def time_program(program, path):
    times, cpu = [], []
    for _ in range(RUNS):
        with open(path, "rb") as f:
            start, cpu_start = time.perf_counter(), cpu_of_children()
            run(program, "-", stdin=f, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            times.append((time.perf_counter() - start) * 1000)
            cpu.append((cpu_of_children() - cpu_start) * 1000)
    return statistics.median(times), statistics.median(cpu)


PYTHON_TIMER = """
import json, statistics, sys, time
import quorvale
runs, paths = int(sys.argv[1]), sys.argv[2:]
out = {}
for path in paths:
    data = open(path, "rb").read()
    quorvale.convert(data)
    def median(**options):
        times, cpu = [], []
        for _ in range(runs):
            start, cpu_start = time.perf_counter(), time.process_time()
            quorvale.convert(data, **options)
            times.append((time.perf_counter() - start) * 1000)
            cpu.append((time.process_time() - cpu_start) * 1000)
        return statistics.median(times), statistics.median(cpu)
    out[path] = {"cues": median(), "noCues": median(cues=False)}
print(json.dumps(out))
"""


def main():
    run("bash", str(REPO / "scripts/package.sh"), "npm", "python", stdout=subprocess.DEVNULL)
    program = quorvale_convert()
    data = Path(os.environ.get("BENCH_DATA", REPO / "build-bench" / "bench-data"))
    data.mkdir(parents=True, exist_ok=True)
    paths = lists(data)
    with tempfile.TemporaryDirectory() as tmp:
        project = Path(tmp) / "project"
        project.mkdir()
        (project / "package.json").write_text('{"private": true, "type": "module"}')
        [tgz] = (REPO / "dist").glob("quorvale-*.tgz")
        run("npm", "install", "--offline", "--no-audit", "--no-fund", str(tgz), cwd=project, stdout=subprocess.DEVNULL)
        (project / "libraries.mjs").write_text((HERE / "libraries.mjs").read_text())
        node = json.loads(run("node", "libraries.mjs", str(RUNS), *map(str, paths.values()), cwd=project,
                              capture_output=True, text=True).stdout)
        venv = Path(tmp) / "venv"
        run("/usr/bin/python3", "-m", "venv", str(venv))
        [wheel] = (REPO / "dist").glob("quorvale-*.whl")
        run(str(venv / "bin/pip"), "install", "--quiet", "--no-index", str(wheel))
        python = json.loads(run(str(venv / "bin/python"), "-c", PYTHON_TIMER, str(RUNS), *map(str, paths.values()),
                                capture_output=True, text=True).stdout)
    print(f"400,000 cues, median of {RUNS} runs, milliseconds of wall time / CPU time (ratios to quorvale-convert)")
    heads = ("quorvale-convert", "Node", "Node, no cues", "Python", "Python, no cues")
    print(f"{'list':8} " + " ".join(f"{h:>26}" for h in heads))
    for form, path in paths.items():
        base = time_program(program, path)
        n, p = node[str(path)], python[str(path)]

        def cell(ms):
            return f"{ms[0]:4.0f} / {ms[1]:4.0f} ({ms[0] / base[0]:.2f}x / {ms[1] / base[1]:.2f}x)"

        cells = [f"{base[0]:4.0f} / {base[1]:4.0f}", cell(n["cues"]), cell(n["noCues"]), cell(p["cues"]), cell(p["noCues"])]
        print(f"{form:8} " + " ".join(f"{c:>26}" for c in cells))


if __name__ == "__main__":
    main()
