#!/usr/bin/env bash
# A series of particle files shared among 1, 2 and 4 ranks of mpirun on this
# machine: each rank's wall time, its CPU time and its peak memory (GNU
# time; a rank's wall time includes its wait for the others), the whole run's
# wall time, and the speed-up of 4 ranks over 1 beside its goal. The frames
# are written first, the same every time (a seeded generator), into a
# scratch directory that is removed at the end. Then one frame of
# BRICKED particles (default 2,000,000) cut into bricks over 1, 2 and 4 ranks,
# each rank's time and memory beside the single run's.
#
#   bash bench/bench_mpi.sh BUILD_DIR [FRAMES] [PARTICLES] [BRICKED]
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [FRAMES] [PARTICLES] [BRICKED]}" && pwd)
frames=${2:-16}
particles=${3:-20000}
program=$build/isofountain-mpi
if [ ! -x "$program" ]; then
  echo "bench_mpi: $program is not built (MPI was not found)" >&2
  exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/isofountain-bench-mpi.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Each frame a cloud of blobs drifting apart, so that every surface differs.
python3 - "$work" "$frames" "$particles" <<'PY'
import random, sys
work, frames, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(1)
centres = [(rng.uniform(-1, 1), rng.uniform(-1, 1), rng.uniform(-1, 1)) for _ in range(8)]
for f in range(1, frames + 1):
    with open(f"{work}/frame_{f}.xyz", "w") as out:
        for i in range(n):
            c = centres[i % len(centres)]
            s = 1 + 0.05 * f
            out.write("%.6f %.6f %.6f\n" % tuple(s * c[k] + rng.gauss(0, 0.15) for k in range(3)))
PY

root=()
[ "$(id -u)" -eq 0 ] && root=(--allow-run-as-root)
# Runs `program ARGS...` on RANKS ranks of mpirun bound to BINDING, in the
# scratch directory: sets `elapsed` (the run's wall time, s), `times` (each
# rank's wall / CPU time) and `memory` (each rank's peak, MiB).
#   ranked_run RANKS BINDING ARGS...
ranked_run() {
  local ranks=$1 binding=$2 start end seconds user system kib r
  shift 2
  rm -f "$work"/rank.*
  start=$(date +%s.%N)
  (cd "$work" && HWLOC_COMPONENTS=-gl mpirun "${root[@]}" --quiet --oversubscribe --bind-to "$binding" -n "$ranks" \
     bash -c 'exec /usr/bin/time -f "%e %U %S %M" -o "rank.$OMPI_COMM_WORLD_RANK" "$0" "$@"' \
     "$program" "$@")
  end=$(date +%s.%N)
  elapsed=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
  times="" memory=""
  for ((r = 0; r < ranks; r++)); do
    read -r seconds user system kib <"$work/rank.$r"
    times+="$seconds/$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }') "
    memory+="$((kib / 1024)) "
  done
}
options=(--batch --quiet --particles frame_{}.xyz --first 1 --last "$frames" --grid 96
         --export 'surf_{}.vtp')
echo "$frames frames of $particles particles, grid 96, on $(nproc) cores" \
     "(load $(cut -d' ' -f1 /proc/loadavg))"
# Each rank's sampler runs on the cores the rank is bound to: bound to a core
# each, a rank is one core's worth; not bound, every rank's sampler spreads
# over all the cores (mpirun's own default binds up to 2 ranks to a core
# each and leaves 4 oversubscribed ones unbound, so it is not used here).
for binding in core none; do
  echo
  echo "--bind-to $binding:"
  printf '%-6s %-14s %-40s %s\n' ranks "run wall time" "each rank's wall / CPU time (s)" \
         "each rank's peak memory (MiB)"
  declare -A wall
  for ranks in 1 2 4; do
    rm -f "$work"/surf_*
    ranked_run "$ranks" "$binding" "${options[@]}"
    wall[$ranks]=$elapsed
    printf '%-6s %-14s %-40s %s\n' "$ranks" "$(printf '%.2f s' "${wall[$ranks]}")" "$times" \
           "$memory"
  done
  speedup=$(awk -v a="${wall[1]}" -v b="${wall[4]}" 'BEGIN { print a / b }')
  printf 'speed-up of 4 ranks over 1: %.2f (goal: at least 3 bound to a core each, on idle cores)\n' \
         "$speedup"
