// Surface and picture files: every format read back by VTK's own reader and
// (STL, PLY, OBJ) by two that are not VTK's, and every way a write can fail,
// each leaving no file behind and an existing target as it was.
#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkOBJReader.h>
#include <vtkPLYReader.h>
#include <vtkPNGReader.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataReader.h>
#include <vtkSTLReader.h>
#include <vtkSmartPointer.h>
#include <vtkXMLPolyDataReader.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/batchRun.h"
#include "app/commandLine.h"
#include "files/pictureFile.h"
#include "files/surfaceFile.h"
#include "test_scratch.h"
#include "test_support.h"

namespace {

// The surface of the batch run the command-line help shows, as the view
// would hold it (y and z shifted by +20): 415 points, 808 triangles.
vtkPolyData* sampleSurface() {
  static vtkSmartPointer<vtkPolyData> surface = [] {
    Args args{"--batch",  "--vector", "0.5,-0.3,0.2", "--variation", "1.5",       "--acceleration",
              "1,-2,0.5", "--steps",  "40",           "--export",    "unused.stl"};
    std::ostringstream out, err;
    const CommandLine command = parseCommandLine(args.argc(), args.argv(), out, err);
    CaptureStdout quiet;
    return batchSurface(command.options);
  }();
  return surface;
}

using Corner = std::array<float, 3>;
using Triangle = std::array<Corner, 3>;

// The same triangle whichever corner it is listed from, its orientation kept.
Triangle canonical(Triangle t) {
  const auto first = std::min_element(t.begin(), t.end()) - t.begin();
  std::rotate(t.begin(), t.begin() + first, t.end());
  return t;
}

// Every triangle of `data` (its strips split as VTK splits them, its
// polygons), each corner moved by -shift in y and z, sorted.
std::vector<Triangle> trianglesOf(vtkPolyData* data, float shift) {
  std::vector<Triangle> found;
  auto corner = [&](vtkIdType id) {
    double p[3];
    data->GetPoint(id, p);
    return Corner{static_cast<float>(p[0]), static_cast<float>(p[1]) - shift,
                  static_cast<float>(p[2]) - shift};
  };
  vtkCellArray* strips = data->GetStrips();
  for (vtkIdType c = 0; strips != nullptr && c < strips->GetNumberOfCells(); c++) {
    vtkIdType n;
    const vtkIdType* ids;
    strips->GetCellAtId(c, n, ids);
    for (vtkIdType k = 0; k + 2 < n; k++) {
      // Every second triangle of a strip runs the other way round.
      const vtkIdType a = k % 2 == 0 ? ids[k] : ids[k + 1], b = k % 2 == 0 ? ids[k + 1] : ids[k];
      found.push_back(canonical({corner(a), corner(b), corner(ids[k + 2])}));
    }
  }
  vtkCellArray* polys = data->GetPolys();
  for (vtkIdType c = 0; polys != nullptr && c < polys->GetNumberOfCells(); c++) {
    vtkIdType n;
    const vtkIdType* ids;
    polys->GetCellAtId(c, n, ids);
    EXPECT_EQ(n, 3);
    if (n == 3) found.push_back(canonical({corner(ids[0]), corner(ids[1]), corner(ids[2])}));
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The triangles a reader that is not VTK's (meshio) finds in `path`, corners
// as single-precision numbers, sorted.
std::vector<Triangle> meshioTriangles(const ScratchDir& dir, const std::string& path) {
  const std::string script = dir / "triangles.py";
  writeText(
      script,
      "import sys, meshio, numpy\n"
      "m = meshio.read(sys.argv[1])\n"
      "for block in m.cells:\n"
      "    if block.type != 'triangle': continue\n"
      "    for t in block.data:\n"
      "        print(' '.join(repr(float(numpy.float32(c))) for i in t for c in m.points[i]))\n");
  // Debian's own interpreter, which holds Debian's python3-meshio.
  const std::string command = "/usr/bin/python3 " + script + " " + path + " 2>&1";
  std::vector<Triangle> found;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return found;
  char line[1024];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    Triangle t;
    std::istringstream in(line);
    for (Corner& c : t)
      for (float& v : c) in >> v;
    EXPECT_FALSE(in.fail()) << "meshio said: " << line;
    found.push_back(canonical(t));
  }
  pclose(pipe);
  std::sort(found.begin(), found.end());
  return found;
}

// How many faces assimp, a third reader, finds in `path`.
long assimpFaces(const std::string& path) {
  FILE* pipe = popen(("assimp info " + path + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  long faces = -1;
  char line[1024];
  while (fgets(line, sizeof line, pipe) != nullptr)
    if (sscanf(line, "Faces: %ld", &faces) == 1) break;
  pclose(pipe);
  return faces;
}

// Point i of `data` in single precision.
Corner pointOf(vtkPolyData* data, vtkIdType i) {
  double p[3];
  data->GetPoint(i, p);
  return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
}

struct Format {
  const char* extension;
  vtkSmartPointer<vtkPolyData> (*read)(const std::string& path);  // VTK's reader
  bool keepsPointList;  // the reader gives the points back in their order
  bool keepsNormals;    // ... and their normals
  bool otherReader;     // meshio and assimp read it as well
};

void PrintTo(const Format& format, std::ostream* os) { *os << format.extension; }

template <class Reader>
vtkSmartPointer<vtkPolyData> readWith(const std::string& path) {
  vtkNew<Reader> reader;
  reader->SetFileName(path.c_str());
  reader->Update();
  return reader->GetOutput();
}

const Format kFormats[] = {
    {"vtp", readWith<vtkXMLPolyDataReader>, true, true, false},
    {"vtk", readWith<vtkPolyDataReader>, true, true, false},
    {"stl", readWith<vtkSTLReader>, false, false, true},
    {"ply", readWith<vtkPLYReader>, true, true, true},
    {"obj", readWith<vtkOBJReader>, true, true, true},
};

class RoundTrip : public ::testing::TestWithParam<Format> {};

// The file holds the triangles of the cleaned mesh in world coordinates,
// bit for bit: every format here keeps single precision (OBJ writes the
// shortest decimal that reads back to the same number).
TEST_P(RoundTrip, ReadersFindTheFileMeshsTrianglesInWorldCoordinates) {
  const Format& format = GetParam();
  vtkPolyData* surface = sampleSurface();
  ScratchDir dir;
  const std::string path = dir / (std::string("surface.") + format.extension);
  ASSERT_EQ(writeSurfaceFile(surface, path), "");

  const vtkSmartPointer<vtkPolyData> read = format.read(path);
  const vtkSmartPointer<vtkPolyData> mesh = fileMesh(surface);
  const std::vector<Triangle> expected = trianglesOf(mesh, 0.0f);
  ASSERT_EQ(expected.size(), 808u);
  EXPECT_EQ(trianglesOf(read, 0.0f), expected);

  if (format.keepsPointList) {
    ASSERT_EQ(read->GetNumberOfPoints(), mesh->GetNumberOfPoints());
    for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); i++)
      ASSERT_EQ(pointOf(read, i), pointOf(mesh, i)) << "point " << i;
  }
  if (format.keepsNormals) {
    vtkDataArray* normals = read->GetPointData()->GetNormals();
    vtkDataArray* original = mesh->GetPointData()->GetNormals();
    ASSERT_NE(normals, nullptr);
    ASSERT_EQ(normals->GetNumberOfTuples(), original->GetNumberOfTuples());
    for (vtkIdType i = 0; i < original->GetNumberOfTuples(); i++) {
      for (int c = 0; c < 3; c++) {
        ASSERT_EQ(static_cast<float>(normals->GetComponent(i, c)),
                  static_cast<float>(original->GetComponent(i, c)))
            << "normal " << i;
      }
    }
  }
  if (format.otherReader) {
    EXPECT_EQ(meshioTriangles(dir, path), expected);
    EXPECT_EQ(assimpFaces(path), 808);
  }
}

// The file's mesh is the strips' triangles in world coordinates, corner for
// corner, only some of them wound the other way round.
TEST(FileMesh, HoldsTheStripsTrianglesInWorldCoordinates) {
  auto unwound = [](std::vector<Triangle> triangles) {
    for (Triangle& t : triangles) std::sort(t.begin(), t.end());
    std::sort(triangles.begin(), triangles.end());
    return triangles;
  };
  vtkPolyData* surface = sampleSurface();
  EXPECT_EQ(unwound(trianglesOf(fileMesh(surface), 0.0f)), unwound(trianglesOf(surface, 20.0f)));
}

INSTANTIATE_TEST_SUITE_P(EachFormat, RoundTrip, ::testing::ValuesIn(kFormats),
                         [](const auto& row) { return std::string(row.param.extension); });

TEST(SurfaceFile, KnowsItsExtensionsInEitherCase) {
  for (const char* name : {"a.vtp", "a.vtk", "a.stl", "a.ply", "a.obj", "dir.x/A.STL", "b.Obj"})
    EXPECT_TRUE(isSurfaceFileName(name)) << name;
  for (const char* name : {"", "stl", "a.stlx", "a.png", "a.", "dir.stl/a", "/dev/full"})
    EXPECT_FALSE(isSurfaceFileName(name)) << name;
}

// An empty surface (an isovalue no sample reaches) is still a valid file.
TEST(SurfaceFile, AnEmptySurfaceWritesAnEmptyFileOfEachFormat) {
  ScratchDir dir;
  vtkNew<vtkPolyData> empty;
  for (const Format& format : kFormats) {
    const std::string path = dir / (std::string("empty.") + format.extension);
    ASSERT_EQ(writeSurfaceFile(empty, path), "") << format.extension;
    EXPECT_EQ(format.read(path)->GetNumberOfCells(), 0) << format.extension;
  }
}

// Rows top to bottom in, the same picture out of VTK's PNG reader, which
// gives rows bottom to top.
TEST(PictureFile, PngHoldsThePixelsWithTheTopRowFirst) {
  const int w = 7, h = 5;
  std::vector<unsigned char> rgb(3 * w * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int c = 0; c < 3; c++)
        rgb[3 * (y * w + x) + c] = static_cast<unsigned char>(30 * x + 50 * y + c);
  ScratchDir dir;
  const std::string path = dir / "picture.png";
  ASSERT_EQ(writePngFile(rgb, w, h, path), "");

  vtkNew<vtkPNGReader> reader;
  reader->SetFileName(path.c_str());
  reader->Update();
  vtkImageData* image = reader->GetOutput();
  int dims[3];
  image->GetDimensions(dims);
  ASSERT_EQ(dims[0], w);
  ASSERT_EQ(dims[1], h);
  ASSERT_EQ(image->GetNumberOfScalarComponents(), 3);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int c = 0; c < 3; c++)
        ASSERT_EQ(image->GetScalarComponentAsDouble(x, h - 1 - y, 0, c), rgb[3 * (y * w + x) + c])
            << x << "," << y;
  EXPECT_EQ(writePngFile(rgb, w, h + 1, dir / "short.png").find("cannot write"), 0u);
  EXPECT_FALSE(exists(dir / "short.png"));
}

// The one line a failed write gives: the file named as given, then the reason.
std::string failure(const std::string& path, const std::string& reason) {
  return "cannot write '" + path + "': " + reason;
}

// Why the system refuses to create a file at `path`.
std::string creationRefusal(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd >= 0) {
    close(fd);
    unlink(path.c_str());
    return "(created)";
  }
  return strerror(errno);
}

