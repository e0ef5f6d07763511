// Culled sampling against full sampling, side by side: the summary printed
// after the table.
#ifndef BENCH_CULLED_H
#define BENCH_CULLED_H

void printCulledGoals();

#endif
