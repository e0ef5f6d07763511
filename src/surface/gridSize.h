// The standard grid: points per axis of the sampled box.
#ifndef SURFACE_GRIDSIZE_H
#define SURFACE_GRIDSIZE_H

// Grid size of the sampled volume along each axis.
const int kGridSize = 40;

#endif
