#include "fountain/partSys.h"

#include <FL/gl.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fountain/particleDrawing.h"
#include "fountain/particleSeed.h"

Particle::Particle() {
  ttd = 0;
  strength = 0;
  vel[0] = vel[1] = vel[2] = 0;
  pos[0] = pos[1] = pos[2] = 0;
  dead = 1;
}

// A pool holds rate * (life + 3) records. A product that is zero or negative
// (or beyond int) gives an empty pool instead of a failed allocation, so the
// counters stay meaningful: nothing is ever live and the emitter only warns.
static int pool_size(int new_rate, int new_default_life) {
  long long n = static_cast<long long>(new_rate) * (static_cast<long long>(new_default_life) + 3);
  if (n <= 0 || n > INT_MAX) return 0;
  return static_cast<int>(n);
}

partSys::partSys(int new_rate, int new_default_life) {
  cr = 1.0;
  cg = 0.2f;
  cb = 0.5;
  num_part = pool_size(new_rate, new_default_life);
  num_alive = 0;
  num_dead = num_part;
  Plist = new Particle*[num_part];
  dt = 1.0;
  rate = new_rate;
  default_life = new_default_life;
  free_from = 0;
  for (int i = 0; i < num_part; i++) Plist[i] = new Particle();
  ivv = 0.0;
  scale = 1.0;
  default_strength = 1.0;
  // Left to the owner, but given a defined start: the launch controls rest at zero.
  ax = ay = az = 0;
  emmiter_pos[0] = emmiter_pos[1] = emmiter_pos[2] = 0;
  initial_vector[0] = initial_vector[1] = initial_vector[2] = 0;
  spread = 0;
  ttdv = 0;
}

partSys::partSys() : partSys(50, 200) {}

// The lowest free record, as a scan from record 0 finds it: every record
// below free_from is taken. An emission's searches go on from where the last
// one stopped, so together they visit each record at most once.
int partSys::first_free_record() {
  while (free_from < num_part && !(Plist[free_from]->dead > 0)) free_from++;
  return free_from < num_part ? free_from : -1;
}

// Brings record `index` to life at the emitter. The generator is reseeded for
// every particle, so its velocity offsets and strength follow from the emitter
// x, the record index and the live count alone.
void partSys::launch(Particle* P, int index) {
  P->ttd = default_life;
  P->dead = 0;
  P->pos[0] = emmiter_pos[0];
  P->pos[1] = emmiter_pos[1];
  P->pos[2] = emmiter_pos[2];

  // 32-bit signed sum, wrapping instead of overflowing.
  unsigned seed = static_cast<unsigned>(static_cast<int>(P->pos[0])) +
                  static_cast<unsigned>(index) + static_cast<unsigned>(num_alive);
  // Hook: a chosen seed (--seed) mixes into the sum; none leaves it as it is.
  srand48(particleStreamSeed(static_cast<long>(static_cast<int>(seed))));

  for (int k = 0; k < 3; k++) {
    float offset = static_cast<float>(0.5 - drand48());
    P->vel[k] = scale * initial_vector[k] + offset * ivv;
  }
  double u = drand48();
  P->strength = static_cast<float>(default_strength * (1.0 - pow(0.5 - u, 2.0)));
}

void partSys::emit() {
  int n = rate;
  if (num_dead < rate) {
    printf("almost out of particles \n");
    n = num_dead;
  }
  while (n > 0) {
    n--;
    int p = first_free_record();
    if (p < 0) {
      printf("no particles\n");
      return;
    }
    num_alive++;
    num_dead--;
    launch(Plist[p], p);
    free_from = p + 1;
  }
}

void partSys::update() {
  emit();
  const float accel[3] = {ax, ay, az};
  const float scaled_dt = scale * dt;
  double accel_term[3];
  for (int k = 0; k < 3; k++) accel_term[k] = accel[k] * 0.5 * pow(dt, 2.0);

  int lowest_free = num_part;
  for (int i = 0; i < num_part; i++) {
    Particle* P = Plist[i];
    if (P->ttd <= 1) {
      if (P->dead == 0) {
        P->dead = 1;
        num_dead++;
        num_alive--;
      }
      if (P->dead > 0 && i < lowest_free) lowest_free = i;
      continue;
    }
    P->ttd--;
    // Positions move with the velocity from before this step.
    for (int k = 0; k < 3; k++) {
      double velocity_term = scaled_dt * P->vel[k];
      P->pos[k] = static_cast<float>(P->pos[k] + (velocity_term + accel_term[k]));
    }
    for (int k = 0; k < 3; k++) P->vel[k] = P->vel[k] + scaled_dt * accel[k];
    if (P->dead > 0 && i < lowest_free) lowest_free = i;
  }
  free_from = lowest_free;
}

// Sum over every record, live or free, of strength^2 / distance^2. The sum is
// rounded to float after each record, in pool order; a point on a record gives
// an infinite or undefined term, which is reported as 0.
float partSys::get_value_atv(float* pos) {
  float q = 0;
  for (int i = 0; i < num_part; i++) {
    const Particle* P = Plist[i];
    float dx = pos[0] - P->pos[0];
    float dy = pos[1] - P->pos[1];
    float dz = pos[2] - P->pos[2];
    double s = P->strength;
    double t = (s * s) / ((static_cast<double>(dx) * dx + static_cast<double>(dy) * dy) +
                          static_cast<double>(dz) * dz);
    q = static_cast<float>(q + t);
  }
  if (0 < q && static_cast<double>(q) < 3.4028235e38) return q;
  return 0;
}

void partSys::drawIt() {
  const float* e = emmiter_pos;
  const float s = scale;
  const float* v = initial_vector;

  glPushMatrix();

  // Emitter marker: a cross of half-width `scale` and the launch direction.
  // It sets no colour, so it takes whatever the last particle left current.
  glBegin(GL_LINES);
  glVertex3f(e[0] - s, e[1] - s, e[2]);
  glVertex3f(e[0] + s, e[1] + s, e[2]);
  glVertex3f(e[0] + s, e[1] - s, e[2]);
  glVertex3f(e[0] - s, e[1] + s, e[2]);
  glVertex3fv(emmiter_pos);
  glVertex3f((s + s) * v[0] + e[0], (s + s) * v[1] + e[1], (s + s) * v[2] + e[2]);
  glEnd();

  // Live particles. Lighting stays on, so their shade follows the current
  // material, which is the surface's once one has been drawn. Sent from one
  // buffer that each drawing thread keeps, so that a big pool costs a few
  // draw calls instead of one for each particle.
  thread_local ParticleBatches batches;
  batches.collect(*this);
  batches.draw(cr, cg, cb);

  glPopMatrix();
}

void partSys::set_rate(int new_rate) { rate = new_rate; }
int partSys::get_rate() { return rate; }
void partSys::set_default_life(int new_default_life) { default_life = new_default_life; }
int partSys::get_default_life() { return default_life; }

void releaseRecords(partSys& p) {
  if (p.record_block != nullptr) {
    delete[] p.record_block;
    p.record_block = nullptr;
  } else {
    for (int i = 0; i < p.num_part; i++) delete p.Plist[i];
  }
  delete[] p.Plist;
  p.Plist = nullptr;
  p.num_part = p.num_alive = p.num_dead = 0;
}
