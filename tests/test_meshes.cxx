// Written surfaces as other programs take them: closed, manifold and wound
// outwards where the surface is closed, checked by VTK's readers and edge
// filter and by meshio, with normals that face the way their triangles do;
// sheets that touch at an edge or a point taken apart; --check on good and
// spoilt meshes; no file for an empty surface.
#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkCleanPolyData.h>
#include <vtkDataArray.h>
#include <vtkFeatureEdges.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkXMLPolyDataWriter.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/surfaceExport.h"
#include "app/batchRun.h"
#include "app/commandLine.h"
#include "mesh/meshCheck.h"
#include "mesh/meshCleanup.h"
#include "mesh/meshParts.h"
#include "files/surfaceFile.h"
#include "test_batch_run.h"
#include "test_scratch.h"
#include "test_support.h"

namespace {

// The flowing fountain of the README's batch example.
const std::vector<std::string> kFountain = {"--vector",       "0.5,-0.3,0.2", "--variation", "1.5",
                                            "--acceleration", "1,-2,0.5",     "--steps",     "40"};

// The batch run of the fountain with `extra` options, in this process.
BatchOutcome batch(const std::vector<std::string>& extra) {
  std::vector<std::string> words = kFountain;
  words.insert(words.end(), extra.begin(), extra.end());
  return batchRun(words);
}

// Edges that VTK's edge filter finds on one triangle only, or on more than two.
vtkIdType badEdges(vtkPolyData* mesh) {
  vtkNew<vtkFeatureEdges> edges;
  edges->SetInputData(mesh);
  edges->BoundaryEdgesOn();
  edges->NonManifoldEdgesOn();
  edges->FeatureEdgesOff();
  edges->ManifoldEdgesOff();
  edges->Update();
  return edges->GetOutput()->GetNumberOfLines();
}

// Triangles whose corner normals, summed, point away from the side their
// winding faces; -1 without normals.
long normalsAgainstTheirTriangles(vtkPolyData* mesh) {
  vtkDataArray* normals = mesh->GetPointData()->GetNormals();
  if (normals == nullptr) return -1;
  long against = 0;
  for (const MeshTriangle& t : meshTriangles(mesh)) {
    double a[3], b[3], c[3], sum[3] = {0, 0, 0};
    mesh->GetPoint(t[0], a);
    mesh->GetPoint(t[1], b);
    mesh->GetPoint(t[2], c);
    for (vtkIdType id : t)
      for (int k = 0; k < 3; k++) sum[k] += normals->GetComponent(id, k);
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                         u[0] * v[1] - u[1] * v[0]};
    against += n[0] * sum[0] + n[1] * sum[1] + n[2] * sum[2] <= 0;
  }
  return against;
}

