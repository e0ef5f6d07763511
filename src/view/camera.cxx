#include "view/camera.h"

#include <algorithm>
#include <cmath>

namespace {

const Vec3 kStartTarget = {50, 0, 0};
const Vec3 kStartDir = {0, 0, -1};
const Vec3 kStartUp = {0, -1, 0};
const double kStartDistance = 70;

const double kPi = 3.14159265358979323846;

Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 normalized(const Vec3& a) { return a * (1.0 / std::sqrt(dot(a, a))); }
bool same(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// `v` turned by `angle` radians about the unit vector `axis` (Rodrigues).
Vec3 rotate(const Vec3& v, const Vec3& axis, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return v * c + cross(axis, v) * s + axis * (dot(axis, v) * (1 - c));
}

double radians(double degrees) { return degrees * kPi / 180.0; }

}  // namespace

Vec3 turnAboutX(const Vec3& p, double degrees) {
  const double c = std::cos(radians(degrees)), s = std::sin(radians(degrees));
  return {p.x, p.y * c - p.z * s, p.y * s + p.z * c};
}

Camera::Camera() { reset(); }

void Camera::reset() {
  target_ = kStartTarget;
  dir_ = kStartDir;
  up_ = kStartUp;
  distance_ = kStartDistance;
  placeEye();
}

bool Camera::atStart() const {
  return same(target_, kStartTarget) && same(dir_, kStartDir) && same(up_, kStartUp) &&
         distance_ == kStartDistance;
}

bool Camera::place(const Vec3& target, const Vec3& direction, const Vec3& up, double distance) {
  if (!(distance >= kMinDistance && distance <= kMaxDistance)) return false;
  const double length = dot(direction, direction);
  if (!(length > 0) || !std::isfinite(length) || !std::isfinite(dot(target, target))) return false;
  const Vec3 dir = length == 1.0 ? direction : normalized(direction);
  const Vec3 square = dot(up, dir) == 0.0 ? up : up - dir * dot(up, dir);
  const double upLength = dot(square, square);
  if (!(upLength > 1e-24) || !std::isfinite(upLength)) return false;
  target_ = target;
  dir_ = dir;
  up_ = upLength == 1.0 ? square : normalized(square);
  distance_ = distance;
  placeEye();
  return true;
}

// At the start this is (50, 0, 0) + (0, 0, -1) * 70 = (50, 0, -70), exactly.
void Camera::placeEye() { eye_ = target_ + dir_ * distance_; }

// gluLookAt's side vector: forward (-dir) across up.
Vec3 Camera::right() const { return cross(up_, dir_); }

void Camera::orbit(double dx, double dy, int height) {
  const double per_pixel = kPi / std::max(height, 1);
  // Dragging right turns the near side of the scene right, so the eye goes
  // left about the screen's vertical; dragging down sends the eye up about
  // the screen's horizontal.
  turnEye(-dx * per_pixel, -dy * per_pixel);
}

void Camera::turn(double azimuth, double elevation) {
  turnEye(radians(azimuth), -radians(elevation));
}

// The eye turned about the target by `across` radians about the screen's
// vertical, then by `along` about its horizontal.
void Camera::turnEye(double across, double along) {
  dir_ = rotate(dir_, up_, across);
  const Vec3 side = right();
  dir_ = rotate(dir_, side, along);
  const Vec3 up = rotate(up_, side, along);
  // Keep the frame orthonormal against rounding over many drags.
  dir_ = normalized(dir_);
  up_ = normalized(up - dir_ * dot(up, dir_));
  placeEye();
}

void Camera::pan(double dx, double dy, int height, double fovy) {
  const double per_pixel = 2 * distance_ * std::tan(radians(fovy) / 2) / std::max(height, 1);
  // The scene follows the pointer, so the camera moves the other way.
  target_ = target_ - right() * (dx * per_pixel) + up_ * (dy * per_pixel);
  placeEye();
}

void Camera::dolly(double notches) { scaleDistance(std::pow(1.1, notches)); }

void Camera::scaleDistance(double factor) {
  distance_ = std::clamp(distance_ * factor, kMinDistance, kMaxDistance);
  placeEye();
}

bool Camera::frame(const std::vector<Vec3>& points, double fovy, double aspect) {
  if (points.empty()) return false;
  Vec3 low = points.front(), high = points.front();
  for (const Vec3& p : points) {
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
  }
  const Vec3 middle = (low + high) * 0.5;
  double radius = 0;
  for (const Vec3& p : points) radius = std::max(radius, dot(p - middle, p - middle));
  radius = std::max(std::sqrt(radius), 1.0);

  // The sphere around the points fits the narrower of the two fields of view,
  // with a little room at the edges.
  const double half_v = radians(fovy) / 2;
  const double half_h = std::atan(std::tan(half_v) * aspect);
  const double half = std::min(half_v, half_h);
  target_ = middle;
  distance_ = std::clamp(1.05 * radius / std::sin(half), kMinDistance, kMaxDistance);
  placeEye();
  return true;
}
