#!/usr/bin/env python3
"""The macOS bundle's Info.plist and icon, as the build makes them on every platform.

    tst_macbundle.py INFO_PLIST ICNS VERSION
"""
import os
import plistlib
import re
import subprocess
import sys

plist_path, icns_path, version = sys.argv[1:4]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


with open(plist_path, "rb") as f:
    info = plistlib.load(f)  # fails on a plist that macOS would not read either

# What Finder and Launch Services need to start the app and show it.
expected = {
    "CFBundleExecutable": "Lirano4Manager",
    "CFBundleName": "Lirano4Manager",
    "CFBundleIdentifier": "example.travox.Lirano4Manager",
    "CFBundlePackageType": "APPL",
    "CFBundleInfoDictionaryVersion": "6.0",
    "CFBundleShortVersionString": version,
    "CFBundleVersion": version,
    "CFBundleIconFile": os.path.basename(icns_path),
    "NSHighResolutionCapable": True,
}
for key, value in expected.items():
    check(info.get(key) == value, f"{key} is {info.get(key)!r}, not {value!r}")
minimum = info.get("LSMinimumSystemVersion", "")
check(re.fullmatch(r"1[0-9]\.[0-9]+(\.[0-9]+)?", minimum) is not None,
      f"LSMinimumSystemVersion {minimum!r} is not a macOS version")
copyright_text = info.get("NSHumanReadableCopyright", "")
check(re.search(r"Copyright © 20[0-9]{2} Travox", copyright_text) is not None,
      f"NSHumanReadableCopyright {copyright_text!r}")
check(not any("${" in str(v) or "@" in str(v) for v in info.values()),
      "a value was left unconfigured")

# Every size of the icon, each a full-colour image (not only a mask).
listing = subprocess.run(["icns2png", "-l", icns_path], capture_output=True, text=True)
check(listing.returncode == 0, f"icns2png -l failed: {listing.stderr.strip()}")
sizes = set(int(s) for s in re.findall(r"'\w{4}' (\d+)x\1 32-bit icon", listing.stdout))
for size in (16, 32, 48, 128, 256, 512):
    check(size in sizes, f"the icon has no {size}x{size} image (it has {sorted(sizes)})")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
