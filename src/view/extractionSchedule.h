// When the view's surfaces are made and which one is shown. At the standard
// settings a surface is made in the frame that asks for it; otherwise it is
// asked of a worker thread beside the view, a request still waiting replaced
// by a newer one, and a surface is shown only if nothing asked for later was
// shown already. While the live surface is on, every animated frame asks for
// the surface of its particles. No window or GL context is needed: the view
// shows what this hands it.
#ifndef VIEW_EXTRACTIONSCHEDULE_H
#define VIEW_EXTRACTIONSCHEDULE_H

#include <functional>
#include <memory>
#include <vector>

#include "surface/extractionWorker.h"
#include "surface/vtkExtract.h"

class partSys;

// What a surface is asked of: the particles as they are and the view's
// settings for it.
struct SurfaceAsk {
  const partSys* particles = nullptr;
  float isovalue = 1.0f;
  const ExtractionSettings* settings = nullptr;
  bool live = false;
  int liveSmoothing = 0;  // windowed-sinc iterations of each live surface
  // Carried to the surface (ExtractionRequest::attribute); null: none.
  std::shared_ptr<const ParticleAttribute> attribute;
};

class ExtractionSchedule {
public:
  // `wake` runs on the worker's thread each time a surface is ready; the
  // owner then calls takeNewer() on its own thread.
  explicit ExtractionSchedule(std::function<void()> wake);
  ~ExtractionSchedule();
  ExtractionSchedule(const ExtractionSchedule&) = delete;
  ExtractionSchedule& operator=(const ExtractionSchedule&) = delete;

  // Whether a surface asked for at `settings` is made in the frame that asks:
  // grid 40, the fixed box, the open surface and the live surface off.
  static bool inFrame(const ExtractionSettings& settings, bool live);
  // A surface is being made in the asking frame: it is newer than anything
  // asked of the worker, and a request still waiting is dropped.
  void madeInFrame();
  // Nothing asked so far is shown any more (the particles were replaced).
  void forgetAsked() { madeInFrame(); }
  // Asks the worker for the surface of `ask`, replacing a request still
  // waiting; a live frame's is quiet and goes through the live chain. The
  // worker starts on the first request.
  void askBeside(const SurfaceAsk& ask, bool liveFrame);
  // Whether a frame that took a simulation step asks for a surface of its
  // particles (through askBeside, as a live frame): while the live surface
  // is on, every animated frame does.
  static bool asksAfterStep(bool live, bool animating) { return live && animating; }
  // The surfaces finished since the last call that are newer than the one
  // shown, oldest first; the last of them is the one shown from now on.
  std::vector<ExtractionResult> takeNewer();

  // Whether the worker has started (on the first request beside the view).
  bool started() const { return worker_ != nullptr; }
  // Whether a surface is being made, waits to be, or waits to be shown.
  bool pending() const;
  bool hasFinished() const { return worker_ != nullptr && worker_->hasFinished(); }
  // What the worker does now; nothing before it started.
  ExtractionWorker::Activity activity() const;
  // Stops the worker and waits for its thread (before the records it read go).
  void stop() { worker_.reset(); }

private:
  std::function<void()> wake_;
  std::unique_ptr<ExtractionWorker> worker_;
  unsigned long next_serial_ = 0;   // of the latest surface asked for
  unsigned long shown_serial_ = 0;  // of the surface shown
};

#endif
