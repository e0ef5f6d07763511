/*
 * Decides by serial number which finished surface may still be shown. A surface made in the frame
 * and a request to the worker draw from one counter, so their order of asking is known even when
 * the worker finishes late. The worker is made on the first askBeside(), so until then the queries
 * answer that nothing is pending.
 */
#include "view/extractionSchedule.h"

#include <utility>

ExtractionSchedule::ExtractionSchedule(std::function<void()> wake) : wake_(std::move(wake)) {}

ExtractionSchedule::~ExtractionSchedule() = default;

bool ExtractionSchedule::inFrame(const ExtractionSettings& settings, bool live) {
  return settings.grid == kGridSize && !settings.fitBox && !settings.closed && !live;
}

void ExtractionSchedule::madeInFrame() {
  if (worker_ != nullptr) worker_->dropWaiting();
  // A surface the worker is already making cannot be dropped, but it loses here: if it was asked
  // as 2, this sets shown_serial_ to 3, and takeNewer() skips it.
  shown_serial_ = ++next_serial_;
}

// A live frame asks through the live chain, quietly: a block per frame would
// bury everything else.
void ExtractionSchedule::askBeside(const SurfaceAsk& ask, bool liveFrame) {
  if (worker_ == nullptr) worker_.reset(new ExtractionWorker(wake_));
  ExtractionRequest request(*ask.particles, ask.isovalue, *ask.settings);
  request.serial = ++next_serial_;
  request.attribute = ask.attribute;
  if (liveFrame) {
    request.settings.log = false;
    request.liveChain = true;
    request.liveSmoothing = ask.liveSmoothing;
  }
  worker_->request(std::move(request));
}

// A surface asked for before the one shown, or one that failed, is left out.
std::vector<ExtractionResult> ExtractionSchedule::takeNewer() {
  std::vector<ExtractionResult> newer;
  if (worker_ == nullptr) return newer;
  for (ExtractionResult& result : worker_->takeFinished()) {
    if (result.serial < shown_serial_ || result.surface == nullptr) continue;
    // Raised inside the loop, so results also count against each other: 4 then 5 are both kept, 5
    // then 4 leaves only 5.
    shown_serial_ = result.serial;
    newer.push_back(std::move(result));
  }
  return newer;
}

bool ExtractionSchedule::pending() const {
  if (worker_ == nullptr) return false;
  const ExtractionWorker::Activity a = worker_->activity();
  return a.running || a.waiting || worker_->hasFinished();
}

ExtractionWorker::Activity ExtractionSchedule::activity() const {
  return worker_ != nullptr ? worker_->activity() : ExtractionWorker::Activity();
}
