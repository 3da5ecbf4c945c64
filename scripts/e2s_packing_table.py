#!/usr/bin/env python3
"""Writes engine/particles/e2s_packing_table.cpp: 1000 points in the unit cube, four decimals,
no two closer than 0.0845 also across the faces of stacked cells, starting with five fixed
points. Random sequential addition with a fixed seed, so the table is the same on every run."""
import itertools
import math
import random
import sys

FIRST = [(0.5022, 0.1182, 0.1067), (0.3583, 0.4720, 0.6320), (0.5204, 0.5685, 0.2502),
         (0.4903, 0.9655, 0.8562), (0.2063, 0.4096, 0.9139)]
COUNT, DMIN, CELLS = 1000, 0.0846, 11


def periodic_distance(a, b):
    s = 0.0
    for u, v in zip(a, b):
        d = abs(u - v)
        d = min(d, 1.0 - d)
        s += d * d
    return math.sqrt(s)


def main(out):
    rng = random.Random(20261220)
    grid = {}
    points = []

    def cell(p):
        return tuple(min(int(c * CELLS), CELLS - 1) for c in p)

    def fits(p):
        cx, cy, cz = cell(p)
        for dx, dy, dz in itertools.product((-1, 0, 1), repeat=3):
            for q in grid.get(((cx + dx) % CELLS, (cy + dy) % CELLS, (cz + dz) % CELLS), ()):
                if periodic_distance(p, q) < DMIN:
                    return False
        return True

    def add(p):
        points.append(p)
        grid.setdefault(cell(p), []).append(p)

    for p in FIRST:
        assert fits(p)
        add(p)
    tries = 0
    while len(points) < COUNT:
        tries += 1
        if tries > 50_000_000:
            sys.exit("could not place %d points" % COUNT)
        p = tuple(round(rng.random(), 4) % 1.0 for _ in range(3))
        if fits(p):
            add(p)
    smallest = min(periodic_distance(a, b) for a, b in itertools.combinations(points, 2))
    with open(out, "w") as f:
        f.write("// Written by scripts/e2s_packing_table.py; do not edit by hand.\n")
        f.write("// 1000 points in the unit cube, smallest distance %.4f across stacked cells.\n" % smallest)
        f.write('#include "particles/e2s_packing.hpp"\n\nnamespace tervane {\n\n')
        f.write("// clang-format off\nconst float kRandomPacking[1000][3] = {\n")
        for p in points:
            f.write("    {%.4ff, %.4ff, %.4ff},\n" % p)
        f.write("};\n// clang-format on\n\n} // namespace tervane\n")
    print("smallest distance %.5f" % smallest)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "engine/particles/e2s_packing_table.cpp")
