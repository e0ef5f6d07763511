// The batch run: no windows and no display. It builds the fountain the view
// builds, applies the options, runs the steps, extracts the surface and
// writes it to a file.
#ifndef BATCHRUN_H
#define BATCHRUN_H

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <optional>
#include <string>

#include "app/commandLine.h"
#include "app/frameSurface.h"
#include "app/runDescription.h"
#include "app/surfaceExport.h"
#include "surface/vtkExtract.h"

// The surface the run extracts, as the view would hold it: the particle
// system after options.steps steps, extracted at the isovalue and grid
// given, with the console block "Update" prints. Fills `report` when given.
vtkSmartPointer<vtkPolyData> batchSurface(const Options& options,
                                          ExtractionReport* report = nullptr);

// The whole run: the surface, then the file, then a line naming the file
// with its point and triangle counts and the box sampled. Returns the exit
// status: 0, or 1 when the surface could not be extracted, the file could
// not be written (the reason goes to standard error) or standard output
// could not be written.
// With --save-session, then the session file. A series or particles go to
// runSeries and runParticleFiles; every kind is run by runDescribed.
int runBatch(const Options& options);
// The run of one surface file.
int runSingle(const Options& options);

// --save-session: the run's settings, once its files are written. Returns 0,
// or 1 with the reason on standard error.
int saveBatchSession(const Options& options);

#endif
