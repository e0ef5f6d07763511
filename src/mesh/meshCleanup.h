// The surface as a file holds it for other programs: one point per position
// (the normals stage splits points along sharp edges; they are joined
// again) except where sheets touch, each sheet with a copy of the point
// there, moved a little into it, so that the mesh is manifold, joined by
// position too (mesh/meshSheets.h); triangles only, none of them
// degenerate, each connected part wound one way, facing out of the field's
// high side (a closed part judged by its volume and the parts round it, a
// closed part of no thickness dropped: mesh/meshParts.h), with one normal
// per point averaged over its triangles.
#ifndef MESH_MESHCLEANUP_H
#define MESH_MESHCLEANUP_H

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

// `surface` (any points, strips and polygons) cleaned as above. Points keep
// their coordinates bit for bit (but for the copies where sheets touch) and
// their order of first use.
vtkSmartPointer<vtkPolyData> cleanedMesh(vtkPolyData* surface);

#endif
