#!/usr/bin/env bash
# Makes the real fluid frames in fixtures/: a three-dimensional dam break
# over a dry bed, run by a real SPH solver (PySPH's dam_break_3d example,
# weakly compressible SPH, Wendland quintic kernel, h = 1.3 dx), a water
# column 1.228 x 1 x 0.55 m released in a tank 3.22 m long with a box on
# its floor. By t = 1 s the water has crossed the tank, hit the box and the
# far wall and thrown a sheet up the wall that curls back, with spray.
#
#   tools/fluid-frames.sh [DIRECTORY]
#
# DIRECTORY defaults to fixtures/. Each frame is the fluid's particles only
# (not the walls' or the box's) as a compressed binary .vtp: float32
# positions and a float32 3-vector point array "velocity" (m/s):
#
#   dam-break-small.vtp  dx = 0.04 m,   9,360 particles, t = 1.0 s
#   dam-break-large.vtp  dx = 0.0225 m, 58,320 particles, t = 1.0 s
#
# The particles' spacing is dx, their radius dx / 2 (--particle-radius).
# Both runs take about five minutes on 8 threads of a quiet machine
# (THREADS=N changes it). The solver is as deterministic as its compiled
# code: here, runs on 4 and 8 threads wrote the same bytes; another
# compiler or library may not, and the committed frames keep the tests
# deterministic. The solver is Debian's python3-pysph under Debian's own
# /usr/bin/python3; tools/install-deps.sh fluid installs it (and the VTK
# and HDF5 modules its output is read and the frames written with) when
# missing.
set -euo pipefail

cd "$(dirname "$0")/.."
out=${1:-fixtures}
python=/usr/bin/python3
bash tools/install-deps.sh fluid

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# frame NAME DX TIME: runs the solver to TIME at spacing DX and writes its
# last output's fluid as $out/NAME.
frame() {
  local name=$1 dx=$2 time=$3 run="$work/${1%.vtp}"
  echo "fluid-frames.sh: $name: dx $dx to t = $time s"
  OMP_NUM_THREADS=${THREADS:-8} "$python" -m pysph.examples.dam_break_3d --dx "$dx" \
    --tf "$time" --openmp --pfreq 100000000 -q -d "$run" >"$work/$name.log" 2>&1 ||
    { tail -n 20 "$work/$name.log" >&2; exit 1; }
  "$python" - "$run" "$out/$name" "$dx" <<'EOF'
import glob
import sys

import numpy
import vtk
from pysph.solver.utils import load

run, path, dx = sys.argv[1], sys.argv[2], float(sys.argv[3])
last = sorted(glob.glob(run + "/*.hdf5"))[-1]
data = load(last)
fluid = data["arrays"]["fluid"]
t = data["solver_data"]["t"]


def floats(columns, name):
    array = vtk.vtkFloatArray()
    array.SetName(name)
    array.SetNumberOfComponents(3)
    values = numpy.ascontiguousarray(numpy.column_stack(columns), dtype=numpy.float32)
    array.SetNumberOfTuples(len(values))
    for i, row in enumerate(values):
        array.SetTypedTuple(i, row)
    return array


points = vtk.vtkPoints()
points.SetData(floats([fluid.x, fluid.y, fluid.z], "Points"))
frame = vtk.vtkPolyData()
frame.SetPoints(points)
frame.GetPointData().AddArray(floats([fluid.u, fluid.v, fluid.w], "velocity"))
writer = vtk.vtkXMLPolyDataWriter()
writer.SetFileName(path)
writer.SetInputData(frame)
writer.SetDataModeToAppended()
writer.EncodeAppendedDataOff()
writer.SetCompressorTypeToLZMA()
if not writer.Write():
    sys.exit("fluid-frames.sh: could not write " + path)
print("fluid-frames.sh: %s: %d particles, dx %g, t = %.4f s" % (path, len(fluid.x), dx, t))
EOF
}

frame dam-break-small.vtp 0.04 1.0
frame dam-break-large.vtp 0.0225 1.0
