// Extraction beside the window: a thread of its own takes one request at a
// time, builds its surface from a copy of the particle records made when the
// request was handed over, and keeps the result until the window's thread
// takes it. A request handed over while another waits replaces it; nothing
// queues up behind the one that runs.
#ifndef SURFACE_EXTRACTIONWORKER_H
#define SURFACE_EXTRACTIONWORKER_H

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "field/surfaceAttribute.h"
#include "fountain/partSys.h"
#include "surface/liveChain.h"
#include "surface/vtkExtract.h"

// What one extraction is to make.
struct ExtractionRequest {
  // The particle system's settings, and copies of its records: the live
  // system goes on stepping while the request waits and runs.
  partSys system;
  std::vector<Particle> records;
  float isovalue = 1.0f;
  ExtractionSettings settings;
  // The chain for live frames (quiet), instead of the standard one.
  bool liveChain = false;
  int liveSmoothing = 0;  // windowed-sinc iterations of the live chain
  // Numbered by the caller, newest highest; handed back with the result.
  unsigned long serial = 0;
  // A value or vector for each of the records, carried to a compact
  // kernel's surface as a point array of its name; null: none. Shared, never
  // changed: the view and the worker read it at once.
  std::shared_ptr<const ParticleAttribute> attribute;

  // A request for `p` as it is now: its records are copied.
  ExtractionRequest(const partSys& p, float isovalue, const ExtractionSettings& settings);
};

struct ExtractionResult {
  vtkSmartPointer<vtkPolyData> surface;
  ExtractionReport report;
  std::string console;  // what the extraction printed, to be printed when it is shown
  bool liveChain = false;
  unsigned long serial = 0;
};

class ExtractionWorker {
public:
  using Clock = std::chrono::steady_clock;

  // `finished` runs on the worker's thread each time a result is ready.
  explicit ExtractionWorker(std::function<void()> finished);
  // Stops the extraction running, if any, and waits for the thread.
  ~ExtractionWorker();
  ExtractionWorker(const ExtractionWorker&) = delete;
  ExtractionWorker& operator=(const ExtractionWorker&) = delete;

  // Hands over `request`; one still waiting is dropped for it. A request for
  // a live frame gives way instead to a waiting one that is not: the next
  // live frame asks again, while an Update asked for once would be lost.
  void request(ExtractionRequest request);
  // Drops the request waiting, if any.
  void dropWaiting();
  // The results finished since the last call, oldest first.
  std::vector<ExtractionResult> takeFinished();
  bool hasFinished() const { return has_finished_.load(); }

  struct Activity {
    bool running = false;
    int grid = 0;
    Clock::time_point since;  // when the running extraction started
    bool waiting = false;     // a request waits behind it
  };
  Activity activity() const;
  // Waits up to `limit` for the thread to be idle; true if it is.
  bool waitIdle(Clock::duration limit);

  // For the tests: while held, every extraction stops before its sampling
  // and waits there until the hold is released or its worker stops.
  static void holdForTesting(bool hold);
  // Waits up to `limit` for an extraction to wait at the hold; true if one does.
  static bool waitHeldForTesting(Clock::duration limit);

private:
  void run();
  ExtractionResult extract(ExtractionRequest& job);
  // Stops the thread: the extraction running gives up, none other starts.
  void stop();
  friend void stopWorkersAtExit();

  std::function<void()> finished_callback_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::optional<ExtractionRequest> waiting_;
  std::vector<ExtractionResult> finished_;
  std::atomic<bool> has_finished_{false};
  Activity activity_;
  std::atomic<bool> stop_{false};
  LiveChain live_chain_;  // the worker's own stages, run again for every live surface
  std::thread thread_;
};

#endif
