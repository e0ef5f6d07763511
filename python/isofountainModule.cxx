// The Python module: particles in as numpy arrays, meshes out, over the
// library the program links. Every setting goes through the command line's
// own checks (optionsFromWords), and every surface through the batch run's
// extraction and writers, so that a module's file is the program's file.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/batchRun.h"
#include "app/commandLine.h"
#include "app/compactRun.h"
#include "app/pictureRun.h"
#include "app/surfaceExport.h"
#include "field/autoIsovalue.h"
#include "mesh/meshCheck.h"
#include "files/particleFiles.h"
#include "files/pictureFile.h"
#include "files/safeFile.h"
#include "files/surfaceFile.h"
#include "fountain/fountainModel.h"
#include "fountain/particleSeed.h"
#include "view/scenePicture.h"

namespace py = pybind11;

namespace {

// A file that could not be read or written: OSError in Python.
struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The module's work runs one call at a time, without the interpreter's lock:
// the particles' random stream and its seed are the process's own, and so
// are the sampler's threads.
std::mutex& workLock() {
  static std::mutex lock;
  return lock;
}

// Releases the interpreter's lock, then waits for the module's.
struct Working {
  py::gil_scoped_release release;
  std::lock_guard<std::mutex> lock{workLock()};
};

// A pool of particle records, shared by the fountain and the meshes made of it.
using Pool = OwnedPool;

// A copy of the fountain as it stands, records and all, for the picture of
// a surface taken of it after the fountain has moved on.
std::shared_ptr<Pool> snapshot(const partSys& p) {
  const auto n = static_cast<size_t>(p.num_part);
  std::unique_ptr<Particle*[]> list(new Particle*[n]);
  std::unique_ptr<Particle[]> records(new Particle[n]);
  for (size_t i = 0; i < n; i++) {
    records[i] = *p.Plist[i];
    list[i] = &records[i];
  }
  OwnedPool copy(new partSys(p));  // until here it shared the records of `p`
  copy->Plist = list.release();
  copy->record_block = records.release();
  return std::make_shared<Pool>(std::move(copy));
}

// The names the command line never sees: a particle file's name and an
// export's stand for the arrays and the mesh, only so that the options check
// as for a run of them (nothing is read or written under either name).
const char* const kArraysName = "--particles=positions.xyz";
const char* const kMeshName = "--export=surface.vtp";

Options checkedWords(const std::vector<std::string>& words) {
  std::string problem;
  std::optional<Options> options = optionsFromWords(words, problem);
  if (!options) throw py::value_error(problem);
  options->noLog = true;  // a library prints nothing
  options->quiet = true;
  return *options;
}

// A number as the command line would be given it: Python's shortest text
// that reads back as the same double.
std::string numberText(const py::handle& value) {
  if (py::isinstance<py::bool_>(value))
    throw py::type_error("a number, not " + py::repr(value).cast<std::string>());
  if (py::isinstance<py::str>(value)) return value.cast<std::string>();
  if (PyIndex_Check(value.ptr()) != 0)
    return py::str(py::int_(py::reinterpret_borrow<py::object>(value))).cast<std::string>();
  return py::str(py::float_(py::reinterpret_borrow<py::object>(value))).cast<std::string>();
}

// Numbers joined by `mark` ("0.5,-0.3,0.2"; "600x400"), as the command line
// takes them.
std::string joinedNumbers(const py::handle& values, const char* mark) {
  std::string text;
  for (const py::handle& value : values) text += (text.empty() ? "" : mark) + numberText(value);
  return text;
}

// A box of its own corners, ((x0, y0, z0), (x1, y1, z1)), as the command
// line's X0,Y0,Z0,X1,Y1,Z1; the command line checks the numbers.
std::string cornersText(const py::object& box) {
  const char* const shape = "box: ((x0, y0, z0), (x1, y1, z1)), \"fit\" or \"fixed\"";
  if (!py::isinstance<py::sequence>(box) || py::len(box) != 2) throw py::value_error(shape);
  std::string text;
  for (const py::handle corner : box) {
    if (!py::isinstance<py::sequence>(corner) || py::isinstance<py::str>(corner) ||
        py::len(corner) != 3)
      throw py::value_error(shape);
    text += (text.empty() ? "" : ",") + joinedNumbers(corner, ",");
  }
  return text;
}

void addNumber(std::vector<std::string>& words, const char* option, const py::object& value) {
  if (!value.is_none()) words.push_back(std::string(option) + "=" + numberText(value));
}

void addNumbers(std::vector<std::string>& words, const char* option, const py::object& values,
                const char* mark = ",") {
  if (!values.is_none()) words.push_back(std::string(option) + "=" + joinedNumbers(values, mark));
}

// The words of the sampling settings surface() takes. A setting left None
// takes the field's own default: for the inverse-square field the one the
// caller names (a particle file's or the fountain's), for a compact kernel
// the program's (its isovalue, cells of half the radius); a compact kernel
// refuses what only the inverse-square field has, as the command line does.
struct SurfaceSettings {
  py::object isovalue, grid, box;
  bool closed = false;
  py::object field, tolerance, sampling;
  std::string kernel;
  py::object particleRadius, smoothingLength, cellSize, smooth;

