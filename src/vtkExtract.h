// Isosurface extraction: samples the particle field on a 40 x 40 x 40 grid and
// turns it into a stripped triangle surface with point normals, logging each
// stage with a time stamp.
#ifndef VTKEXTRACT_H
#define VTKEXTRACT_H

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "partSys.h"

// Grid size of the sampled volume along each axis.
const int kGridSize = 40;

// Returns a surface that owns its points, strips and normals and is detached
// from the stages that built it: they are released before this returns, and
// the surface lives as long as someone holds a reference to it.
vtkSmartPointer<vtkPolyData> loadHuman(partSys p, float isovalue);

// Samples the field of `p` into `ptr` (kGridSize^3 floats, x fastest):
// ptr[k + 40 j + 1600 i] = field at (k, j - 20, i - 20). Prints one
// "value at is" line per z layer, in layer order.
void sampleField(partSys& p, float* ptr);

char* getTime();

void mcubesStart(void* data);
void mcubesEnd(void* data);
void decimatorStart(void* data);
void decimatorEnd(void* data);
void smootherStart(void* data);
void normalsStart(void* data);
void stripperStart(void* data);

#endif
