// How far the fly-around turns the scene on each animated idle pass: one
// degree per pass, or, once a speed is set, the whole degrees that the time
// since the last pass is worth at that speed.
#ifndef VIEW_FLYPACE_H
#define VIEW_FLYPACE_H

#include <chrono>
#include <optional>

class FlyPace {
public:
  using Clock = std::chrono::steady_clock;
  // A longer gap between two passes (the animation paused, the view hidden)
  // counts as this much, so the scene does not jump when it goes on.
  static constexpr double kLongestGap = 0.1;

  // Degrees per second from now on; unset: one degree per pass.
  void setSpeed(std::optional<double> degreesPerSecond);
  // Whole degrees to add to the angle on this pass; the fraction left over
  // is carried to the next one.
  int degreesThisPass(Clock::time_point now = Clock::now());

private:
  std::optional<double> speed_;
  std::optional<Clock::time_point> last_;
  double carried_ = 0;
};

#endif