// Places where nothing may be written: the line says why, nothing is created
// and nothing is left in the scratch directory.
TEST(WriteFailure, NamesTheFileAndTheSystemsReasonAndCreatesNothing) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "dir.stl").c_str(), 0755), 0);
  ASSERT_EQ(symlink("/dev/full", (dir / "full.stl").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "pipe.stl").c_str(), 0644), 0);
  // As root every directory is writable by mode; /proc takes no new files.
  std::string unwritable = "/proc/isofountain.stl";
  if (geteuid() != 0) {
    ASSERT_EQ(mkdir((dir / "readonly").c_str(), 0555), 0);
    unwritable = dir / "readonly/out.stl";
  }
  const std::vector<std::string> before = dir.names();
  struct Row {
    std::string path, reason;
  } rows[] = {
      {dir / "missing/out.stl", strerror(ENOENT)}, {unwritable, creationRefusal(unwritable)},
      {dir / "dir.stl", strerror(EISDIR)},         {dir / "full.stl", "not a regular file"},
      {dir / "pipe.stl", "not a regular file"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(writeSurfaceFile(sampleSurface(), row.path), failure(row.path, row.reason));
    EXPECT_EQ(dir.names(), before) << row.path;
  }
  EXPECT_FALSE(exists("/proc/isofountain.stl"));
  EXPECT_EQ(writePngFile({0, 0, 0}, 1, 1, "/dev/full"), failure("/dev/full", "not a regular file"));
}

