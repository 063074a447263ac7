#!/usr/bin/env python3
"""Lists which source folders include which (#include "X/...") and fails when a
folder includes one above it in the layer order, or when the folders form a cycle.
Run from anywhere: python3 scripts/check-layers.py"""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
# Lowest first; a folder may include only folders before it (and itself).
ORDER = ["core", "data", "checks", "exchange", "reports", "entry", "app"]
# The updater is a program of its own beside app: it may use any library layer.
EXTRA = {"updater": set(ORDER) - {"app"}}

inc = re.compile(r'^\s*#\s*include\s+"([A-Za-z_]+)/')
edges = {}
for folder in ORDER + list(EXTRA):
    base = os.path.join(ROOT, folder)
    for dirpath, _, files in os.walk(base):
        for f in files:
            if not f.endswith((".h", ".cpp")):
                continue
            with open(os.path.join(dirpath, f), encoding="utf-8", errors="replace") as fh:
                for line in fh:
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

for b in bad:
    print(b)
print("no cycle, no upward include" if not bad else f"{len(bad)} fault(s)")
sys.exit(1 if bad else 0)