  // The words, with `isovalue` and `box` (either may be null) the
  // inverse-square field's defaults.
  void addTo(std::vector<std::string>& words, const char* defaultIsovalue,
             const char* defaultBox) const {
    words.push_back("--kernel=" + kernel);
    const bool compact = kernel != "inverse-square";
    addSetting(words, "--isovalue", isovalue, compact ? nullptr : defaultIsovalue);
    addSetting(words, "--grid", grid, compact ? nullptr : "40");
    if (!box.is_none() && !py::isinstance<py::str>(box))
      words.push_back("--box=" + cornersText(box));
    else
      addSetting(words, "--box", box, compact ? nullptr : defaultBox);
    if (closed) words.push_back("--closed");
    addSetting(words, "--field", field, compact ? nullptr : "exact");
    addNumber(words, "--tolerance", tolerance);
    addSetting(words, "--sampling", sampling, compact ? nullptr : "culled");
    addNumber(words, "--particle-radius", particleRadius);
    addNumber(words, "--smoothing-length", smoothingLength);
    addNumber(words, "--cell-size", cellSize);
    addNumber(words, "--smooth", smooth);
  }

private:
  // `value` as the option's word (a number or a name), or `otherwise` when
  // it is None and there is a default to give.
  static void addSetting(std::vector<std::string>& words, const char* option,
                         const py::object& value, const char* otherwise) {
    if (!value.is_none())
      words.push_back(std::string(option) + "=" + numberText(value));
    else if (otherwise != nullptr)
      words.push_back(std::string(option) + "=" + otherwise);
  }
};

// A surface as the batch run writes it: the extraction as the view holds it
// (for pictures), the mesh of its file, and the particles it was taken of.
struct Mesh {
  vtkSmartPointer<vtkPolyData> surface;
  vtkSmartPointer<vtkPolyData> file;
  std::shared_ptr<Pool> particles;
  bool ofArrays = false;  // pictures frame it, as a particle file's are
  float isovalue = 0;
};

// The extraction of the batch run over `pool` under `options`. The automatic
// isovalue is chosen here, where nothing is printed, and handed on as given.
Mesh extract(const std::shared_ptr<Pool>& pool, Options options, const std::string& source) {
  Mesh mesh;
  std::string failure;
  {
    Working working;
    if (options.autoPercentile) {
      const IsovalueChoice choice = isovalueAtParticles(**pool, *options.autoPercentile);
      failure = isovalueFailure(choice, source);
      options.isovalue = choice.value;
      options.autoPercentile.reset();
    }
    if (failure.empty()) {
      mesh.isovalue = *batchIsovalue(**pool, options, source);
      mesh.surface = extractSurface(**pool, options, nullptr, source);
      if (mesh.surface != nullptr && options.kernel.compact()) {
        // A compact kernel's surface is in world units already, as a file
        // holds it; the view's is shifted as the view holds any surface.
        mesh.file = mesh.surface;
        mesh.surface = viewSurface(mesh.file);
      } else if (mesh.surface != nullptr) {
        mesh.file = fileMesh(mesh.surface);
      }
    }
  }
  if (!failure.empty()) throw py::value_error(failure);
  if (mesh.surface == nullptr)
    throw std::runtime_error("the surface could not be extracted (standard error says why)");
  return mesh;
}

// The positions (and strengths) as the set a file would give, each value
// converted once to the float the records hold.
template <typename T>
void copyPositions(const py::array& array, std::vector<float>& out) {
  const auto view = array.unchecked<T, 2>();
  out.resize(static_cast<size_t>(view.shape(0)) * 3);
  for (py::ssize_t i = 0; i < view.shape(0); i++)
    for (py::ssize_t c = 0; c < 3; c++)
      out[static_cast<size_t>(3 * i + c)] = static_cast<float>(view(i, c));
}

template <typename T>
void copyStrengths(const py::array& array, std::vector<float>& out) {
  const auto view = array.unchecked<T, 1>();
  out.resize(static_cast<size_t>(view.shape(0)));
  for (py::ssize_t i = 0; i < view.shape(0); i++)
    out[static_cast<size_t>(i)] = static_cast<float>(view(i));
}

bool isFloat32(const py::array& a) { return a.dtype().is(py::dtype::of<float>()); }
bool isFloat64(const py::array& a) { return a.dtype().is(py::dtype::of<double>()); }

std::string shapeText(const py::array& a) {
  std::string text = "(";
  for (py::ssize_t d = 0; d < a.ndim(); d++)
    text += (d > 0 ? ", " : "") + std::to_string(a.shape(d));
  return text + (a.ndim() == 1 ? ",)" : ")");
}

py::array checkedArray(const py::object& given, const char* name, int dims) {
  py::array a = py::array::ensure(given);
  if (!a) throw py::value_error(std::string(name) + ": not an array");
  if (!isFloat32(a) && !isFloat64(a))
    throw py::value_error(std::string(name) + ": float32 or float64, not " +
                          py::str(a.dtype()).cast<std::string>());
  const bool shaped = a.ndim() == dims && (dims == 1 || a.shape(1) == 3);
  if (!shaped)
    throw py::value_error(std::string(name) + ": shape " + shapeText(a) + ", not " +
                          (dims == 1 ? "(N,)" : "(N, 3)"));
  return a;
}

ParticleSet particleSet(const py::object& positions, const py::object& strengths) {
  ParticleSet set;
  const py::array p = checkedArray(positions, "positions", 2);
  (isFloat32(p) ? copyPositions<float> : copyPositions<double>)(p, set.positions);
  if (!strengths.is_none()) {
    const py::array s = checkedArray(strengths, "strengths", 1);
    if (s.shape(0) != p.shape(0))
      throw py::value_error("strengths: " + std::to_string(s.shape(0)) + " values for " +
                            std::to_string(p.shape(0)) + " particles");
    (isFloat32(s) ? copyStrengths<float> : copyStrengths<double>)(s, set.strengths);
  }
  const std::string failure =
      checkParticleSet(set, [](size_t i) { return "particle " + std::to_string(i); });
  if (!failure.empty()) throw py::value_error("positions: " + failure);
  return set;
}

// A float array of `rows` x `columns` that owns `values`.
py::array_t<float> ownedArray(std::vector<float>&& values, size_t rows, size_t columns) {
  auto* owned = new std::vector<float>(std::move(values));
  const py::capsule free(owned, [](void* v) { delete static_cast<std::vector<float>*>(v); });
  std::vector<py::ssize_t> shape = {static_cast<py::ssize_t>(rows)};
  if (columns > 0) shape.push_back(static_cast<py::ssize_t>(columns));
  return py::array_t<float>(shape, owned->data(), free);
}

py::tuple readParticles(const std::string& path, const std::optional<std::string>& strengthArray) {
  ParticleSet set;
  std::string failure;
  {
    Working working;
    failure = readParticleFile(path, strengthArray.value_or(""), set);
  }
  if (!failure.empty()) throw FileError(failure);
  const size_t n = set.size();
  if (set.strengths.empty()) set.strengths.assign(n, 1.0f);
  return py::make_tuple(ownedArray(std::move(set.positions), n, 3),
                        ownedArray(std::move(set.strengths), n, 0));
}

Mesh surfaceOfArrays(const py::object& positions, const py::object& strengths,
                     const SurfaceSettings& settings) {
  std::vector<std::string> words = {"--batch", kArraysName, kMeshName};
  settings.addTo(words, "auto:5", "fit");
  const Options options = checkedWords(words);
  std::shared_ptr<Pool> pool;
  {
    ParticleSet set = particleSet(positions, strengths);
    Working working;
    pool = std::make_shared<Pool>(newParticlePool(set, 1.0f));
  }
  Mesh mesh = extract(pool, options, "the positions");
  mesh.particles = pool;
  mesh.ofArrays = true;
  return mesh;
}

// The fountain of a batch run, stepped on request.
class Fountain {
public:
  Fountain(const py::object& rate, const py::object& life, const py::object& seed,
           const py::object& vector, const py::object& variation, const py::object& acceleration,
           const py::object& scale, const py::object& strength) {
    addNumber(words_, "--rate", rate);
    addNumber(words_, "--life", life);
    addNumber(words_, "--seed", seed);
    addNumbers(words_, "--vector", vector);
    addNumber(words_, "--variation", variation);
    addNumbers(words_, "--acceleration", acceleration);
    addNumber(words_, "--scale", scale);
    addNumber(words_, "--strength", strength);
    options_ = checkedWords(runWords());
    Working working;
    chooseParticleSeed(options_.seed);
    pool_ = std::make_shared<Pool>(newFountain(options_.rate, options_.life));
    applyModelOptions(**pool_, options_);
  }

