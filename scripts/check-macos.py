#!/usr/bin/env python3
"""Compiles the product's sources for macOS, with the flags of a configured build.

    check-macos.py BUILD_DIR ZIG

The sources are those of the app, the lirano4 tool and their libraries as the build lists them in
compile_commands.json: not the tests, benchmarks or fuzzers (Linux-only fixtures), nor the files
the build generates (moc and resource output). Each is compiled for every target below; any error
fails the check, and the compiler's messages are printed as they come. A flush made outside the
one place that makes it durable on macOS fails it too.
"""
import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

TARGETS = ["x86_64-macos", "aarch64-macos"]
SKIPPED = ("tests", "bench", "fuzz")


def sources(build_dir, source_dir):
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        entries = json.load(f)
    seen = {}
    build_abs = os.path.realpath(build_dir)
    for e in entries:
        path = os.path.realpath(os.path.join(e["directory"], e["file"]))
        if path.startswith(build_abs + os.sep) or not path.startswith(source_dir + os.sep):
            continue
        rel = os.path.relpath(path, source_dir)
        if rel.split(os.sep)[0] in SKIPPED:
            continue
        seen.setdefault(rel, e)
    return seen


def flags(entry):
    """The defines and include folders of the build; Qt's Linux platform folder becomes macOS's."""
    args = entry.get("arguments") or shlex.split(entry["command"])
    out = []
    i = 1
    while i < len(args):
        a = args[i]
        if a in ("-I", "-isystem", "-D"):
            out += [a, args[i + 1]]
            i += 2
            continue
        if a.startswith(("-I", "-D", "-isystem")) or a.startswith("-std="):
            out.append(a)
        i += 1
    return [f.replace("mkspecs/linux-g++", "mkspecs/macx-clang") for f in out]


# Every flush behind a "done" goes through fileops/durableflush.cpp, which makes it a full flush on
# macOS (a plain fsync there leaves the data in the drive's cache). A direct call elsewhere would
# compile for macOS and still not be durable there.
DIRECT_FLUSH = re.compile(r"(?<![\w.])(::)?(fsync|fdatasync|syncfs)\s*\(")
FLUSH_HOME = os.path.join("fileops", "durableflush.cpp")


def direct_flushes(source_dir, files):
    found = []
    for rel in sorted(files):
        if rel == FLUSH_HOME:
            continue
        with open(os.path.join(source_dir, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                code = line.split("//", 1)[0]
                if DIRECT_FLUSH.search(code):
                    found.append(f"{rel}:{number}: {line.strip()}")
    return found


def main():
    build_dir, zig = sys.argv[1], sys.argv[2]
    source_dir = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))
    out_dir = os.path.join(build_dir, "macos-check")
    os.makedirs(out_dir, exist_ok=True)
    env = dict(os.environ, ZIG_GLOBAL_CACHE_DIR=os.path.abspath(os.path.join(build_dir, "macos-toolchain", "cache")),
               ZIG_LOCAL_CACHE_DIR=os.path.abspath(os.path.join(build_dir, "macos-toolchain", "cache")))
    files = sources(build_dir, source_dir)
    if not files:
        print("check-macos: the build lists no sources", file=sys.stderr)
        return 2
    jobs = []
    for target in TARGETS:
        for rel, entry in sorted(files.items()):
            obj = os.path.join(out_dir, target, rel + ".o")
            os.makedirs(os.path.dirname(obj), exist_ok=True)
            cmd = [zig, "c++", "-target", target, "-std=c++17", "-fno-color-diagnostics"]
            cmd += flags(entry) + ["-c", "-o", obj, os.path.join(source_dir, rel)]
            jobs.append((target, rel, cmd))

    def run(job):
        target, rel, cmd = job
        p = subprocess.run(cmd, cwd=source_dir, env=env, capture_output=True, text=True)
        return target, rel, p.returncode, p.stdout + p.stderr

    failed = []
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for target, rel, code, text in pool.map(run, jobs):
            if text.strip():
                print(f"== {target} {rel}\n{text.rstrip()}")
            if code != 0:
                failed.append(f"{target} {rel}")
    per_target = len(files)
    flushes = direct_flushes(source_dir, files)
    if flushes:
        print("check-macos: flushes outside fileops/durableflush.cpp (use DurableFlush):",
              file=sys.stderr)
        for f in flushes:
            print(f"  {f}", file=sys.stderr)
    if failed or flushes:
        if failed:
            print(f"check-macos: {len(failed)} of {len(jobs)} compilations failed:",
                  file=sys.stderr)
        for f in failed:
            print(f"  {f}", file=sys.stderr)
        return 1
    print(f"check-macos: {per_target} sources compile for {' and '.join(TARGETS)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
