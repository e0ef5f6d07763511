// Particle files as other programs write them, for the tests and benchmarks
// of the readers: VTK's own writers for its formats and for binary PLY, and
// by hand for CSV, XYZ and ASCII PLY. Every float is written so that it
// reads back exactly. Needs neither GoogleTest nor a display.
#ifndef PARTICLE_WRITERS_H
#define PARTICLE_WRITERS_H

#include <vtkAbstractArray.h>
#include <vtkCellArray.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkIntArray.h>
#include <vtkNew.h>
#include <vtkPLYWriter.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLPolyDataWriter.h>
#include <vtkXMLUnstructuredGridWriter.h>

#include <cstdio>
#include <string>
#include <vector>

#include "files/particleFiles.h"

// The points of `set` as polygonal data with one vertex cell each and, when
// it has strengths, a point array "strength".
inline vtkSmartPointer<vtkPolyData> particlePolyData(const ParticleSet& set) {
  vtkNew<vtkPoints> points;
  points->SetDataTypeToFloat();
  vtkNew<vtkCellArray> vertices;
  for (size_t i = 0; i < set.size(); i++) {
    const vtkIdType id = points->InsertNextPoint(set.positions[3 * i], set.positions[3 * i + 1],
                                                 set.positions[3 * i + 2]);
    vertices->InsertNextCell(1, &id);
  }
  auto data = vtkSmartPointer<vtkPolyData>::New();
  data->SetPoints(points);
  data->SetVerts(vertices);
  if (!set.strengths.empty()) {
    vtkNew<vtkFloatArray> strength;
    strength->SetName("strength");
    for (float s : set.strengths) strength->InsertNextValue(s);
    data->GetPointData()->AddArray(strength);
  }
  return data;
}

inline vtkSmartPointer<vtkUnstructuredGrid> particleGrid(const ParticleSet& set) {
  vtkSmartPointer<vtkPolyData> poly = particlePolyData(set);
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  grid->SetPoints(poly->GetPoints());
  for (vtkIdType i = 0; i < poly->GetNumberOfPoints(); i++) grid->InsertNextCell(VTK_VERTEX, 1, &i);
  grid->GetPointData()->ShallowCopy(poly->GetPointData());
  return grid;
}

// How the XML writer lays out the arrays after the header: as VTK's writer
// does unless told otherwise (base64 text, zlib-compressed), or as raw bytes,
// compressed or not.
enum class XmlArrays { writerDefault, raw, rawZlib };

inline void writeVtpData(vtkPolyData* data, const std::string& path, XmlArrays arrays) {
  vtkNew<vtkXMLPolyDataWriter> writer;
  writer->SetInputData(data);
  writer->SetDataModeToAppended();
  if (arrays != XmlArrays::writerDefault) writer->EncodeAppendedDataOff();
  if (arrays == XmlArrays::raw) writer->SetCompressorTypeToNone();
  writer->SetFileName(path.c_str());
  writer->Write();
}

inline void writeVtp(const ParticleSet& set, const std::string& path) {
  writeVtpData(particlePolyData(set), path, XmlArrays::writerDefault);
}

inline void writeRawVtp(const ParticleSet& set, const std::string& path) {
  writeVtpData(particlePolyData(set), path, XmlArrays::raw);
}

// The point arrays a solver's frame carries besides the strength: a velocity
// (three components, as varied as the positions) before it and an integer id
// after it.
inline void addSolverArrays(vtkPolyData* data) {
  const vtkIdType n = data->GetNumberOfPoints();
  vtkNew<vtkFloatArray> velocity;
  velocity->SetName("velocity");
  velocity->SetNumberOfComponents(3);
  velocity->SetNumberOfTuples(n);
  double p[3];
  for (vtkIdType i = 0; i < n; i++) {
    data->GetPoint(i, p);
    velocity->SetTuple3(i, 0.37 * p[1] - 0.1, 1.3 * p[2], -0.7 * p[0]);
  }
  vtkNew<vtkIntArray> id;
  id->SetName("id");
  id->SetNumberOfTuples(n);
  for (vtkIdType i = 0; i < n; i++) id->SetValue(i, static_cast<int>(i));
  vtkSmartPointer<vtkAbstractArray> strength = data->GetPointData()->GetAbstractArray("strength");
  data->GetPointData()->Initialize();
  data->GetPointData()->AddArray(velocity);
  if (strength != nullptr) data->GetPointData()->AddArray(strength);
  data->GetPointData()->AddArray(id);
}

