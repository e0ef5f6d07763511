/*
 * Time between passes accrues as degrees; setSpeed clears the clock and the carry, so the first
 * timed pass returns 0.
 */
#include "view/flyPace.h"

#include <algorithm>
#include <cmath>

void FlyPace::setSpeed(std::optional<double> degreesPerSecond) {
  speed_ = degreesPerSecond;
  last_.reset();
  carried_ = 0;
}

int FlyPace::degreesThisPass(Clock::time_point now) {
  if (!speed_) return 1;
  double seconds = 0;
  if (last_) seconds = std::chrono::duration<double>(now - *last_).count();
  last_ = now;
  carried_ += *speed_ * std::clamp(seconds, 0.0, kLongestGap);
  // floor keeps the carry in [0, 1): -1.5 returns -2 and carries 0.5.
  const double whole = std::floor(carried_);
  carried_ -= whole;
  return static_cast<int>(whole);
}
