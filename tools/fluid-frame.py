#!/usr/bin/env python3
"""Writes a fluid-like frame as XYZ text: a tank's water a moment after a
wave has run up its far wall, a crest curling back over the pool, spray
flying off it. Particles on a lattice 0.02 apart (radius 0.01), jittered by
a tenth of the spacing, as a solver leaves them; the same file every time.

    tools/fluid-frame.py OUT.xyz
"""
import math
import random
import sys

SPACING = 0.02


def main(path):
    rnd = random.Random(7)
    points = []

    def add(x, y, z):
        j = 0.1 * SPACING
        points.append((x + rnd.uniform(-j, j), y + rnd.uniform(-j, j), z + rnd.uniform(-j, j)))

    def depth(x, z):
        # The pool, piled up against the wall at x = 2 and sloshing across.
        pile = 0.28 * math.exp(-((x - 1.85) / 0.22) ** 2)
        slosh = 0.03 * math.sin(6 * x + 2 * z)
        return 0.14 + pile + slosh

    nx, nz = int(2.0 / SPACING), int(0.8 / SPACING)
    for i in range(nx):
        for k in range(nz):
            x, z = (i + 0.5) * SPACING, (k + 0.5) * SPACING
            for j in range(int(depth(x, z) / SPACING)):
                add(x, (j + 0.5) * SPACING, z)

    # The crest: a band of water curling from the wall back over the pool,
    # thinning towards its lip, the lattice's points within it.
    curl = []
    for step in range(200):
        t = step / 199
        angle = math.pi * (0.1 + 0.9 * t)
        curl.append((1.9 - 0.35 * math.sin(angle) * t - 0.1 * t, 0.42 + 0.18 * math.sin(angle),
                     0.07 * (1 - 0.6 * t)))
    for i in range(int(1.2 / SPACING), int(2.0 / SPACING)):
        for j in range(int(0.3 / SPACING), int(0.7 / SPACING)):
            x, y = (i + 0.5) * SPACING, (j + 0.5) * SPACING
            if y < depth(x, 0.4) or not any(
                    (x - cx) ** 2 + (y - cy) ** 2 <= r * r for cx, cy, r in curl):
                continue
            for k in range(nz):
                add(x, y, (k + 0.5) * SPACING)

    # Spray: droplets of one to seven particles thrown off the crest.
    for _ in range(260):
        x = rnd.uniform(1.2, 1.95)
        y = rnd.uniform(0.5, 0.85)
        z = rnd.uniform(0.02, 0.78)
        for _ in range(rnd.randint(1, 7)):
            add(x + rnd.uniform(-1, 1) * SPACING, y + rnd.uniform(-1, 1) * SPACING,
                z + rnd.uniform(-1, 1) * SPACING)

    with open(path, "w") as out:
        for p in points:
            out.write("%.5f %.5f %.5f\n" % p)
    print("%s: %d particles" % (path, len(points)))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