  void step(long n) {
    if (n < 0) throw py::value_error("step: " + std::to_string(n) + " is negative");
    Working working;
    chooseParticleSeed(options_.seed);
    for (long i = 0; i < n; i++) (*pool_)->update();
    steps_ += n;
  }

  long steps() const { return steps_; }

  py::array_t<float> positions() const {
    std::vector<float> values;
    {
      Working working;  // not while another thread steps it
      for (const Particle* r : liveRecords()) values.insert(values.end(), r->pos, r->pos + 3);
    }
    const size_t rows = values.size() / 3;
    return ownedArray(std::move(values), rows, 3);
  }

  py::array_t<float> strengths() const {
    std::vector<float> values;
    {
      Working working;
      for (const Particle* r : liveRecords()) values.push_back(r->strength);
    }
    const size_t rows = values.size();
    return ownedArray(std::move(values), rows, 0);
  }

  Mesh surface(const SurfaceSettings& settings) const {
    std::vector<std::string> words = runWords();
    settings.addTo(words, nullptr, "fixed");
    Mesh mesh = extract(pool_, checkedWords(words), "the fountain");
    Working working;
    mesh.particles = snapshot(**pool_);
    return mesh;
  }

  partSys& particles() const { return **pool_; }

private:
  std::vector<std::string> runWords() const {
    std::vector<std::string> words = {"--batch", kMeshName};
    words.insert(words.end(), words_.begin(), words_.end());
    return words;
  }