// Lowers the file-size limit (ulimit -f) for as long as it lives.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    struct rlimit lower = saved_;
    lower.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lower);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
  struct rlimit saved_ {};
};

// A write cut short by the file-size limit fails with the system's reason
// for every format and the picture, creates nothing, and leaves an existing
// target with its old bytes and mode.
TEST(WriteFailure, AWriteCutShortLeavesNoFileAndTheOldTargetUntouched) {
  ScratchDir dir;
  std::vector<unsigned char> noise(3 * 200 * 200);
  srand48(7);
  for (unsigned char& v : noise) v = static_cast<unsigned char>(lrand48());
  std::vector<std::pair<std::string, std::function<std::string(const std::string&)>>> writers;
  for (const Format& format : kFormats)
    writers.emplace_back(format.extension,
                         [](const std::string& p) { return writeSurfaceFile(sampleSurface(), p); });
  writers.emplace_back("png",
                       [&](const std::string& p) { return writePngFile(noise, 200, 200, p); });

  for (const auto& [extension, write] : writers) {
    SCOPED_TRACE(extension);
    const std::string fresh = dir / ("new." + extension), old = dir / ("old." + extension);
    writeText(old, "old bytes");
    chmod(old.c_str(), 0640);
    const std::vector<std::string> before = dir.names();
    {
      FileSizeLimit limit(4096);
      EXPECT_EQ(write(fresh), failure(fresh, strerror(EFBIG)));
      EXPECT_EQ(write(old), failure(old, strerror(EFBIG)));
    }
    EXPECT_EQ(dir.names(), before);
    EXPECT_EQ(fileContents(old), "old bytes");
    EXPECT_EQ(modeOf(old), 0640u);
    // Without the limit the same write goes through.
    EXPECT_EQ(write(old), "");
    EXPECT_GT(fileContents(old).size(), 4096u);
  }
}

