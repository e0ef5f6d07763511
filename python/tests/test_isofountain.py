"""The Python module against the program it wraps: the same settings give the
same files, byte for byte, from arrays as from the command line."""

import ast
import math
import os
import pathlib
import subprocess
import threading
import time

import numpy as np
import pytest

import isofountain

PROGRAM = os.environ["ISOFOUNTAIN_BINARY"]


def run(directory, *args):
    """Runs the built program in `directory`; its standard output."""
    done = subprocess.run([PROGRAM, "--batch", *args], cwd=directory, capture_output=True,
                          text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    return done.stdout


def same_bytes(a, b):
    return pathlib.Path(a).read_bytes() == pathlib.Path(b).read_bytes()


RADIUS = 5.0


@pytest.fixture(scope="module")
def ball(tmp_path_factory):
    """300 particles in a ball of radius 5 about (1, 2, 3), in an .xyz file
    with three decimals (so that text and float32 agree) and a strength per
    particle in a .csv file."""
    directory = tmp_path_factory.mktemp("ball")
    rng = np.random.default_rng(4)
    points = []
    while len(points) < 300:
        p = rng.uniform(-RADIUS, RADIUS, 3)
        if p @ p < RADIUS * RADIUS:
            points.append(p + (1, 2, 3))
    points = np.round(np.array(points), 3)
    strengths = np.round(rng.uniform(0.5, 1.5, len(points)), 3)
    np.savetxt(directory / "ball.xyz", points, fmt="%.3f")
    table = np.column_stack([points, strengths])
    np.savetxt(directory / "ball.csv", table, fmt="%.3f", delimiter=",", header="x,y,z,mass",
               comments="")
    return directory, points.astype(np.float32), strengths.astype(np.float32)


def test_read_particles_gives_the_files_values(ball):
    directory, points, strengths = ball
    positions, ones = isofountain.read_particles(str(directory / "ball.xyz"))
    assert positions.dtype == np.float32 and positions.shape == (300, 3)
    np.testing.assert_array_equal(positions, points)
    np.testing.assert_array_equal(ones, np.ones(300, np.float32))
    positions, weights = isofountain.read_particles(str(directory / "ball.csv"), "mass")
    np.testing.assert_array_equal(positions, points)
    np.testing.assert_array_equal(weights, strengths)


# Each: the module's settings, the command line's options, the file's format.
ARRAY_RUNS = [
    ({"grid": 64}, ["--grid", "64"], "ply"),
    ({}, [], "stl"),
    ({"field": "tree", "tolerance": 0.01}, ["--field", "tree", "--tolerance", "0.01"], "obj"),
    ({"isovalue": "auto:20", "sampling": "full"}, ["--isovalue", "auto:20", "--sampling", "full"],
     "vtp"),
    ({"isovalue": 0.3, "grid": 30}, ["--isovalue", "0.3", "--grid", "30"], "vtk"),
    # A box of its own corners, cutting the ball.
    ({"box": ((-4, -2.5, -1), (1, 7, 8.25)), "closed": True, "grid": 50},
     ["--box", "-4,-2.5,-1,1,7,8.25", "--closed", "--grid", "50"], "ply"),
]


@pytest.mark.parametrize("settings,options,extension", ARRAY_RUNS)
def test_surface_of_arrays_writes_the_command_lines_bytes(ball, tmp_path, settings, options,
                                                          extension):
    directory, points, _ = ball
    run(tmp_path, "--particles", str(directory / "ball.xyz"), *options, "--export",
        "program." + extension)
    read = isofountain.read_particles(str(directory / "ball.xyz"))[0]
    # float64 arrays take the same values, rounded to float32 as the file's are.
    for array in (read, points.astype(np.float64)):
        isofountain.surface(array, **settings).write(str(tmp_path / ("module." + extension)))
        assert same_bytes(tmp_path / ("program." + extension), tmp_path / ("module." + extension))


# Each: a compact kernel's settings, the command line's options, the file's
# format.
COMPACT_RUNS = [
    ({"kernel": "cubic", "particle_radius": 0.6}, ["--kernel", "cubic", "--particle-radius", "0.6"],
     "vtp"),
    ({"kernel": "wendland"}, ["--kernel", "wendland"], "ply"),
    ({"kernel": "cubic", "particle_radius": 0.6, "smoothing_length": 1.5, "cell_size": 0.4,
      "isovalue": 0.4, "smooth": 10},
     ["--kernel", "cubic", "--particle-radius", "0.6", "--smoothing-length", "1.5", "--cell-size",
      "0.4", "--isovalue", "0.4", "--smooth", "10"], "stl"),
    ({"kernel": "wendland", "grid": 50}, ["--kernel", "wendland", "--grid", "50"], "obj"),
]


@pytest.mark.parametrize("settings,options,extension", COMPACT_RUNS)
def test_compact_kernels_write_the_command_lines_bytes(ball, tmp_path, settings, options,
                                                       extension):
    """A compact kernel's surface is written in world units as it stands: the
    program's bytes, and a closed skin about the ball of radius 5 about
    (1, 2, 3) that reaches a little beyond its outermost particles."""
    directory, points, _ = ball
    run(tmp_path, "--particles", str(directory / "ball.xyz"), *options, "--export",
        "program." + extension)
    mesh = isofountain.surface(points, **settings)
    mesh.write(str(tmp_path / ("module." + extension)))
    assert same_bytes(tmp_path / ("program." + extension), tmp_path / ("module." + extension))
    found = mesh.check()
    assert found["closed"] and found["manifold"] and found["oriented"], found
    distance = np.linalg.norm(mesh.vertices - (1, 2, 3), axis=1)
    assert distance.max() < RADIUS + 2 and np.percentile(distance, 90) > RADIUS - 1, (
        distance.min(), distance.max())


def test_strengths_are_those_of_a_strength_array(ball, tmp_path):
    directory, points, strengths = ball
    run(tmp_path, "--particles", str(directory / "ball.csv"), "--strength-array", "mass",
        "--export", "program.ply")
    isofountain.surface(points, strengths).write(str(tmp_path / "module.ply"))
    assert same_bytes(tmp_path / "program.ply", tmp_path / "module.ply")


def test_mesh_arrays_are_the_files_mesh(ball, tmp_path):
    """The arrays hold what the program's file holds, read back by an
    independent reader; the surface is the ball's, closed about it."""
    meshio = pytest.importorskip("meshio")
    directory, points, _ = ball
    run(tmp_path, "--particles", str(directory / "ball.xyz"), "--export", "program.obj")
    mesh = isofountain.surface(points)
    written = meshio.read(str(tmp_path / "program.obj"))
    np.testing.assert_array_equal(mesh.vertices, written.points.astype(np.float32))
    np.testing.assert_array_equal(mesh.triangles, written.cells_dict["triangle"])
    np.testing.assert_allclose(mesh.normals, written.point_data["obj:vn"], atol=1e-6)
    np.testing.assert_allclose(np.linalg.norm(mesh.normals, axis=1), 1, atol=1e-5)
    check = mesh.check()
    assert (check["closed"], check["manifold"], check["oriented"], check["parts"]) == \
        (True, True, True, 1)
    # About the particles: the radius of a ball of its volume within half a
    # particle spacing (about 1.2 here) inside the ball and one outside.
    radius = (check["volume"] * 3 / (4 * math.pi))**(1 / 3)
    assert RADIUS - 0.6 < radius < RADIUS + 1.2
    centre = mesh.vertices.mean(axis=0)
    np.testing.assert_allclose(centre, (1, 2, 3), atol=0.3)


# Each: the fountain's settings, its steps, the surface's settings, the
# command line's options, the file's format.
FOUNTAIN_RUNS = [
    ({}, 10, {}, [], "vtp"),
    ({"vector": (0.5, -0.3, 0.2), "variation": 1.5, "acceleration": (1, -2, 0.5)}, 40, {},
     ["--vector", "0.5,-0.3,0.2", "--variation", "1.5", "--acceleration", "1,-2,0.5"], "stl"),
    ({"seed": 7, "rate": 30, "life": 15, "scale": 20, "strength": 0.7}, 25,
     {"isovalue": 0.5, "closed": True},
     ["--seed", "7", "--rate", "30", "--life", "15", "--scale", "20", "--strength", "0.7",
      "--isovalue", "0.5", "--closed"], "ply"),
    ({"variation": 2}, 30, {"isovalue": "auto", "box": "fit", "grid": 50, "field": "tree"},
     ["--variation", "2", "--isovalue", "auto", "--box", "fit", "--grid", "50", "--field",
      "tree"], "obj"),
    ({}, 30, {"kernel": "cubic", "particle_radius": 0.5},
     ["--kernel", "cubic", "--particle-radius", "0.5"], "ply"),
]


@pytest.mark.parametrize("model,steps,settings,options,extension", FOUNTAIN_RUNS)
def test_fountain_is_the_batch_runs(tmp_path, model, steps, settings, options, extension):
    run(tmp_path, *options, "--steps", str(steps), "--export", "program." + extension,
        "--export-particles", "program.csv")
    fountain = isofountain.Fountain(**model)
    # Stepped in two goes: the steps are the same steps.
    fountain.step(steps // 2)
    fountain.step(steps - steps // 2)
    assert fountain.steps == steps
    fountain.surface(**settings).write(str(tmp_path / ("module." + extension)))
    assert same_bytes(tmp_path / ("program." + extension), tmp_path / ("module." + extension))
    table = np.loadtxt(tmp_path / "program.csv", delimiter=",", skiprows=1, ndmin=2)
    live = table[table[:, 7] > 0]
    np.testing.assert_array_equal(fountain.positions, live[:, 0:3].astype(np.float32))
    np.testing.assert_array_equal(fountain.strengths, live[:, 6].astype(np.float32))


def test_pictures_are_the_batch_runs(ball, tmp_path):
    directory, points, _ = ball
    run(tmp_path, "--steps", "40", "--variation", "1.5", "--export", "f.stl", "--picture",
        "program-f.png", "--size", "320x240", "--orbit", "30,-20")
    run(tmp_path, "--particles", str(directory / "ball.xyz"), "--export", "b.stl", "--picture",
        "program-b.png")
    fountain = isofountain.Fountain(variation=1.5)
    fountain.step(40)
    mesh = fountain.surface()
    fountain.step(5)  # the mesh keeps the particles it was taken of
    rgb = isofountain.picture(mesh, str(tmp_path / "module-f.png"), size=(320, 240),
                              orbit=(30, -20))
    assert rgb.shape == (240, 320, 3) and rgb.dtype == np.uint8
    assert same_bytes(tmp_path / "program-f.png", tmp_path / "module-f.png")
    isofountain.picture(isofountain.surface(points), str(tmp_path / "module-b.png"))
    assert same_bytes(tmp_path / "program-b.png", tmp_path / "module-b.png")
    # A fountain alone: its particles on the view's background, no file.
    corner = isofountain.picture(fountain, size=(64, 64))[0, 0]
    np.testing.assert_array_equal(corner, (45, 175, 100))


# Each: a call, the error it raises, the start of its message.
ERRORS = [
    (lambda p: isofountain.surface(np.zeros((0, 3))), ValueError,
     "positions: no particles in it"),
    (lambda p: isofountain.surface(np.zeros((4, 2))), ValueError,
     "positions: shape (4, 2), not (N, 3)"),
    (lambda p: isofountain.surface(np.zeros(3)), ValueError, "positions: shape (3,), not (N, 3)"),
    (lambda p: isofountain.surface(np.array([[0, 0, 0], [1, np.nan, 0]])), ValueError,
     "positions: particle 1: y is not a finite number"),
    (lambda p: isofountain.surface(np.zeros((2, 3), np.int32)), ValueError,
     "positions: float32 or float64, not int32"),
    (lambda p: isofountain.surface(p, np.ones(5)), ValueError,
     "strengths: 5 values for 300 particles"),
    (lambda p: isofountain.surface(p, -np.ones(300)), ValueError,
     "positions: particle 0: the strength -1 is negative"),
    (lambda p: isofountain.surface(p, grid=5), ValueError, "--grid: 5 is outside 10 to 160"),
    (lambda p: isofountain.surface(p, box="round"), ValueError,
     "--box: 'round' is neither fixed nor fit"),
    (lambda p: isofountain.surface(p, tolerance=0.01), ValueError,
     "--tolerance: needs --field tree"),
    (lambda p: isofountain.surface(p, kernel="quintic"), ValueError,
     "--kernel: 'quintic' is none of inverse-square, cubic, wendland"),
    (lambda p: isofountain.surface(p, particle_radius=0.5), ValueError,
     "--particle-radius: needs --kernel cubic or wendland"),
    (lambda p: isofountain.surface(p, kernel="cubic", box="fit"), ValueError,
     "--box: only for the inverse-square field, not with --kernel cubic"),
    (lambda p: isofountain.surface(p, kernel="wendland", isovalue="auto"), ValueError,
     "--isovalue: auto is for the inverse-square field, not --kernel wendland"),
    (lambda p: isofountain.Fountain().surface(kernel="cubic", closed=True), ValueError,
     "--closed: only for the inverse-square field, not with --kernel cubic"),
    (lambda p: isofountain.surface(p, box=((0, 0, 0), (1, 1))), ValueError,
     "box: ((x0, y0, z0), (x1, y1, z1)), \"fit\" or \"fixed\""),
    (lambda p: isofountain.surface(p, box=((0, 0, 2), (1, 1, 1))), ValueError,
     "--box: Z1 1 is not 0.001 or more above Z0 2"),
    (lambda p: isofountain.surface(p, kernel="cubic", box=((0, 0, 0), (1, 1, 1))), ValueError,
     "--box: only for the inverse-square field, not with --kernel cubic"),
    (lambda p: isofountain.surface(np.zeros((3, 3)), np.zeros(3)), ValueError,
     "the positions: the field at 3 particles is 0: no isovalue to take from it"),
    (lambda p: isofountain.Fountain(vector=(2, 0, 0)), ValueError,
     "--vector: X 2 is outside -1 to 1"),
    (lambda p: isofountain.Fountain(rate=100000, life=10000), ValueError,
     "--rate 100000 --life 10000: a pool of 1000300000 records"),
    (lambda p: isofountain.Fountain().surface(isovalue=4), ValueError,
     "--isovalue: 4 is outside 0 to 3"),
    (lambda p: isofountain.read_particles("/nonexistent/p.xyz"), OSError,
     "cannot read '/nonexistent/p.xyz': No such file or directory"),
    (lambda p: isofountain.read_particles("p.txt"), OSError, "'p.txt': not a particle file name"),
    (lambda p: isofountain.surface(p).write("/nonexistent/s.stl"), OSError,
     "cannot write '/nonexistent/s.stl': No such file or directory"),
    (lambda p: isofountain.surface(p).write("s.txt"), ValueError,
     "cannot write 's.txt': not a surface file name"),
    (lambda p: isofountain.surface(p, isovalue=1e30).write("s.stl"), ValueError,
     "the surface is empty (no sample reaches the isovalue); s.stl not written"),
    (lambda p: isofountain.picture(isofountain.Fountain(), "p.jpg"), ValueError,
     "--picture: 'p.jpg' does not end in .png"),
    (lambda p: isofountain.picture(p, "p.png"), TypeError, "picture: a Mesh or a Fountain"),
]


@pytest.mark.parametrize("call,error,message", ERRORS)
def test_errors_say_the_programs_line(ball, call, error, message):
    with pytest.raises(error) as raised:
        call(ball[1])
    assert str(raised.value).startswith(message), str(raised.value)


def test_the_interpreter_runs_on_during_a_call():
    """A thread that ticks every millisecond keeps ticking while a surface is
    extracted (the call lets go of the interpreter's lock)."""
    points = np.random.default_rng(1).uniform(-5, 5, (2000, 3))
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.001)

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        start = time.monotonic()
        isofountain.surface(points, grid=120, sampling="full")
        end = time.monotonic()
    finally:
        stop.set()
        ticker.join()
    # Ticks all through the call: no gap of a third of it without one.
    during = [start] + [t for t in ticks if start < t < end] + [end]
    longest = max(b - a for a, b in zip(during, during[1:]))
    assert len(during) > 10 and longest < (end - start) / 3, (end - start, len(during), longest)


def test_version_and_stub():
    version = subprocess.run([PROGRAM, "--version"], capture_output=True, text=True).stdout
    assert version.split() == ["isofountain", isofountain.__version__]
    stub = pathlib.Path(isofountain.__file__).with_name("isofountain.pyi")
    tree = ast.parse(stub.read_text())
    named = {node.name for node in tree.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    public = {name for name in dir(isofountain) if not name.startswith("_")}
    assert public <= named, public - named
    for name in public:
        assert getattr(isofountain, name).__doc__
