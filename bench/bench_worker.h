// The benchmarks of extraction beside the view (bench_worker.cxx), registered
// with the others and their goals printed after the table.
#ifndef BENCH_WORKER_H
#define BENCH_WORKER_H

void registerWorkerBenchmarks();
void printWorkerGoals();

#endif