// The file-size limit refuses only what goes past it: every format's file
// is written whole at a limit of exactly its size, and refused one byte below.
// The private files the writers write through need no $TMPDIR.
TEST(WriteSuccess, AFileExactlyAtTheSizeLimitIsWrittenWithoutTmpdir) {
  ScratchDir dir;
  const std::string saved = getenv("TMPDIR") != nullptr ? getenv("TMPDIR") : "";
  setenv("TMPDIR", "/nonexistent", 1);
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.extension);
    const std::string free = dir / (std::string("free.") + format.extension);
    const std::string exact = dir / (std::string("exact.") + format.extension);
    const std::string over = dir / (std::string("over.") + format.extension);
    ASSERT_EQ(writeSurfaceFile(sampleSurface(), free), "");
    const std::string bytes = fileContents(free);
    {
      FileSizeLimit limit(bytes.size());
      EXPECT_EQ(writeSurfaceFile(sampleSurface(), exact), "");
    }
    EXPECT_TRUE(fileContents(exact) == bytes);
    {
      FileSizeLimit limit(bytes.size() - 1);
      EXPECT_EQ(writeSurfaceFile(sampleSurface(), over), failure(over, strerror(EFBIG)));
    }
    EXPECT_FALSE(exists(over));
  }
  if (saved.empty()) {
    unsetenv("TMPDIR");
  } else {
    setenv("TMPDIR", saved.c_str(), 1);
  }
}

// A new file gets 0666 less the umask, not the temporary file's 0600; a
// replaced file keeps its own mode; a link is followed, not replaced.
TEST(WriteSuccess, NewFilesTakeTheUmaskReplacedOnesKeepTheirModeLinksStay) {
  ScratchDir dir;
  const mode_t saved = umask(0);
  for (const auto& [mask, mode] : {std::pair{022u, 0644u}, {077u, 0600u}, {002u, 0664u}}) {
    umask(mask);
    const std::string path = dir / ("mask" + std::to_string(mask) + ".ply");
    EXPECT_EQ(writeSurfaceFile(sampleSurface(), path), "");
    EXPECT_EQ(modeOf(path), mode) << "umask " << std::oct << mask;
  }
  umask(022);
  const std::string kept = dir / "kept.obj";
  writeText(kept, "old");
  chmod(kept.c_str(), 0604);
  EXPECT_EQ(writeSurfaceFile(sampleSurface(), kept), "");
  EXPECT_EQ(modeOf(kept), 0604u);
  EXPECT_NE(fileContents(kept), "old");

  const std::string real = dir / "real.stl", link = dir / "link.stl";
  writeText(real, "old");
  ASSERT_EQ(symlink("real.stl", link.c_str()), 0);
  EXPECT_EQ(writeSurfaceFile(sampleSurface(), link), "");
  struct stat s {};
  ASSERT_EQ(lstat(link.c_str(), &s), 0);
  EXPECT_TRUE(S_ISLNK(s.st_mode));
  EXPECT_EQ(fileContents(real).size(), 84u + 50u * 808u);
  umask(saved);
}

}  // namespace