// A raw appended file with the solver's arrays, the strength among them as
// doubles.
inline void writeVtpAmongOtherArrays(const ParticleSet& set, const std::string& path) {
  vtkSmartPointer<vtkPolyData> data = particlePolyData(set);
  if (!set.strengths.empty()) {
    vtkNew<vtkDoubleArray> strength;
    strength->SetName("strength");
    for (float s : set.strengths) strength->InsertNextValue(s);
    data->GetPointData()->RemoveArray("strength");
    data->GetPointData()->AddArray(strength);
  }
  addSolverArrays(data);
  writeVtpData(data, path, XmlArrays::raw);
}

// An ASCII XML file: each float in its shortest exact decimal form.
inline void writeAsciiVtu(const ParticleSet& set, const std::string& path) {
  vtkNew<vtkXMLUnstructuredGridWriter> writer;
  writer->SetInputData(particleGrid(set));
  writer->SetDataModeToAscii();
  writer->SetFileName(path.c_str());
  writer->Write();
}

inline void writeBinaryVtk(const ParticleSet& set, const std::string& path) {
  vtkNew<vtkPolyDataWriter> writer;
  writer->SetInputData(particlePolyData(set));
  writer->SetFileTypeToBinary();
  writer->SetFileName(path.c_str());
  writer->Write();
}

inline void writeBinaryPly(const ParticleSet& set, const std::string& path) {
  vtkNew<vtkPLYWriter> writer;
  writer->SetInputData(particlePolyData(set));
  writer->SetFileTypeToBinary();
  writer->SetFileName(path.c_str());
  writer->Write();
}

inline std::string exact(float value) {
  char text[32];
  snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

inline std::string asciiPlyText(const ParticleSet& set) {
  std::string text = "ply\nformat ascii 1.0\ncomment by hand\nelement vertex " +
                     std::to_string(set.size()) +
                     "\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
  for (size_t i = 0; i < set.size(); i++)
    text += exact(set.positions[3 * i]) + " " + exact(set.positions[3 * i + 1]) + " " +
            exact(set.positions[3 * i + 2]) + "\n";
  return text;
}

// Legacy ASCII, as an unstructured grid (another data set type), by hand:
// VTK's writer rounds floats to fewer digits than they hold.
inline std::string asciiVtkGridText(const ParticleSet& set) {
  const std::string n = std::to_string(set.size());
  std::string text =
      "# vtk DataFile Version 3.0\nparticles\nASCII\nDATASET UNSTRUCTURED_GRID\n"
      "POINTS " +
      n + " float\n";
  for (size_t i = 0; i < set.size(); i++)
    text += exact(set.positions[3 * i]) + " " + exact(set.positions[3 * i + 1]) + " " +
            exact(set.positions[3 * i + 2]) + "\n";
  text += "POINT_DATA " + n + "\nSCALARS strength float 1\nLOOKUP_TABLE default\n";
  for (float s : set.strengths) text += exact(s) + "\n";
  return text;
}

// A header with a column before and after the coordinates, as tables have.
inline std::string csvText(const ParticleSet& set) {
  std::string text = "id, x, y, z, strength\n";
  for (size_t i = 0; i < set.size(); i++)
    text += std::to_string(i) + "," + exact(set.positions[3 * i]) + "," +
            exact(set.positions[3 * i + 1]) + "," + exact(set.positions[3 * i + 2]) + "," +
            exact(set.strengths.empty() ? 1.0f : set.strengths[i]) + "\n";
  return text;
}

inline std::string xyzText(const ParticleSet& set) {
  std::string text = "# x y z strength\n";
  for (size_t i = 0; i < set.size(); i++)
    text += exact(set.positions[3 * i]) + " " + exact(set.positions[3 * i + 1]) + "\t" +
            exact(set.positions[3 * i + 2]) + " " +
            exact(set.strengths.empty() ? 1.0f : set.strengths[i]) + "\n";
  return text;
}

#endif
