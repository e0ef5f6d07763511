// The big pools' figures against their goals, printed after the table.
#ifndef BENCH_POOL_H
#define BENCH_POOL_H

void printPoolGoals();

#endif
