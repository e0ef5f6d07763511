// A particle system and its one owner: the records go with the system. Every
// pool made by `new` is held in one from the moment it is made.
#ifndef FOUNTAIN_OWNEDPOOL_H
#define FOUNTAIN_OWNEDPOOL_H

#include <memory>

#include "fountain/partSys.h"

struct ReleasePool {
  void operator()(partSys* p) const {
    releaseRecords(*p);
    delete p;
  }
};

using OwnedPool = std::unique_ptr<partSys, ReleasePool>;

#endif