// What meshio, a reader that is not VTK's, finds in `path`: "BOUNDARY
// NONMANIFOLD MISORIENTED DEGENERATE VOLUME" (edges on one triangle, on more
// than two, on two wound alike; triangles with a point twice; the signed
// volume).
std::string meshioEdges(const ScratchDir& dir, const std::string& path) {
  const std::string script = dir / "edges.py";
  writeText(script,
            "import sys, collections, meshio, numpy\n"
            "m = meshio.read(sys.argv[1])\n"
            "tris = numpy.concatenate([b.data for b in m.cells if b.type == 'triangle'])\n"
            "uses = collections.Counter(); ways = collections.Counter()\n"
            "degenerate = 0; volume = 0.0\n"
            "for t in tris:\n"
            "    if len(set(t)) < 3: degenerate += 1\n"
            "    a, b, c = (m.points[i].astype(float) for i in t)\n"
            "    volume += numpy.dot(a, numpy.cross(b - a, c - a)) / 6\n"
            "    for k in range(3):\n"
            "        e = (int(t[k]), int(t[(k + 1) % 3]))\n"
            "        uses[tuple(sorted(e))] += 1; ways[e] += 1\n"
            "boundary = sum(1 for n in uses.values() if n == 1)\n"
            "nonmanifold = sum(1 for n in uses.values() if n > 2)\n"
            "misoriented = sum(1 for n in ways.values() if n > 1)\n"
            "print(boundary, nonmanifold, misoriented, degenerate, '%.3f' % volume)\n");
  FILE* pipe = popen(("/usr/bin/python3 " + script + " " + path + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "";
  std::string said;
  char line[1024];
  while (fgets(line, sizeof line, pipe) != nullptr) said += line;
  pclose(pipe);
  return said;
}

struct MeshCase {
  const char* name;
  std::vector<std::string> options;
  bool closed;
};

const MeshCase kMeshCases[] = {
    {"fixed box", {}, false},
    {"fixed box closed", {"--closed"}, true},
    {"fixed box closed fine", {"--closed", "--grid", "97", "--isovalue", "0.3"}, true},
    {"fitted box", {"--box", "fit"}, true},
    {"fitted box finest", {"--box", "fit", "--grid", "160"}, true},
};

// Every format, read back as it stands: closed and manifold by VTK's edge
// filter, and by meshio closed, manifold, wound alike across every edge,
// without a degenerate triangle and enclosing a positive volume; --check
// says the same.
TEST(WrittenMeshes, ClosedManifoldAndOutwardsWhereTheSurfaceIsClosed) {
  ScratchDir dir;
  for (const MeshCase& c : kMeshCases)
    for (const char* extension : {"vtp", "vtk", "stl", "ply", "obj"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + extension);
      const std::string path = dir / (std::string("mesh.") + extension);
      std::vector<std::string> options = c.options;
      options.insert(options.end(), {"--batch", "--export", path, "--check"});
      const BatchOutcome run = batch(options);
      ASSERT_EQ(run.status, 0) << run.err;
      const std::string checked = "check " + path + (c.closed ? ": closed, " : ": open (");
      EXPECT_NE(run.out.find(checked), std::string::npos) << run.out;
      const char* const wound = c.closed ? "closed, manifold, oriented outwards, "
                                         : " boundary edges), manifold, consistently oriented, ";
      EXPECT_NE(run.out.find(wound), std::string::npos) << run.out;

      const std::string format = extension;
      std::string failure;
      const vtkSmartPointer<vtkPolyData> mesh = readSurfaceFile(path, failure);
      ASSERT_NE(mesh, nullptr) << failure;
      if (c.closed) {
        EXPECT_EQ(badEdges(mesh), 0);
      }
      // Point normals average their triangles' normals, so a tiny triangle
      // between sharp edges may face a little against its corners' sum.
      if (format == "vtp" || format == "ply") {
        EXPECT_LE(normalsAgainstTheirTriangles(mesh) * 100, mesh->GetNumberOfCells());
        EXPECT_GE(normalsAgainstTheirTriangles(mesh), 0);
      }
      if (format == "vtp" || format == "vtk") continue;  // meshio reads no polygon data of VTK's

      std::istringstream said(meshioEdges(dir, path));
      long boundary = -1, nonManifold = -1, misoriented = -1, degenerate = -1;
      double volume = 0;
      said >> boundary >> nonManifold >> misoriented >> degenerate >> volume;
      ASSERT_FALSE(said.fail()) << said.str();
      EXPECT_EQ(nonManifold, 0);
      EXPECT_EQ(misoriented, 0);
      EXPECT_EQ(degenerate, 0);
      if (c.closed) {
        EXPECT_EQ(boundary, 0);
        EXPECT_GT(volume, 100.0);
      }
    }
}

// An octahedron about the origin, its triangles wound outwards, as a
// surface of polygons; `split` gives each triangle points of its own.
vtkSmartPointer<vtkPolyData> octahedron(bool split, std::vector<MeshTriangle>& triangles) {
  const double corners[6][3] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
  triangles.clear();
  for (int x = 0; x < 2; x++)
    for (int y = 2; y < 4; y++)
      for (int z = 4; z < 6; z++) {
        const bool outwards = (x + y + z) % 2 == 0;  // an even count of minus signs
        triangles.push_back(outwards ? MeshTriangle{x, y, z} : MeshTriangle{x, z, y});
      }
  auto points = vtkSmartPointer<vtkPoints>::New();
  if (split) {
    for (MeshTriangle& t : triangles)
      for (vtkIdType& id : t) id = points->InsertNextPoint(corners[id]);
  } else {
    for (const auto& c : corners) points->InsertNextPoint(c);
  }
  vtkNew<vtkCellArray> cells;
  for (const MeshTriangle& t : triangles) cells->InsertNextCell(3, t.data());
  auto mesh = vtkSmartPointer<vtkPolyData>::New();
  mesh->SetPoints(points);
  mesh->SetPolys(cells);
  return mesh;
}

// Hand-made faults the cleaning mends: points split apart, a triangle wound
// against its neighbours, a flap of two opposite triangles, a triangle
// listed twice, a triangle with a point twice, a fold of one triangle listed
// twice the same way.
TEST(CleanedMesh, JoinsTurnsAndDropsUntilTheMeshIsClosedAndOutwards) {
  const struct {
    const char* name;
    bool split;
    void (*spoil)(std::vector<MeshTriangle>&);
  } cases[] = {
      {"points split", true, [](std::vector<MeshTriangle>&) {}},
      {"one triangle wound the other way", false,
       [](std::vector<MeshTriangle>& t) { std::swap(t[3][1], t[3][2]); }},
      {"two of them, split", true,
       [](std::vector<MeshTriangle>& t) {
         std::swap(t[3][1], t[3][2]);
         std::swap(t[6][0], t[6][1]);
       }},
      {"a flap", false,
       [](std::vector<MeshTriangle>& t) {
         t.push_back({0, 2, 1});
         t.push_back({0, 1, 2});
       }},
      {"a triangle twice", false, [](std::vector<MeshTriangle>& t) { t.push_back(t[2]); }},
      {"a degenerate triangle", false,
       [](std::vector<MeshTriangle>& t) {
         t.push_back({0, 2, 0});
       }},
      // Flattened by the decimation: across the middle, from two edges of
      // the surface, a triangle listed twice the same way.
      {"a fold of a triangle twice", false,
       [](std::vector<MeshTriangle>& t) {
         t.push_back({0, 2, 1});
         t.push_back({2, 1, 0});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MeshTriangle> triangles;
    const vtkSmartPointer<vtkPolyData> mesh = octahedron(c.split, triangles);
    c.spoil(triangles);
    vtkNew<vtkCellArray> cells;
    for (const MeshTriangle& t : triangles) cells->InsertNextCell(3, t.data());
    mesh->SetPolys(cells);
    EXPECT_FALSE(checkMesh(mesh).closed() && checkMesh(mesh).manifold() &&
                 checkMesh(mesh).oriented());

    const vtkSmartPointer<vtkPolyData> cleaned = cleanedMesh(mesh);
    const MeshReport report = checkMesh(cleaned);
    EXPECT_EQ(describeMesh(report).substr(0, 48),
              "closed, manifold, oriented outwards, 1 part, are");
    EXPECT_EQ(report.points, 6);
    EXPECT_EQ(report.triangles, 8);
    EXPECT_NEAR(report.volume, 4.0 / 3.0, 1e-12);
    EXPECT_EQ(normalsAgainstTheirTriangles(cleaned), 0);
  }
}

// A cube by its lowest corner and its side, its triangles wound outwards or,
// round a hollow, inwards.
struct Cube {
  std::array<double, 3> corner;
  double side = 1;
  bool hollow = false;
};

// `cubes`, each with points of its own unless one lies where another cube's
// already does; `fins` times an open triangle on the first cube's edge from
// (1, 1, 0) to (1, 1, 1), wound the same way each time.
vtkSmartPointer<vtkPolyData> touchingCubes(const std::vector<Cube>& cubes, int fins = 0) {
  // Corner i of a cube at (i & 1, i >> 1 & 1, i >> 2 & 1); each face seen
  // from outside counterclockwise.
  const int faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
  auto points = vtkSmartPointer<vtkPoints>::New();
  auto pointAt = [&](double x, double y, double z) {
    for (vtkIdType i = 0; i < points->GetNumberOfPoints(); i++) {
      const double* p = points->GetPoint(i);
      if (p[0] == x && p[1] == y && p[2] == z) return i;
    }
    return points->InsertNextPoint(x, y, z);
  };
  vtkNew<vtkCellArray> cells;
  for (const Cube& cube : cubes) {
    const auto& c = cube.corner;
    const double d = cube.side;
    vtkIdType ids[8];
    for (int i = 0; i < 8; i++)
      ids[i] = pointAt(c[0] + d * (i & 1), c[1] + d * (i >> 1 & 1), c[2] + d * (i >> 2 & 1));
    for (const auto& f : faces) {
      vtkIdType first[3] = {ids[f[0]], ids[f[1]], ids[f[2]]};
      vtkIdType second[3] = {ids[f[0]], ids[f[2]], ids[f[3]]};
      if (cube.hollow) {
        std::swap(first[1], first[2]);
        std::swap(second[1], second[2]);
      }
      cells->InsertNextCell(3, first);
      cells->InsertNextCell(3, second);
    }
  }
  for (int fin = 0; fin < fins; fin++) {
    const vtkIdType ids[3] = {pointAt(1, 1, 0), pointAt(1, 1, 1), pointAt(2, 2, 0.5)};
    cells->InsertNextCell(3, ids);
  }
  auto mesh = vtkSmartPointer<vtkPolyData>::New();
  mesh->SetPoints(points);
  mesh->SetPolys(cells);
  return mesh;
}

std::set<std::array<double, 3>> coordinates(vtkPolyData* mesh) {
  std::set<std::array<double, 3>> found;
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); i++) {
    const double* p = mesh->GetPoint(i);
    found.insert({p[0], p[1], p[2]});
  }
  return found;
}

// `mesh` with its points joined wherever they lie at exactly one position.
vtkSmartPointer<vtkPolyData> joinedByPosition(vtkPolyData* mesh) {
  vtkNew<vtkCleanPolyData> joined;
  joined->SetInputData(mesh);
  joined->ToleranceIsAbsoluteOn();
  joined->SetAbsoluteTolerance(0.0);
  joined->Update();
  return joined->GetOutput();
}

// Solids that touch along an edge or at a point, hollows that do, and a
// loose triangle on an edge of a closed solid: each sheet gets its own
// copies of the points there, moved a little into their own sheets, so that
// the cleaned mesh is manifold and stays so joined by position, with every
// triangle and every position kept (the copies beside them) and each part
// still closed. A fold of no thickness on an edge, a triangle listed twice
// the same way, goes instead of leaving a fin.
TEST(CleanedMesh, GivesSheetsThatTouchPointsOfTheirOwn) {
  const struct {
    const char* name;
    vtkSmartPointer<vtkPolyData> mesh;
    const char* before;  // what the check says of the mesh as given
    const char* after;   // and of the cleaned mesh
    vtkIdType points;
    vtkSmartPointer<vtkPolyData> left = nullptr;  // what is kept, if not all of `mesh`
  } cases[] = {
      {"two cubes along an edge", touchingCubes({{{0, 0, 0}}, {{1, 1, 0}}}),
       "closed, not manifold (1 edge of three triangles or more, 0 degenerate triangles), "
       "oriented outwards, 1 part",
       "closed, manifold, oriented outwards, 2 parts", 16},
      {"two cubes at a corner", touchingCubes({{{0, 0, 0}}, {{1, 1, 1}}}),
       "closed, not manifold (0 edges of three triangles or more, 0 degenerate triangles, "
       "1 point where sheets touch), oriented outwards, 1 part",
       "closed, manifold, oriented outwards, 2 parts", 16},
      {"three cubes round an edge, two at a corner",
       touchingCubes({{{0, 0, 0}}, {{1, 1, 0}}, {{1, -1, -1}}}),
       "closed, not manifold (1 edge of three triangles or more, 0 degenerate triangles, "
       "1 point where sheets touch), oriented outwards, 1 part",
       "closed, manifold, oriented outwards, 3 parts", 24},
      {"a cube with a fin on an edge", touchingCubes({{{0, 0, 0}}}, 1),
       "open (2 boundary edges), not manifold (1 edge of three triangles or more, 0 degenerate "
       "triangles), consistently oriented, 1 part",
       "open (3 boundary edges), manifold, consistently oriented, 2 parts", 11},
      // Each hollow's walls, not the solid's, close across the edge: else
      // the edge's points stay one fan each.
      {"two hollows along an edge in a block",
       touchingCubes({{{-1, -1, -1}, 4}, {{0, 0, 0}, 1, true}, {{1, 1, 0}, 1, true}}),
       "closed, not manifold (1 edge of three triangles or more, 0 degenerate triangles), "
       "oriented outwards, 2 parts",
       "closed, manifold, oriented outwards, 3 parts", 24},
      {"a cube with a fold on an edge", touchingCubes({{{0, 0, 0}}}, 2),
       "closed, not manifold (1 edge of three triangles or more, 0 degenerate triangles), not "
       "consistently oriented (2 edges between triangles wound alike), 1 part",
       "closed, manifold, oriented outwards, 1 part", 8, touchingCubes({{{0, 0, 0}}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = describeMesh(checkMesh(c.mesh));
    EXPECT_EQ(before.substr(0, before.find(", area")), c.before);

    const vtkSmartPointer<vtkPolyData> cleaned = cleanedMesh(c.mesh);
    const MeshReport report = checkMesh(cleaned);
    const std::string after = describeMesh(report);
    EXPECT_EQ(after.substr(0, after.find(", area")), c.after);
    vtkPolyData* const left = c.left != nullptr ? c.left.Get() : c.mesh.Get();
    const MeshReport original = checkMesh(left);
    EXPECT_NEAR(report.area, original.area, 0.01 * original.area);
    EXPECT_NEAR(report.volume, original.volume, 0.01 * std::fabs(original.volume));
    EXPECT_EQ(report.triangles, left->GetNumberOfCells());
    EXPECT_EQ(report.points, c.points);
    // Every position given is kept, bit for bit, and each copy lies far
    // closer to one of them than the cubes' side.
    const std::set<std::array<double, 3>> kept = coordinates(cleaned),
                                          positions = coordinates(left);
    for (const auto& p : positions) EXPECT_EQ(kept.count(p), 1u);
    for (const auto& p : kept) {
      double nearest = HUGE_VAL;
      for (const auto& q : positions)
        nearest = std::min(nearest, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
      EXPECT_LT(nearest, 0.01);
    }
    EXPECT_EQ(kept.size(), static_cast<size_t>(c.points));
    const std::string joined = describeMesh(checkMesh(joinedByPosition(cleaned)));
    EXPECT_EQ(joined.substr(0, joined.find(", area")), c.after);
    EXPECT_EQ(normalsAgainstTheirTriangles(cleaned), 0);
  }
}

// `mesh` with a closed part of no thickness added: four points in the plane
// z = 5 under the four triangles of a tetrahedron.
vtkSmartPointer<vtkPolyData> withFlatPart(vtkSmartPointer<vtkPolyData> mesh) {
  vtkPoints* points = mesh->GetPoints();
  const vtkIdType a = points->InsertNextPoint(5, 5, 5), b = points->InsertNextPoint(6, 5, 5),
                  c = points->InsertNextPoint(6, 6, 5), d = points->InsertNextPoint(5, 6, 5);
  for (const MeshTriangle& t :
       {MeshTriangle{a, b, c}, MeshTriangle{a, d, b}, MeshTriangle{b, d, c}, MeshTriangle{a, c, d}})
    mesh->GetPolys()->InsertNextCell(3, t.data());
  return mesh;
}

// Closed parts judged one by one: outwards, or into its hollow for a
// cavity, whatever the whole mesh's volume, and with thickness. The
// check counts each part wound into the field and each part of none; the
// cleaning turns the first round and drops the second, and leaves a mesh
// with every part right as it is.
TEST(MeshParts, EachFacesOutwardsOrACavityIntoItsHollowWithThickness) {
  const struct {
    const char* name;
    vtkSmartPointer<vtkPolyData> mesh;
    const char* before;  // what the check says of the mesh as given, up to its area
    double volume;       // of the cleaned mesh, which has every part right
    long long parts;
  } cases[] = {
      {"a cube", touchingCubes({{{0, 0, 0}}}), "closed, manifold, oriented outwards, 1 part", 1, 1},
      {"a cube wound inwards", touchingCubes({{{0, 0, 0}, 1, true}}),
       "closed, manifold, oriented inwards, 1 part", 1, 1},
      {"a cube and a smaller one wound inwards",
       touchingCubes({{{0, 0, 0}}, {{3, 0, 0}, 0.5, true}}),
       "closed, manifold, 1 part oriented inwards, 2 parts", 1.125, 2},
      {"a block with a cavity", touchingCubes({{{-1, -1, -1}, 4}, {{0, 0, 0}, 1, true}}),
       "closed, manifold, oriented outwards, 2 parts", 63, 2},
      {"a block with a cavity wound outwards",
       touchingCubes({{{-1, -1, -1}, 4}, {{0, 0, 0}, 1, false}}),
       "closed, manifold, 1 part oriented inwards, 2 parts", 63, 2},
      {"an island in a cavity",
       touchingCubes({{{-2, -2, -2}, 6}, {{-1, -1, -1}, 4, true}, {{0, 0, 0}, 1}}),
       "closed, manifold, oriented outwards, 3 parts", 153, 3},
      {"an island wound inwards in a cavity",
       touchingCubes({{{-2, -2, -2}, 6}, {{-1, -1, -1}, 4, true}, {{0, 0, 0}, 1, true}}),
       "closed, manifold, 1 part oriented inwards, 3 parts", 153, 3},
      {"a cube and a flat part", withFlatPart(touchingCubes({{{0, 0, 0}}})),
       "closed, manifold, oriented outwards, 1 part of no thickness, 2 parts", 1, 1},
      {"a flat part alone", withFlatPart(touchingCubes({})),
       "closed, manifold, 1 part of no thickness, 1 part", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MeshReport given = checkMesh(c.mesh);
    const std::string before = describeMesh(given);
    EXPECT_EQ(before.substr(0, before.find(", area")), c.before);
    const bool right = std::string(c.before).find("oriented outwards, ") != std::string::npos &&
                       std::string(c.before).find("thickness") == std::string::npos;
    EXPECT_EQ(given.oriented(), right);

    const vtkSmartPointer<vtkPolyData> cleaned = cleanedMesh(c.mesh);
    const MeshReport report = checkMesh(cleaned);
    EXPECT_EQ(report.parts, c.parts);
    EXPECT_NEAR(report.volume, c.volume, 1e-9);
    EXPECT_EQ(report.inwardParts + report.flatParts, 0);
    if (c.parts == 0) continue;
    EXPECT_TRUE(report.oriented() && report.closed() && report.manifold());
    EXPECT_EQ(normalsAgainstTheirTriangles(cleaned), 0);
    if (!right) continue;
    // Right as given: the cleaning keeps every triangle as it was wound.
    std::set<MeshTriangle> wound;
    for (MeshTriangle t : meshTriangles(c.mesh)) {
      std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
      wound.insert(t);
    }
    EXPECT_EQ(checkMesh(cleaned).triangles, static_cast<long long>(wound.size()));
  }
}

// The next of 0 to 999 from a 64-bit linear congruential generator in `x`.
int nextDraw(uint64_t& x) {
  x = x * 6364136223846793005u + 1442695040888963407u;
  return static_cast<int>((x >> 40) % 1000);
}

// A cloud of `count` particles in the unit cube (y below `height`
// thousandths), three digits each coordinate, from a 64-bit linear
// congruential generator started at `seed`; as XYZ text.
std::string particleCloud(int count, uint64_t seed, int height) {
  std::string text;
  uint64_t x = seed;
  for (int i = 0; i < count; i++)
    for (int k = 0; k < 3; k++) {
      x = x * 6364136223846793005u + 1442695040888963407u;
      char digits[16];
      snprintf(digits, sizeof digits, "0.%03d%c",
               static_cast<int>((x >> 40) % (k == 1 ? height : 1000)), k == 2 ? '\n' : ' ');
      text += digits;
    }
  return text;
}

// `count` particles on the sphere of radius 0.5 about the origin, at
// heights and angles drawn as nextDraw gives them from `seed`; as XYZ text.
std::string particleShell(int count, uint64_t seed) {
  std::string text;
  uint64_t x = seed;
  for (int i = 0; i < count; i++) {
    const double z = 2 * nextDraw(x) / 1000.0 - 1, angle = 2 * M_PI * nextDraw(x) / 1000.0;
    const double across = std::sqrt(1 - z * z);
    char line[64];
    snprintf(line, sizeof line, "%.3f %.3f %.3f\n", 0.5 * across * std::cos(angle),
             0.5 * across * std::sin(angle), 0.5 * z);
    text += line;
  }
  return text;
}

// The surface the batch run writes to `path` from the particles of the XYZ
// `text` under `options`, read back (null if it cannot be); its --check has
// to find it closed, manifold and outwards.
vtkSmartPointer<vtkPolyData> checkedCloudSurface(const ScratchDir& dir, const std::string& text,
                                                 std::vector<std::string> options,
                                                 const std::string& path) {
  const std::string cloud = dir / "cloud.xyz";
  writeText(cloud, text);
  options.insert(options.end(),
                 {"--batch", "--particles", cloud, "--export", path, "--check", "--no-log"});
  const BatchOutcome run = batchRun(options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("check " + path + ": closed, manifold, oriented outwards, "),
            std::string::npos)
      << run.out;
  std::string failure;
  vtkSmartPointer<vtkPolyData> mesh = readSurfaceFile(path, failure);
  EXPECT_NE(mesh, nullptr) << failure;
  return mesh;
}

// Clouds of particles whose surfaces have sheets that joining by position
// would leave touching, at an edge (four triangles on it) or at a point, or
// a fold the decimation flattened onto an edge (three triangles on it, one
// of them listed twice the same way): the written surface is closed,
// manifold and outwards, every triangle kept, and stays so joined by
// position, as every reader of STL joins it (VTK's reader of it among them),
// its points those of the joined surface.
TEST(WrittenMeshes, ParticleSurfacesWithTouchingSheetsComeOutManifold) {
  const struct {
    const char* name;
    int particles;
    uint64_t seed;
    int height;
    std::vector<std::string> options = {"--grid", "48"};
  } clouds[] = {
      {"a flat cloud, sheets along an edge", 300, 6, 300},
      {"a cloud, sheets at a point", 500, 3, 1000},
      {"a flat cloud, a fold on an edge", 2000, 1001, 300,
       std::vector<std::string>{"--grid", "96", "--box", "fit", "--isovalue", "auto"}},
  };
  ScratchDir dir;
  for (const auto& c : clouds)
    for (const char* extension : {"vtp", "stl"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + extension);
      const std::string path = dir / (std::string("surface.") + extension);
      const vtkSmartPointer<vtkPolyData> mesh =
          checkedCloudSurface(dir, particleCloud(c.particles, c.seed, c.height), c.options, path);
      ASSERT_NE(mesh, nullptr);
      EXPECT_EQ(badEdges(mesh), 0);
      const vtkSmartPointer<vtkPolyData> joined = joinedByPosition(mesh);
      const MeshReport report = checkMesh(mesh), joinedReport = checkMesh(joined);
      const char* const outwards = "closed, manifold, oriented outwards";
      EXPECT_EQ(describeMesh(joinedReport).substr(0, strlen(outwards)), outwards);
      EXPECT_EQ(report.triangles, joinedReport.triangles);
      EXPECT_EQ(report.points, joinedReport.points);
      EXPECT_EQ(coordinates(mesh), coordinates(joined));
      // As for every written surface, a tiny triangle between sharp edges may
      // face a little against its corners' normals.
      if (std::string(extension) == "stl") continue;  // no normals in STL
      EXPECT_LE(normalsAgainstTheirTriangles(mesh) * 100, mesh->GetNumberOfCells());
      EXPECT_GE(normalsAgainstTheirTriangles(mesh), 0);
    }
}

// The field of `particles` (strength 1) at `x` and its gradient.
std::array<double, 3> fieldGradient(const std::vector<std::array<double, 3>>& particles,
                                    const double x[3]) {
  std::array<double, 3> g = {0, 0, 0};
  for (const auto& p : particles) {
    const double d[3] = {x[0] - p[0], x[1] - p[1], x[2] - p[2]};
    const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    for (int k = 0; k < 3; k++) g[k] -= 2 * d[k] / (r2 * r2);
  }
  return g;
}

// For each part of `mesh`, the sum over its triangles of the field's
// gradient at the triangle's middle along its normal (the cross product of
// its edges, so weighted by its area): the flux of the gradient through the
// part, negative when a part round particles faces towards the lower field,
// outwards. (Round no particle the flux outwards is positive, the field
// having no maximum there: every part of these clouds' surfaces is round
// some.)
std::vector<double> gradientAlongNormals(vtkPolyData* mesh,
                                         const std::vector<std::array<double, 3>>& particles) {
  const std::vector<MeshTriangle> triangles = meshTriangles(mesh);
  std::vector<double> sums;
  for (const MeshPart& part : meshParts(mesh->GetPoints(), triangles)) {
    double sum = 0;
    for (size_t t : part.triangles) {
      double a[3], b[3], c[3];
      mesh->GetPoint(triangles[t][0], a);
      mesh->GetPoint(triangles[t][1], b);
      mesh->GetPoint(triangles[t][2], c);
      const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                           u[0] * v[1] - u[1] * v[0]};
      const double middle[3] = {(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3,
                                (a[2] + b[2] + c[2]) / 3};
      const std::array<double, 3> g = fieldGradient(particles, middle);
      sum += n[0] * g[0] + n[1] * g[1] + n[2] * g[2];
    }
    sums.push_back(sum);
  }
  return sums;
}

std::vector<std::array<double, 3>> particlesOf(const std::string& xyz) {
  std::vector<std::array<double, 3>> found;
  std::istringstream text(xyz);
  std::array<double, 3> p;
  while (text >> p[0] >> p[1] >> p[2]) found.push_back(p);
  return found;
}

// Clouds whose surfaces came out with a part wound into the field (among
// others, or the only one) or a closed part of no thickness, and a shell of
// particles round a hollow: every part written faces towards the lower field,
// as the particles' own field's gradient says (the hollow's part into it,
// enclosing a negative volume), and has thickness; --check says so.
TEST(WrittenMeshes, EveryPartFacesTowardsTheLowerFieldWithThickness) {
  const std::vector<std::string> fitted = {"--grid", "48", "--box", "fit", "--isovalue", "auto"};
  const struct {
    const char* name;
    std::string particles;  // XYZ text
    std::vector<std::string> options;
    long long parts, cavities;
  } clouds[] = {
      {"a part of four wound inwards", particleCloud(300, 98, 300), fitted, 4, 0},
      {"the only part wound inwards", particleCloud(300, 60, 300), fitted, 1, 0},
      {"a part of no thickness", particleCloud(300, 140, 300), fitted, 1, 0},
      {"a hollow shell",
       particleShell(4000, 7),
       {"--grid", "32", "--box", "fit", "--isovalue", "20000"},
       2,
       1},
  };
  ScratchDir dir;
  for (const auto& c : clouds) {
    SCOPED_TRACE(c.name);
    const vtkSmartPointer<vtkPolyData> mesh =
        checkedCloudSurface(dir, c.particles, c.options, dir / "surface.ply");
    ASSERT_NE(mesh, nullptr);
    const std::vector<double> sums = gradientAlongNormals(mesh, particlesOf(c.particles));
    EXPECT_EQ(static_cast<long long>(sums.size()), c.parts);
    for (double sum : sums) EXPECT_LT(sum, 0);
    long long cavities = 0;
    for (const MeshPart& part : meshParts(mesh->GetPoints(), meshTriangles(mesh))) {
      EXPECT_GT(std::fabs(part.volume), 1e-3 * part.area * std::sqrt(part.area));
      EXPECT_EQ(part.facing, PartFacing::outwards);
      cavities += part.volume < 0;
    }
    EXPECT_EQ(cavities, c.cavities);
  }
}

// A mesh spoilt in one way at a time, written by VTK's own writer: --check
// refuses each with what is wrong, and accepts the mesh as the program wrote it.
TEST(CheckOption, RefusesReversedFlippedAndFoldedMeshes) {
  ScratchDir dir;
  const std::string good = dir / "good.vtp";
  ASSERT_EQ(batch({"--closed", "--batch", "--export", good}).status, 0);
  std::string failure;
  const vtkSmartPointer<vtkPolyData> mesh = readSurfaceFile(good, failure);
  ASSERT_NE(mesh, nullptr) << failure;
  const std::vector<MeshTriangle> triangles = meshTriangles(mesh);
  ASSERT_GT(triangles.size(), 100u);

  struct Spoilt {
    const char* name;
    void (*spoil)(std::vector<MeshTriangle>&);
    const char* said;  // on standard error; empty: passes
  };
  const Spoilt cases[] = {
      {"as written", [](std::vector<MeshTriangle>&) {}, ""},
      {"every triangle reversed",
       [](std::vector<MeshTriangle>& t) {
         for (MeshTriangle& c : t) std::swap(c[1], c[2]);
       },
       "closed, manifold, oriented inwards, 1 part"},
      {"one triangle reversed", [](std::vector<MeshTriangle>& t) { std::swap(t[7][1], t[7][2]); },
       "closed, manifold, not consistently oriented (3 edges between triangles wound alike)"},
      {"a flap on one edge",
       [](std::vector<MeshTriangle>& t) {
         MeshTriangle flap = t[7];
         t.push_back(flap);
         std::swap(flap[1], flap[2]);
         t.push_back(flap);
       },
       "closed, not manifold (3 edges of three triangles or more, 0 degenerate triangles)"},
      {"one triangle gone", [](std::vector<MeshTriangle>& t) { t.erase(t.begin() + 7); }, ""},
  };
  for (const Spoilt& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MeshTriangle> spoilt = triangles;
    c.spoil(spoilt);
    vtkNew<vtkCellArray> cells;
    for (const MeshTriangle& t : spoilt) cells->InsertNextCell(3, t.data());
    vtkNew<vtkPolyData> written;
    written->SetPoints(mesh->GetPoints());
    written->SetPolys(cells);
    const std::string path = dir / "spoilt.vtp";
    vtkNew<vtkXMLPolyDataWriter> writer;
    writer->SetInputData(written);
    writer->SetFileName(path.c_str());
    ASSERT_EQ(writer->Write(), 1);

    CaptureStdout console;
    CaptureStderr errors;
    const int status = checkSurfaceFileCommand(path);
    const std::string out = console.text(), err = errors.text();
    if (*c.said == 0) {
      EXPECT_EQ(status, 0) << err;
      EXPECT_EQ(err, "");
      EXPECT_EQ(out.rfind("check " + path + ": ", 0), 0u) << out;
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(out, "");
      EXPECT_EQ(err.rfind("isofountain: check " + path + ": " + c.said, 0), 0u) << err;
    }
  }
}

// No particle yet, so no sample reaches the isovalue: a warning, status 1 and no file, whether
// --check is asked for or not.
TEST(EmptySurface, WarnsAndWritesNoFileInTheBatchRun) {
  ScratchDir dir;
  for (const char* extension : {"vtp", "stl"})
    for (bool check : {false, true}) {
      const std::string path = dir / (std::string("empty.") + extension);
      std::vector<std::string> options = {"--steps", "0", "--batch", "--export", path};
      if (check) options.push_back("--check");
      const BatchOutcome run = batch(options);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err,
                "isofountain: warning: the surface is empty (no sample reaches the "
                "isovalue); " +
                    path + " not written\n");
      EXPECT_EQ(run.out.find("wrote "), std::string::npos);
      EXPECT_FALSE(exists(path));
    }
}

// Samples do reach the isovalue, but the decimation leaves each of the
// lattice's tiny surfaces folded flat, four points in a plane, and nothing is
// left to write: the warning says so, not that no sample reaches it.
TEST(EmptySurface, SaysWhenEveryPartWasFlat) {
  ScratchDir dir;
  std::string lattice;
  for (int x : {10, 19, 28})
    for (int y : {-9, 0, 9})
      for (int z : {-9, 0, 9})
        lattice += std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + "\n";
  const std::string cloud = dir / "lattice.xyz", path = dir / "lattice.stl";
  writeText(cloud, lattice);
  const BatchOutcome run =
      batchRun({"--box", "fixed", "--grid", "40", "--isovalue", "1.1", "--batch", "--particles",
                cloud, "--export", path, "--no-log"});
  EXPECT_EQ(run.status, 1);
  const std::string warning = "isofountain: warning: the surface's ";
  EXPECT_EQ(run.err.rfind(warning, 0), 0u) << run.err;
  const std::string end = " triangles enclose nothing (flat or folded, dropped from the file); '" +
                          path + "' not written\n";
  ASSERT_GT(run.err.size(), warning.size() + end.size());
  EXPECT_EQ(run.err.substr(run.err.size() - end.size()), end);
  EXPECT_GT(std::stol(run.err.substr(warning.size())), 0);
  EXPECT_EQ(run.out.find("wrote "), std::string::npos);
  EXPECT_FALSE(exists(path));
}

// The batch line states the box the volume held: with the zeros that close
// the surface, one spacing more on every side.
TEST(BatchLine, StatesTheBoxWithItsPadding) {
  ScratchDir dir;
  const std::string path = dir / "s.stl";
  const struct {
    std::vector<std::string> options;
    const char* box;
  } cases[] = {
      {{}, "box at (0, -20, -20), 39 x 39 x 39, 40 x 40 x 40 points"},
      {{"--closed"}, "box at (-1, -21, -21), 41 x 41 x 41, 42 x 42 x 42 points"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"--batch", "--export", path});
    const BatchOutcome run = batch(options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(std::string(", ") + c.box + "\n"), std::string::npos) << run.out;

    // Every written point lies inside the box stated.
    std::string failure;
    const vtkSmartPointer<vtkPolyData> mesh = readSurfaceFile(path, failure);
    ASSERT_NE(mesh, nullptr) << failure;
    double b[6];
    mesh->GetBounds(b);
    const double low = c.options.empty() ? 0 : -1, high = c.options.empty() ? 39 : 40;
    EXPECT_GE(b[0], low);
    EXPECT_LE(b[1], high);
    EXPECT_GE(b[2], low - 20);
    EXPECT_LE(b[3], high - 20);
    EXPECT_GE(b[4], low - 20);
    EXPECT_LE(b[5], high - 20);
  }
}

}  // namespace
