// The reading pipeline: the caller's thread decodes display sets into
// screen events and hands their pictures to a pool of workers, each with
// its own Tesseract engine; texts come back in any order and are turned
// into cues in event order, on the caller's thread.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "capsift/extractor.hpp"
#include "capsift/ocr.hpp"
#include "recogniser.hpp"
#include "screen_events.hpp"

namespace capsift::ocr {
namespace {

// One event on its way through the pool.
struct Pending {
  ScreenEvent event;
  bool repeats_previous = false;  // same picture as the event before: its text
  bool taken = false;             // a worker has it
  bool done = false;
  std::string text;
};

// Pictures queued per worker: enough that none waits for the reader, few
// enough that a long track holds only a handful of events.
constexpr std::size_t kQueuedPerWorker = 4;

}  // namespace

struct CueReader::State {
  OcrOptions options;
  CueSink sink;
  ScreenEvents screens;
  std::optional<ScreenEvent> last_event;  // the latest event queued, for repeats

  std::mutex mutex;
  std::condition_variable work;  // a job is queued, or stopping
  std::condition_variable done;  // a job is done, or a worker failed
  std::deque<Pending> pending;   // in event order; the front is the oldest
  std::size_t next_job = 0;      // index in `pending` of the first job not taken
  bool stopping = false;
  std::optional<PgsError> failure;  // a worker's engine would not load
  std::vector<std::jthread> workers;
  std::size_t limit = 0;

  // The cue being extended by events that show the same text right after it.
  std::optional<Cue> open_cue;
  std::string previous_text;

  void run_worker() {
    auto engine = Recogniser::open(options.models, options.languages);
    std::unique_lock lock(mutex);
    if (!engine) {
      if (!failure) failure = engine.error();
      done.notify_all();
      return;
    }
    GreyImage image;
    for (;;) {
      work.wait(lock, [&] {
        skip_repeats();
        return stopping || next_job < pending.size();
      });
      if (stopping) return;
      Pending& job = pending[next_job++];
      job.taken = true;
      lock.unlock();
      std::string text;
      for (const PlacedObject& placed : job.event.objects) {
        const Bitmap& b = *placed.bitmap;
        const InkTable table = ink_table(b.ids, b.width, b.height, placed.crop, job.event.palette);
        if (!table.any_ink) continue;
        const int scale = ink_scale(b.ids, b.width, b.height, placed.crop, table);
        render_ink(b.ids, b.width, b.height, placed.crop, table, scale, image);
        std::string line = engine->read(image);
        if (line.empty()) continue;
        if (!text.empty()) text += '\n';
        text += line;
      }
      lock.lock();
      job.text = std::move(text);
      job.done = true;
      done.notify_all();
    }
  }

  // Hands the sink every cue the finished events at the front complete.
  Result<void> drain(std::unique_lock<std::mutex>& lock) {
    while (!pending.empty() && (pending.front().done || pending.front().repeats_previous)) {
      Pending front = std::move(pending.front());
      pending.pop_front();
      if (next_job) --next_job;
      lock.unlock();
      auto r = take(std::move(front));
      lock.lock();
      if (!r) return r;
    }
    return {};
  }

  // The next event in order, with its text.
  Result<void> take(Pending event) {
    std::string text = event.repeats_previous ? previous_text : std::move(event.text);
    previous_text = text;
    if (open_cue && open_cue->text == text && open_cue->end_ms == event.event.start_ms) {
      open_cue->end_ms = event.event.end_ms;
      return {};
    }
    if (auto r = emit(); !r) return r;
    if (!text.empty()) open_cue = Cue{event.event.start_ms, event.event.end_ms, std::move(text)};
    return {};
  }

  Result<void> emit() {
    if (!open_cue) return {};
    Cue cue = std::move(*open_cue);
    open_cue.reset();
    return sink(std::move(cue));
  }

  // Queues an ended event and hands over what is ready, waiting while the
  // queue is full.
  Result<void> queue(ScreenEvent event) {
    const bool repeats = last_event && same_picture(*last_event, event);
    last_event = event;
    std::unique_lock lock(mutex);
    if (failure) return fail(*failure);
    // A repeat needs no worker: it takes its text from the event before.
    // It is queued where the workers skip it.
    pending.push_back(Pending{std::move(event), repeats, repeats, false, {}});
    if (!repeats) work.notify_one();
    skip_repeats();
    if (auto r = drain(lock); !r) return r;
    while (pending.size() > limit) {
      done.wait(lock, [&] { return failure || pending.front().done; });
      if (failure) return fail(*failure);
      if (auto r = drain(lock); !r) return r;
    }
    return {};
  }

  // Moves the first job not taken past the repeats, which no worker runs.
  void skip_repeats() {
    while (next_job < pending.size() && pending[next_job].repeats_previous) ++next_job;
  }

  Result<void> finish() {
    if (auto ended = screens.finish(CueReader::kOpenCueMs)) {
      if (auto r = queue(std::move(*ended)); !r) return r;
    }
    std::unique_lock lock(mutex);
    while (!pending.empty()) {
      done.wait(lock, [&] {
        return failure || pending.front().done || pending.front().repeats_previous;
      });
      if (failure) return fail(*failure);
      if (auto r = drain(lock); !r) return r;
    }
    lock.unlock();
    return emit();
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    work.notify_all();
    workers.clear();
  }
};

Result<CueReader> CueReader::open(const OcrOptions& options, CueSink sink) {
  auto state = std::make_unique<State>();
  state->options = options;
  if (state->options.models.empty()) {
    auto models = find_models(options.languages);
    if (!models) return fail(std::move(models.error()));
    state->options.models = std::move(*models);
  }
  state->sink = std::move(sink);
  unsigned count = options.workers ? options.workers : std::thread::hardware_concurrency();
  count = std::max(1u, count);
  state->limit = kQueuedPerWorker * count;
  for (unsigned i = 0; i < count; ++i) {
    state->workers.emplace_back([s = state.get()] { s->run_worker(); });
  }
  return CueReader(std::move(state));
}

CueReader::CueReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
CueReader::CueReader(CueReader&&) noexcept = default;
CueReader& CueReader::operator=(CueReader&& other) noexcept {
  if (this != &other) {
    if (state_) state_->stop();
    state_ = std::move(other.state_);
  }
  return *this;
}
CueReader::~CueReader() {
  if (state_) state_->stop();
}

Result<void> CueReader::push(const DisplaySet& set) {
  if (auto ended = state_->screens.push(set)) return state_->queue(std::move(*ended));
  return {};
}

Result<void> CueReader::finish() {
  return state_->finish();
}

Result<std::vector<Cue>> recognise_track(const std::filesystem::path& path, std::uint32_t track_id,
                                         const OcrOptions& options, ExtractOptions extract) {
  extract.tracks = {track_id};
  auto extractor = Extractor::open(path, extract);
  if (!extractor) return fail(std::move(extractor.error()));
  std::vector<Cue> cues;
  auto reader = CueReader::open(options, [&](Cue&& cue) -> Result<void> {
    cues.push_back(std::move(cue));
    return {};
  });
  if (!reader) return fail(std::move(reader.error()));
  for (auto& item : *extractor) {
    if (!item) return fail(std::move(item.error()));
    if (auto r = reader->push(item->display_set); !r) return fail(std::move(r.error()));
  }
  if (auto r = reader->finish(); !r) return fail(std::move(r.error()));
  return cues;
}

}  // namespace capsift::ocr