  std::vector<const Particle*> liveRecords() const {
    std::vector<const Particle*> live;
    const partSys& p = **pool_;
    for (int i = 0; i < p.num_part; i++)
      if (p.Plist[i]->dead == 0) live.push_back(p.Plist[i]);
    return live;
  }

  std::vector<std::string> words_;  // the fountain's settings, as options
  Options options_;
  std::shared_ptr<Pool> pool_;
  long steps_ = 0;
};

void writeMesh(const Mesh& mesh, const std::string& path) {
  if (!isSurfaceFileName(path))
    throw py::value_error(writeFailure(
        path, std::string("not a surface file name (") + kSurfaceFileExtensions + ")"));
  if (triangleCount(mesh.file) == 0)
    throw py::value_error(emptySurfaceLine(path, mesh.surface ? triangleCount(mesh.surface) : 0));
  std::string failure;
  {
    Working working;
    failure = writeMeshFile(mesh.file, path);
  }
  if (!failure.empty()) throw FileError(failure);
}

py::dict checkedMesh(const Mesh& mesh) {
  MeshReport r;
  {
    Working working;
    r = checkMesh(mesh.file);
  }
  py::dict d;
  d["closed"] = r.closed();
  d["manifold"] = r.manifold();
  d["oriented"] = r.oriented();
  d["parts"] = r.parts;
  d["area"] = r.area;
  d["volume"] = r.volume;
  d["points"] = r.points;
  d["triangles"] = r.triangles;
  d["line"] = describeMesh(r);
  return d;
}

// The (n, 3) float32 array of a three-component array of a mesh (its
// points, its normals), zeros where it has none.
py::array_t<float> threeColumns(vtkDataArray* data, vtkIdType n) {
  std::vector<float> values(static_cast<size_t>(n) * 3, 0.0f);
  {
    Working working;  // not while another call reads the mesh's arrays
    if (data != nullptr)
      for (vtkIdType i = 0; i < n; i++)
        for (int c = 0; c < 3; c++)
          values[static_cast<size_t>(3 * i + c)] = static_cast<float>(data->GetComponent(i, c));
  }
  return ownedArray(std::move(values), static_cast<size_t>(n), 3);
}

py::array_t<float> meshVertices(const Mesh& mesh) {
  vtkPoints* points = mesh.file->GetPoints();
  return threeColumns(points == nullptr ? nullptr : points->GetData(),
                      mesh.file->GetNumberOfPoints());
}

py::array_t<float> meshNormals(const Mesh& mesh) {
  return threeColumns(mesh.file->GetPointData()->GetNormals(), mesh.file->GetNumberOfPoints());
}

py::array_t<long long> meshTriangleArray(const Mesh& mesh) {
  std::vector<MeshTriangle> triangles;
  {
    Working working;
    triangles = meshTriangles(mesh.file);
  }
  py::array_t<long long> out({static_cast<py::ssize_t>(triangles.size()), py::ssize_t{3}});
  auto view = out.mutable_unchecked<2>();
  for (size_t t = 0; t < triangles.size(); t++)
    for (int c = 0; c < 3; c++)
      view(static_cast<py::ssize_t>(t), c) = static_cast<long long>(triangles[t][c]);
  return out;
}

// The scene of `subject` (a Mesh: its particles and itself; a Fountain: its
// particles as they stand), as the batch run's --picture draws it.
py::array_t<unsigned char> picture(const py::object& subject,
                                   const std::optional<std::string>& path, const py::object& size,
                                   const py::object& orbit, bool frame, const py::object& dolly) {
  std::vector<std::string> words = {"--batch", "--picture=" + path.value_or("picture.png")};
  addNumbers(words, "--size", size, "x");
  addNumbers(words, "--orbit", orbit);
  addNumber(words, "--dolly", dolly);
  if (frame) words.push_back("--frame");
  partSys* particles = nullptr;
  vtkPolyData* surface = nullptr;
  if (py::isinstance<Mesh>(subject)) {
    const Mesh& mesh = subject.cast<const Mesh&>();
    if (mesh.ofArrays) words.push_back(kArraysName);
    particles = &**mesh.particles;
    surface = mesh.surface;
  } else if (py::isinstance<Fountain>(subject)) {
    particles = &subject.cast<const Fountain&>().particles();
  } else {
    throw py::type_error("picture: a Mesh or a Fountain, not " +
                         py::repr(py::type::of(subject)).cast<std::string>());
  }
  const Options options = checkedWords(words);
  std::vector<unsigned char> rgb;
  std::string failure;
  {
    Working working;
    ScenePicture scene(pictureLook(options));
    failure = scene.failure();
    if (failure.empty()) rgb = scene.draw(*particles, surface);
    if (failure.empty() && rgb.empty())
      failure = writeFailure(options.picturePath, "the picture could not be drawn off screen");
    if (failure.empty() && path)
      failure = writePngFile(rgb, options.pictureWidth, options.pictureHeight, *path);
  }
  if (!failure.empty()) throw FileError(failure);
  const auto height = static_cast<py::ssize_t>(options.pictureHeight);
  const auto width = static_cast<py::ssize_t>(options.pictureWidth);
  py::array_t<unsigned char> out({height, width, py::ssize_t{3}});
  std::copy(rgb.begin(), rgb.end(), out.mutable_data());
  return out;
}

const char* const kSurfaceDoc =
    R"(The isosurface of the field, as the batch run extracts and writes it.

Each setting is the command line's option of its name; None keeps its
default. isovalue: "auto" or "auto:P" (percentile P of the field at the
particles) or a number; grid: points per axis (10 to 160, default 40);
box: "fit" or "fixed" or ((x0, y0, z0), (x1, y1, z1)), the box of those
corners; closed: close the surface at the walls of the fixed box or of the
corners' box; field: "exact" (default) or "tree" (within `tolerance`, relative);
sampling: "culled" (default) or "full".

kernel: "inverse-square" (the default) or a compact kernel, "cubic" or
"wendland", whose field is a density: isovalue a fraction of the rest
density (default 0.5), particle_radius (default: half the particles'
spacing, measured), smoothing_length in radii (default 3),
cell_size in world units (default half the radius) or grid points along
the longest side, smooth: smoothing passes keeping the volume. A compact
kernel refuses box, closed, field, tolerance, sampling and auto.)";

}  // namespace

