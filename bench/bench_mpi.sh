#!/usr/bin/env bash
# A series of particle files shared among 1, 2 and 4 ranks of mpirun on this
# machine: each rank's wall time, its CPU time and its peak memory (GNU
# time; a rank's wall time includes its wait for the others), the whole run's
# wall time, and the speed-up of 4 ranks over 1 beside its goal. The frames
# are written first, the same every time (a seeded generator), into a
# scratch directory that is removed at the end.
#
#   bash bench/bench_mpi.sh BUILD_DIR [FRAMES] [PARTICLES]
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [FRAMES] [PARTICLES]}" && pwd)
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
    rm -f "$work"/surf_* "$work"/rank.*
    start=$(date +%s.%N)
    (cd "$work" && HWLOC_COMPONENTS=-gl mpirun "${root[@]}" --quiet --oversubscribe --bind-to "$binding" -n "$ranks" \
       bash -c 'exec /usr/bin/time -f "%e %U %S %M" -o "rank.$OMPI_COMM_WORLD_RANK" "$0" "$@"' \
       "$program" "${options[@]}")
    end=$(date +%s.%N)
    wall[$ranks]=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
    times="" memory=""
    for ((r = 0; r < ranks; r++)); do
      read -r seconds user system kib <"$work/rank.$r"
      times+="$seconds/$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }') "
      memory+="$((kib / 1024)) "
    done
    printf '%-6s %-14s %-40s %s\n' "$ranks" "$(printf '%.2f s' "${wall[$ranks]}")" "$times" \
           "$memory"
  done
  speedup=$(awk -v a="${wall[1]}" -v b="${wall[4]}" 'BEGIN { print a / b }')
  printf 'speed-up of 4 ranks over 1: %.2f (goal: at least 3 bound to a core each, on idle cores)\n' \
         "$speedup"
done
