// Particle fountain: a fixed pool of particle records, an emitter, an explicit
// integrator, immediate-mode drawing and the scalar field the particles define.
#ifndef PARTSYS_H
#define PARTSYS_H

class Particle {
public:
  float pos[3];
  float vel[3];
  float strength;
  int ttd;   // steps still to run
  int dead;  // 1: free record, 0: live particle

  Particle();
};

class partSys {
public:
  float dt;
  float ax, ay, az;
  float default_strength;
  float emmiter_pos[3];
  float initial_vector[3];
  float spread;
  Particle** Plist;
  // The records as one array, when the pool was made in one piece (a file's
  // particles: one allocation instead of one per record); null when each
  // record is an allocation of its own, as the fountain's are. A copy that
  // is given records of its own sets it null.
  Particle* record_block = nullptr;
  float ttdv;
  float ivv;
  float scale;
  int num_part;
  int num_alive;
  int num_dead;
  float cg;
  float cb;
  float cr;

  partSys(int new_rate, int new_default_life);
  partSys();

  void update();
  void emit();
  float get_value_atv(float* pos);
  void drawIt();

  void set_rate(int new_rate);
  int get_rate();
  void set_default_life(int new_default_life);
  int get_default_life();

private:
  int rate;
  int default_life;
  // No record below this index is free (dead > 0), as this system's own
  // operations leave the records: the search for the lowest free record
  // starts here instead of at 0. Emission moves it past each record it
  // launches; every step sets it to the lowest record the step left free.
  int free_from;

  int first_free_record();
  void launch(Particle* P, int index);
};

// Frees the records and the pointer array of `p` and leaves it an empty pool.
// The system itself never shrinks a pool; this is for an owner that goes away
// (copies of `p` share the records and must not be used afterwards).
void releaseRecords(partSys& p);

#endif