PYBIND11_MODULE(isofountain, m) {
  m.doc() =
      "Isosurfaces of particle fields: particles in as numpy arrays, meshes out, with the "
      "bytes the isofountain program writes.";
  m.attr("__version__") = ISOFOUNTAIN_VERSION;
  py::register_exception<FileError>(m, "FileError", PyExc_OSError).attr("__doc__") =
      "A file that could not be read or written, with the program's line saying why.";

  py::class_<Mesh>(m, "Mesh", "A triangle surface, as the batch run writes it.")
      .def_property_readonly("vertices", &meshVertices, "(V, 3) float32: the points")
      .def_property_readonly("triangles", &meshTriangleArray,
                             "(T, 3) int64: each triangle's points, wound outwards")
      .def_property_readonly("normals", &meshNormals, "(V, 3) float32: one normal per point")
      .def_property_readonly(
          "isovalue", [](const Mesh& mesh) { return mesh.isovalue; },
          "the isovalue it was extracted at (the one chosen, with auto)")
      .def("write", &writeMesh, py::arg("path"),
           "Writes the surface, in the format its extension names (.vtp .vtk .stl .ply .obj), "
           "byte for byte as isofountain --batch --export writes it. OSError when it cannot be "
           "written; ValueError for an empty surface or an unknown extension.")
      .def("check", &checkedMesh,
           "What --check finds: closed, manifold, oriented, parts, area, volume (and points, "
           "triangles and the line it prints).")
      .def("__repr__", [](const Mesh& mesh) {
        return "<isofountain.Mesh of " + std::to_string(mesh.file->GetNumberOfPoints()) +
               " points, " + std::to_string(triangleCount(mesh.file)) + " triangles>";
      });

  m.def(
      "read_particles",
      [](const std::string& path, const std::optional<std::string>& strengthArray) {
        return readParticles(path, strengthArray);
      },
      py::arg("path"), py::arg("strength_array") = py::none(),
      "Reads a particle file (.vtk .vtp .vtu .ply .csv .xyz) as --particles reads it.\n\n"
      "Returns (positions, strengths): (N, 3) and (N,) float32 arrays; the strengths are 1 "
      "unless strength_array names the array or column that holds them. OSError when the file "
      "cannot be read or holds no valid particles.");

  m.def(
      "surface",
      [](const py::object& positions, const py::object& strengths, const py::object& isovalue,
         const py::object& grid, const py::object& cellSize, const py::object& box, bool closed,
         const py::object& field, const py::object& tolerance, const py::object& sampling,
         const std::string& kernel, const py::object& particleRadius,
         const py::object& smoothingLength, const py::object& smooth) {
        return surfaceOfArrays(positions, strengths,
                               {isovalue, grid, box, closed, field, tolerance, sampling, kernel,
                                particleRadius, smoothingLength, cellSize, smooth});
      },
      py::arg("positions"), py::arg("strengths") = py::none(), py::kw_only(),
      py::arg("isovalue") = py::none(), py::arg("grid") = py::none(),
      py::arg("cell_size") = py::none(), py::arg("box") = py::none(), py::arg("closed") = false,
      py::arg("field") = py::none(), py::arg("tolerance") = py::none(),
      py::arg("sampling") = py::none(), py::arg("kernel") = "inverse-square",
      py::arg("particle_radius") = py::none(), py::arg("smoothing_length") = py::none(),
      py::arg("smooth") = py::none(),
      (std::string("The surface of particles given as arrays: positions (N, 3), strengths (N,) "
                   "or None (all 1), float32 or float64.\n\nThe defaults are those of "
                   "isofountain --particles: isovalue auto:5, the fitted box. ") +
       kSurfaceDoc)
          .c_str());

  py::class_<Fountain>(m, "Fountain",
                       "The particle fountain of a batch run: the same settings give the same "
                       "particles and surfaces as isofountain --batch.")
      .def(py::init<py::object, py::object, py::object, py::object, py::object, py::object,
                    py::object, py::object>(),
           py::arg("rate") = kStartRate, py::arg("life") = kStartLife, py::arg("seed") = py::none(),
           py::arg("vector") = py::none(), py::arg("variation") = py::none(),
           py::arg("acceleration") = py::none(), py::arg("scale") = py::none(),
           py::arg("strength") = py::none(),
           "Settings as the command line's options; None keeps the program's start value.")
      .def("step", &Fountain::step, py::arg("n") = 1, "Runs n steps (as --steps).")
      .def_property_readonly("steps", &Fountain::steps, "the steps run so far")
      .def_property_readonly("positions", &Fountain::positions,
                             "(N, 3) float32: the live particles, in pool order")
      .def_property_readonly("strengths", &Fountain::strengths,
                             "(N,) float32: the live particles' strengths")
      .def(
          "surface",
          [](const Fountain& f, const py::object& isovalue, const py::object& grid,
             const py::object& cellSize, const py::object& box, bool closed,
             const py::object& field, const py::object& tolerance, const py::object& sampling,
             const std::string& kernel, const py::object& particleRadius,
             const py::object& smoothingLength, const py::object& smooth) {
            return f.surface({isovalue, grid, box, closed, field, tolerance, sampling, kernel,
                              particleRadius, smoothingLength, cellSize, smooth});
          },
          py::kw_only(), py::arg("isovalue") = py::none(), py::arg("grid") = py::none(),
          py::arg("cell_size") = py::none(), py::arg("box") = py::none(), py::arg("closed") = false,
          py::arg("field") = py::none(), py::arg("tolerance") = py::none(),
          py::arg("sampling") = py::none(), py::arg("kernel") = "inverse-square",
          py::arg("particle_radius") = py::none(), py::arg("smoothing_length") = py::none(),
          py::arg("smooth") = py::none(),
          (std::string("The surface of the fountain as it stands. The defaults are the "
                       "fountain's: isovalue 1 (None), the fixed box. ") +
           kSurfaceDoc)
              .c_str());

  m.def("picture", &picture, py::arg("subject"), py::arg("path") = py::none(), py::kw_only(),
        py::arg("size") = py::make_tuple(600, 600), py::arg("orbit") = py::none(),
        py::arg("frame") = false, py::arg("dolly") = py::none(),
        "Draws a Mesh (with the particles it was taken of) or a Fountain (its particles) off "
        "screen, as --picture does, and writes it to path (.png) when given.\n\n"
        "size: (width, height); orbit: (azimuth, elevation) in degrees; frame: point the "
        "camera at the scene; dolly: the distance times this. Returns the picture as a "
        "(height, width, 3) uint8 array.");
}
