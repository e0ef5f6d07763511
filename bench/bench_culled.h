// Culled sampling against full sampling, side by side: the summary printed
// after the table.
#ifndef BENCH_CULLED_H
#define BENCH_CULLED_H

void printCulledGoals();

// In a fresh process (the benchmark started again with --first-sampling
// culled|full): the program's first sampling, the example fountain on the
// fitted box at grid 96, printed as seconds of the whole, of the bounds and
// of the sampling, and the points sampled of the box's. Returns the exit
// status.
int firstSampling(const char* how);

#endif
