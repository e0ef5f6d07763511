#include "view/offscreenContext.h"

#include "view/sceneDraw.h"

// Xlib's macros (None, AllValues, ...) would clash with VTK's names in the
// headers above, so these come last, and EGL without its X11 types.
#define EGL_NO_X11 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <FL/gl.h>
#include <GL/glx.h>

namespace {

// The display of the surfaceless platform, through the extension's entry
// point (EGL 1.4 has no eglGetPlatformDisplay of its own).
EGLDisplay surfacelessDisplay() {
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay == nullptr) return EGL_NO_DISPLAY;
  return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

// EGL lists the deepest colours first (10 bits on Mesa); the view's window
// has 8 bits a channel, and blending rounds to the buffer's depth, so the
// first config of exactly 8 bits is taken.
bool chooseConfig(EGLDisplay display, const EGLint* attributes, EGLConfig& chosen) {
  EGLint count = 0;
  if (eglChooseConfig(display, attributes, nullptr, 0, &count) != EGL_TRUE || count < 1)
    return false;
  std::vector<EGLConfig> configs(static_cast<size_t>(count));
  if (eglChooseConfig(display, attributes, configs.data(), count, &count) != EGL_TRUE) return false;
  for (EGLint i = 0; i < count; i++) {
    EGLint red = 0, green = 0, blue = 0, depth = 0;
    eglGetConfigAttrib(display, configs[i], EGL_RED_SIZE, &red);
    eglGetConfigAttrib(display, configs[i], EGL_GREEN_SIZE, &green);
    eglGetConfigAttrib(display, configs[i], EGL_BLUE_SIZE, &blue);
    eglGetConfigAttrib(display, configs[i], EGL_DEPTH_SIZE, &depth);
    if (red == 8 && green == 8 && blue == 8 && depth == 24) {
      chosen = configs[i];
      return true;
    }
  }
  return false;
}

}  // namespace

OffscreenContext::OffscreenContext(int width, int height) : width_(width), height_(height) {
  EGLDisplay display = surfacelessDisplay();
  if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) != EGL_TRUE) {
    failure_ = "no off-screen OpenGL: EGL's surfaceless platform is not available";
    return;
  }
  display_ = display;
  // The view's frame: 8-bit RGB with a depth buffer, no multisampling.
  const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                     EGL_PBUFFER_BIT,
                                     EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_BIT,
                                     EGL_RED_SIZE,
                                     8,
                                     EGL_GREEN_SIZE,
                                     8,
                                     EGL_BLUE_SIZE,
                                     8,
                                     EGL_DEPTH_SIZE,
                                     24,
                                     EGL_NONE};
  EGLConfig config;
  if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE || !chooseConfig(display, configAttributes, config)) {
    failure_ = "no off-screen OpenGL: no RGB frame with a depth buffer";
    return;
  }
  const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
  if (surface == EGL_NO_SURFACE) {
    failure_ = "no off-screen OpenGL: cannot make a frame of " + std::to_string(width) + "x" +
               std::to_string(height);
    return;
  }
  surface_ = surface;
  const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 2, EGL_CONTEXT_MINOR_VERSION, 1,
                                      EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT) {
    failure_ = "no off-screen OpenGL: cannot make a context";
    return;
  }
  context_ = context;
}

OffscreenContext::~OffscreenContext() {
  if (display_ == nullptr) return;
  EGLDisplay display = display_;
  if (eglGetCurrentContext() == context_)
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (context_ != nullptr) eglDestroyContext(display, context_);
  if (surface_ != nullptr) eglDestroySurface(display, surface_);
  // The display is the process's one (every call for it returns the same
  // display) and stays initialised for the next pictures; terminating it
  // would leave Mesa's driver with memory it never frees.
}

bool OffscreenContext::makeCurrent() {
  if (context_ == nullptr) return false;
  return eglBindAPI(EGL_OPENGL_API) == EGL_TRUE &&
         eglMakeCurrent(display_, surface_, surface_, context_) == EGL_TRUE;
}

// A pbuffer has one colour buffer, the back one.
std::vector<unsigned char> OffscreenContext::render(const std::function<void()>& draw) {
  Display* const windowDisplay = glXGetCurrentDisplay();
  GLXContext windowContext = glXGetCurrentContext();
  const GLXDrawable drawable = glXGetCurrentDrawable(), readable = glXGetCurrentReadDrawable();
  // GLVND lets a thread hold one current context at a time, whichever
  // library made it: the window's is let go of first, and taken back after.
  if (windowContext != nullptr) glXMakeContextCurrent(windowDisplay, 0, 0, nullptr);
  std::vector<unsigned char> rgb;
  if (makeCurrent()) {
    draw();
    glFinish();
    rgb = readFrame(width_, height_, GL_BACK);
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  if (windowContext != nullptr)
    glXMakeContextCurrent(windowDisplay, drawable, readable, windowContext);
  return rgb;
}
