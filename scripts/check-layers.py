#!/usr/bin/env python3
"""Lists which source folders include which (#include "X/...") and fails when a
folder includes one above it in the layer order, when the folders form a cycle,
or when a header meant for a few files only is included anywhere else.
Run from anywhere: python3 scripts/check-layers.py"""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
# Lowest first; a folder may include only folders before it (and itself).
ORDER = ["core", "data", "checks", "exchange", "reports", "entry", "app"]
# The updater is a program of its own beside app: it may use any library layer.
EXTRA = {"updater": set(ORDER) - {"app"}}

# Headers only some files may include: the main window (the header of entry/
# that declares a QMainWindow) is made by the start-up in app/; every other
# window and controller gets what it uses handed to it and never knows the main
# window's type.
ONLY = {}
main_window = re.compile(r'^\s*class\s+\w+\s*:\s*public\s+QMainWindow\b', re.M)
for f in sorted(os.listdir(os.path.join(ROOT, "entry"))):
    if f.endswith(".h"):
        with open(os.path.join(ROOT, "entry", f), encoding="utf-8", errors="replace") as fh:
            if main_window.search(fh.read()):
                own = "entry/" + f[:-2] + ".cpp"
                ONLY["entry/" + f] = lambda path, own=own: path == own or path.startswith("app/")

inc = re.compile(r'^\s*#\s*include\s+"([A-Za-z_]+)/')
header = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
edges = {}
restricted = []
for folder in ORDER + list(EXTRA):
    base = os.path.join(ROOT, folder)
    for dirpath, _, files in os.walk(base):
        for f in files:
            if not f.endswith((".h", ".cpp")):
                continue
            path = os.path.relpath(os.path.join(dirpath, f), ROOT)
            with open(os.path.join(dirpath, f), encoding="utf-8", errors="replace") as fh:
                for line in fh:
                    h = header.match(line)
                    if h and h.group(1) in ONLY and not ONLY[h.group(1)](path):
                        restricted.append(f"{path} includes {h.group(1)}")
                    m = inc.match(line)
                    if m and m.group(1) != folder and m.group(1) in ORDER + list(EXTRA):
                        edges.setdefault(folder, {}).setdefault(m.group(1), set()).add(
                            os.path.relpath(os.path.join(dirpath, f), ROOT))

bad = []
for src, targets in sorted(edges.items()):
    print(f"{src} -> {', '.join(sorted(targets))}")
    for dst, files in targets.items():
        if src in EXTRA:
            ok = dst in EXTRA[src]
        else:
            ok = dst in ORDER and ORDER.index(dst) < ORDER.index(src)
        if not ok:
            bad.append(f"upward include {src} -> {dst}: {', '.join(sorted(files))}")

# A cycle needs an upward arrow in a total order; checked anyway, by depth-first search.
state = {}
def visit(n, path):
    state[n] = 1
    for m in edges.get(n, {}):
        if state.get(m) == 1:
            bad.append("cycle: " + " -> ".join(path + [n, m]))
        elif m not in state:
            visit(m, path + [n])
    state[n] = 2
for n in edges:
    if n not in state:
        visit(n, [])

for r in sorted(restricted):
    bad.append("restricted header: " + r)

for b in bad:
    print(b)
print("no cycle, no upward include" if not bad else f"{len(bad)} fault(s)")
sys.exit(1 if bad else 0)