done

# One frame cut into bricks, one a rank: a fluid-like body (a slab of
# particles on a jittered lattice 0.04 apart with a ball above it), a cell of
# a quarter of the spacing, as binary PLY: each rank reads a range of its
# vertices and passes every other rank those its brick can feel, so that no
# rank holds more than its range and its brick's share; the same frame as
# XYZ text, which rank 0 reads whole and passes on, shows that rank's cost
# when a file cannot be read in ranges. The single run is measured beside.
bricked=${4:-2000000}
python3 - "$work/big.ply" "$bricked" <<'PY'
import array, random, sys
path, n = sys.argv[1], int(sys.argv[2])
rng = random.Random(2)
s = 0.04
side = round((n * 0.8 / 2.0) ** (1 / 3))
xyz = array.array('f')
for i in range(2 * side):
    for j in range(side // 2):
        for k in range(side):
            xyz.extend((i * s + rng.uniform(-.002, .002), j * s + rng.uniform(-.002, .002),
                        k * s + rng.uniform(-.002, .002)))
r = (n - len(xyz) // 3) ** (1 / 3) * s * 0.62
c = (side * s, side * s, side * s / 2)
m = int(r / s) + 1
for i in range(-m, m + 1):
    for j in range(-m, m + 1):
        for k in range(-m, m + 1):
            if (i * i + j * j + k * k) * s * s <= r * r:
                xyz.extend((c[0] + i * s, c[1] + j * s, c[2] + k * s))
with open(path, 'wb') as out:
    out.write(b"ply\nformat binary_little_endian 1.0\nelement vertex %d\n"
              b"property float x\nproperty float y\nproperty float z\nend_header\n" % (len(xyz) // 3))
    xyz.tofile(out)
print(len(xyz) // 3, file=open(path + ".count", "w"))
PY
count=$(cat "$work/big.ply.count")
frame=(--batch --particles big.ply --kernel cubic --particle-radius 0.02 --no-log)
echo
echo "one frame of $count particles in bricks (cubic kernel, radius 0.02, cell 0.01), --bind-to none:"
printf '%-12s %-14s %-40s %s\n' ranks "run wall time" "each rank's wall / CPU time (s)" \
       "each rank's peak memory (MiB)"
rm -f "$work"/rank.*
start=$(date +%s.%N)
(cd "$work" && /usr/bin/time -f "%e %U %S %M" -o rank.single "$build/isofountain" "${frame[@]}" \
   --quiet --export single.vtp)
end=$(date +%s.%N)
read -r seconds user system kib <"$work/rank.single"
printf '%-12s %-14s %-40s %s\n' "1 (single)" "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f s", b - a }')" \
       "$seconds/$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')" "$((kib / 1024))"
python3 - "$work/big.ply" "$work/big.xyz" <<'PY'
import array, sys
data = open(sys.argv[1], 'rb').read()
body = data.index(b"end_header\n") + len(b"end_header\n")
xyz = array.array('f')
xyz.frombytes(data[body:])
with open(sys.argv[2], 'w') as out:
    for i in range(0, len(xyz), 3):
        out.write("%.9g %.9g %.9g\n" % (xyz[i], xyz[i + 1], xyz[i + 2]))
PY
for input in big.ply big.xyz; do
for ranks in 1 2 4; do
  frame[2]=$input
  rm -f "$work"/out_*
  ranked_run "$ranks" none "${frame[@]}" --quiet --bricks "$ranks" --export out.vtp
  printf '%-12s %-14s %-40s %s\n' "$ranks ${input#big}" "$(printf '%.2f s' "$elapsed")" \
         "$times" "$memory"
done
done
# Where a rank's time goes, on 4 ranks: what each holds and makes, and the
# stages' times.
(cd "$work" && HWLOC_COMPONENTS=-gl mpirun "${root[@]}" --quiet --oversubscribe --bind-to none -n 4 \
   "$program" --batch --particles big.ply --kernel cubic --particle-radius 0.02 --bricks 4 \
   --timings --export out.vtp 2>&1 | sort)
