// An OpenGL context with a frame of its own and no window: EGL's surfaceless
// platform, which needs no X server (nor DISPLAY). The scene is drawn into
// its pbuffer just as into the view's back buffer.
#ifndef VIEW_OFFSCREENCONTEXT_H
#define VIEW_OFFSCREENCONTEXT_H

#include <functional>
#include <string>
#include <vector>

class OffscreenContext {
public:
  // A `width` x `height` frame, RGB with a depth buffer. On failure, ok()
  // is false and failure() says why.
  OffscreenContext(int width, int height);
  ~OffscreenContext();
  OffscreenContext(const OffscreenContext&) = delete;
  OffscreenContext& operator=(const OffscreenContext&) = delete;

  bool ok() const { return failure_.empty(); }
  const std::string& failure() const { return failure_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Makes the context current on the calling thread, runs `draw`, and
  // returns the frame it drew as RGB rows from top to bottom; then the
  // window's context that was current before (if any) is current again, so
  // that the toolkit, which remembers which one it made current, finds it
  // so. Empty when the context could not be made current.
  std::vector<unsigned char> render(const std::function<void()>& draw);

private:
  bool makeCurrent();

  int width_, height_;
  std::string failure_;
  void* display_ = nullptr;
  void* surface_ = nullptr;
  void* context_ = nullptr;
};

#endif
