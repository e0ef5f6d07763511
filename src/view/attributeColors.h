// A surface coloured by one of its point arrays: each point's value (a
// vector's length) mapped over the array's own range, its minimum blue, then
// cyan, green and yellow, to its maximum red. The colours are a point array
// the drawing lights in place of the surface's one colour.
#ifndef VIEW_ATTRIBUTECOLORS_H
#define VIEW_ATTRIBUTECOLORS_H

#include <vtkPolyData.h>

#include <array>
#include <string>

// The name of the array of colours drawn (RGB bytes a point).
extern const char* const kAttributeColorsName;

// The colour of t, 0 (blue) to 1 (red), clamped.
std::array<unsigned char, 3> attributeColor(double t);

// Adds to `surface` the colours of its point array `name` (1 or 3
// components) over that array's minimum to maximum (all one colour, the
// middle's, when they are the same). False when it has no such array.
bool colorByAttribute(vtkPolyData* surface, const std::string& name);

#endif
