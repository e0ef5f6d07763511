// The surface as a file holds it for other programs: one point per position
// (the normals stage splits points along sharp edges; they are joined
// again) except where sheets touch, each sheet with a copy of the point
// there so that the mesh is manifold (files/meshSheets.h); triangles only,
// none of them degenerate, each connected part wound one way, facing out of
// the field's high side, with one normal per point averaged over its
// triangles.
#ifndef FILES_MESHCLEANUP_H
#define FILES_MESHCLEANUP_H

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

// `surface` (any points, strips and polygons) cleaned as above. Points keep
// their coordinates bit for bit and, copies too, their order of first use.
vtkSmartPointer<vtkPolyData> cleanedMesh(vtkPolyData* surface);

#endif
