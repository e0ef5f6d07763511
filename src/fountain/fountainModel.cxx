/*
 * Builds the pool through partSys's constructor, then overwrites its unit time step and scale; the
 * launch vector stays zero.
 */
#include "fountain/fountainModel.h"

partSys* newFountain(int rate, int life) {
  partSys* particles = new partSys(rate, life);
  particles->az = particles->ay = particles->ax = 0.0;
  particles->ttdv = 0.0;
  particles->dt = 0.01f;
  particles->emmiter_pos[0] = particles->emmiter_pos[1] = particles->emmiter_pos[2] = 0.0;
  particles->scale = 33.0;
  return particles;
}
