// The frames of a big fountain against their goal, printed after the table.
#ifndef BENCH_DRAWING_H
#define BENCH_DRAWING_H

void printDrawingGoals();

#endif
