// The fountain's particles carry a velocity: its length, each particle's
// speed, is the one quantity of theirs a surface can be coloured by (a
// particle file's particles carry their own arrays instead).
#ifndef FIELD_PARTICLESPEED_H
#define FIELD_PARTICLESPEED_H

#include "field/surfaceAttribute.h"
#include "fountain/partSys.h"

// The name the speed goes by (--color-by speed).
extern const char* const kSpeedAttribute;

// The speed of each of the records of `p` (free ones included, in the
// records' order), as an attribute of one component named kSpeedAttribute.
ParticleAttribute recordSpeeds(const partSys& p);

#endif
