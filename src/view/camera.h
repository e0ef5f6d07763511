// The view's camera: where the eye stands, the point it looks at and which way
// is up on the screen, moved by the mouse and the keys. Plain arithmetic, no
// GL: the view hands eye, target and up to gluLookAt, so a camera at its start
// gives exactly the fixed camera of the view (eye (50, 0, -70) looking along
// +Z at (50, 0, 0), world +Y down the screen).
#ifndef CAMERA_H
#define CAMERA_H

#include <vector>

struct Vec3 {
  double x, y, z;
};

// `p` turned by `degrees` about the X axis through the origin, as
// glRotated(degrees, 1, 0, 0) turns it.
Vec3 turnAboutX(const Vec3& p, double degrees);

class Camera {
public:
  // The dolly keeps the eye this far from the target at least (the near
  // plane lies at 1), and no farther than this at most.
  static constexpr double kMinDistance = 2.0;
  static constexpr double kMaxDistance = 5000.0;

  Camera();

  const Vec3& eye() const { return eye_; }
  const Vec3& target() const { return target_; }
  const Vec3& up() const { return up_; }
  // Unit vector from the target to the eye.
  const Vec3& direction() const { return dir_; }
  double distance() const { return distance_; }
  // Unit vector pointing to the right of the screen.
  Vec3 right() const;
  bool atStart() const;

  // Back exactly where the camera starts.
  void reset();
  // Looks at `target` from `distance` along `direction`, `up` up the screen.
  // Either vector is made unit (and up square to the direction) only when it
  // is not already. Returns false, and leaves the camera, when they are zero,
  // parallel or not finite, or the distance is outside kMinDistance to
  // kMaxDistance.
  bool place(const Vec3& target, const Vec3& direction, const Vec3& up, double distance);
  // A drag of (dx, dy) pixels (y down) in a view `height` pixels high turns
  // the scene about the target: across the whole height is half a turn.
  void orbit(double dx, double dy, int height);
  // A drag of (dx, dy) pixels moves the scene with the pointer in the plane
  // through the target; `fovy` is the vertical field of view in degrees.
  void pan(double dx, double dy, int height, double fovy);
  // Wheel notches: negative toward the target, positive away; each notch
  // changes the distance by a tenth. The eye never reaches the target.
  void dolly(double notches);
  // The distance to the target times `factor`, kept within kMinDistance to
  // kMaxDistance.
  void scaleDistance(double factor);
  // The eye turned about the target: `azimuth` degrees to the right about
  // the screen's vertical, then `elevation` degrees up about its horizontal.
  void turn(double azimuth, double elevation);
  // Looks at the middle of `points` from the current direction, as close as
  // lets all of them fit a view of `fovy` degrees (vertical) and `aspect`
  // (width over height). Returns false, and leaves the camera, if there are
  // no points.
  bool frame(const std::vector<Vec3>& points, double fovy, double aspect);

private:
  void placeEye();
  void turnEye(double across, double along);

  Vec3 target_;
  Vec3 dir_;  // unit vector from the target to the eye
  Vec3 up_;   // unit, perpendicular to dir_
  double distance_;
  Vec3 eye_;
};

#endif
