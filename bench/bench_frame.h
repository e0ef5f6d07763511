// The showcase's frame against a plain draw of the same triangles, printed
// after the table.
#ifndef BENCH_FRAME_H
#define BENCH_FRAME_H

void printFrameGoals();

#endif
