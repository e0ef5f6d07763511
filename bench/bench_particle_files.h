// The particle files' reading rates against their goal, printed after the
// table.
#ifndef BENCH_PARTICLE_FILES_H
#define BENCH_PARTICLE_FILES_H

void printParticleFileGoals();

#endif
