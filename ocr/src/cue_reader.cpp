// The reading pipeline: the caller's thread decodes display sets into
// screen events and hands their pictures to a pool of workers, each with
// its own text engines; texts come back in any order and are turned
// into cues in event order, on the caller's thread. Several readers share
// one pool: its queue takes the pictures of every track in the order they
// are handed over.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "capsift/extractor.hpp"
#include "capsift/ocr.hpp"
#include "capsift/threads.hpp"
#include "cue_layout.hpp"
#include "ink_image.hpp"
#include "object_lines.hpp"
#include "screen_events.hpp"
#include "text_fixes.hpp"

namespace capsift::ocr {
namespace {

// Pictures queued per worker for one track: enough that none waits for
// the reader, few enough that a long track holds only a handful of events.
constexpr std::size_t kQueuedPerWorker = 4;

// An engine's models folder and languages.
using EngineKey = std::pair<std::filesystem::path, std::string>;

// One event's picture on its way through a pool.
struct Job {
  const void* reader = nullptr;               // the CueReader that handed it over
  std::shared_ptr<const OcrOptions> options;  // its models and languages
  std::vector<PlacedObject> objects;          // let go once read
  PdsData palette;
  int video_height = 0;
  std::size_t bytes = 0;  // the objects' palette ids
  // Set by the worker, read once `done`.
  bool done = false;
  std::vector<Cue> cues;            // their times not yet set
  std::optional<OcrError> failure;  // the engine would not load
};

std::size_t picture_bytes(const std::vector<PlacedObject>& objects) {
  std::size_t bytes = 0;
  for (const PlacedObject& placed : objects) bytes += placed.bitmap->ids.size();
  return bytes;
}

// The cues of a job's screen, in reading order, their times not yet set;
// each line's text fixed by rule with `words` unless it is null.
std::vector<Cue> read_screen(TextEngine& engine, const Job& job, ObjectScratch& scratch,
                             const Vocabulary* words) {
  std::vector<Cue> cues;
  for (const ObjectGroup& group : reading_order(job.objects, job.video_height)) {
    std::vector<CueLine> lines;
    for (const auto& row : group.rows) {
      std::vector<std::vector<CueLine>> objects;
      for (const std::size_t i : row) {
        objects.push_back(
            read_object(engine, job.objects[i], job.palette, job.video_height, scratch));
      }
      std::ranges::move(join_row(std::move(objects)), std::back_inserter(lines));
    }
    if (words != nullptr) {
      for (CueLine& line : lines) {
        for (CueSpan& span : line.spans) span.text = fix_line(span.text, *words);
      }
    }
    if (auto cue = group_cue(std::move(lines), group, job.video_height)) {
      cues.push_back(std::move(*cue));
    }
  }
  return cues;
}

// What reads jobs: its engines by models folder and languages (one that
// would not load is kept as its error, so that it is tried once), and the
// buffers it renders and measures pictures in.
struct Worker {
  std::map<EngineKey, OcrResult<std::unique_ptr<TextEngine>>> engines;
  ObjectScratch scratch;
};

}  // namespace

struct EnginePool::State {
  unsigned count = 1;      // the threads started; with none, callers read their own jobs
  std::size_t budget = 0;  // bytes of pictures in flight

  std::mutex mutex;
  std::condition_variable work;            // a job is queued, or stopping
  std::condition_variable done;            // a job is read
  std::deque<std::shared_ptr<Job>> queue;  // not yet taken, oldest first
  std::size_t in_flight = 0;               // bytes of the jobs queued or being read
  std::size_t peak = 0;
  std::size_t loaded = 0;  // engines, by all the workers
  TextEngineLoader loader;
  // Engines loaded by prepare(), each taken by the first worker that needs
  // one for its models and languages.
  std::map<EngineKey, std::vector<std::unique_ptr<TextEngine>>> spare;
  std::set<EngineKey> prepared;
  bool stopping = false;
  // Reads the jobs of callers when no worker thread could be started.
  std::mutex caller_mutex;
  Worker caller;
  ThreadGroup threads;

  ~State() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    work.notify_all();
    threads.join();
  }

  // Queues `job` once its pictures fit within the budget beside those in
  // flight, or nothing else is in flight.
  void submit(std::shared_ptr<Job> job, std::unique_lock<std::mutex>& lock) {
    done.wait(lock, [&] { return in_flight == 0 || in_flight + job->bytes <= budget; });
    in_flight += job->bytes;
    peak = std::max(peak, in_flight);
    if (threads.started() == 0) {
      lock.unlock();
      std::lock_guard reading(caller_mutex);
      lock.lock();
      read(caller, *job, lock);
      return;
    }
    queue.push_back(std::move(job));
    work.notify_one();
  }

  // Takes back the jobs of `reader` not yet taken.
  void withdraw(const void* reader) {
    {
      std::lock_guard lock(mutex);
      std::erase_if(queue, [&](const std::shared_ptr<Job>& job) {
        if (job->reader != reader) return false;
        in_flight -= job->bytes;
        return true;
      });
    }
    done.notify_all();
  }

  // Loads an engine for `options` on the caller's thread, unless one was
  // before: a model the engine cannot load fails here, before anything is
  // written, and not in a worker while the file is being read.
  OcrResult<void> prepare(const OcrOptions& options) {
    EngineKey key{options.models, options.languages};
    {
      std::lock_guard lock(mutex);
      if (prepared.contains(key)) return {};
    }
    auto engine = loader(options.models, options.languages);
    if (!engine) return fail(std::move(engine.error()));
    std::lock_guard lock(mutex);
    spare[key].push_back(std::move(*engine));
    prepared.insert(std::move(key));
    ++loaded;
    return {};
  }

  // An engine for `key`: a spare one, or one loaded now.
  OcrResult<std::unique_ptr<TextEngine>> engine_for(const EngineKey& key) {
    {
      std::lock_guard lock(mutex);
      if (auto it = spare.find(key); it != spare.end() && !it->second.empty()) {
        std::unique_ptr<TextEngine> engine = std::move(it->second.back());
        it->second.pop_back();
        return engine;
      }
    }
    auto engine = loader(key.first, key.second);
    if (engine) {
      std::lock_guard lock(mutex);
      ++loaded;
    }
    return engine;
  }

  // Reads `job`, taken off the queue, with `worker`'s engines and marks it
  // done. Called with `lock` held, which is let go while the job is read.
  void read(Worker& worker, Job& job, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    EngineKey key{job.options->models, job.options->languages};
    auto engine = worker.engines.find(key);
    if (engine == worker.engines.end()) {
      engine = worker.engines.emplace(key, engine_for(key)).first;
    }
    std::vector<Cue> cues;
    if (engine->second) {
      const Vocabulary words =
          job.options->fixes ? vocabulary(job.options->languages) : Vocabulary{};
      cues =
          read_screen(**engine->second, job, worker.scratch, job.options->fixes ? &words : nullptr);
    }
    std::vector<PlacedObject> objects = std::move(job.objects);
    objects.clear();
    lock.lock();
    if (!engine->second) job.failure = engine->second.error();
    job.cues = std::move(cues);
    job.done = true;
    in_flight -= job.bytes;
    done.notify_all();
  }

  void run_worker() {
    Worker worker;
    std::unique_lock lock(mutex);
    for (;;) {
      work.wait(lock, [&] { return stopping || !queue.empty(); });
      if (stopping) return;
      std::shared_ptr<Job> job = std::move(queue.front());
      queue.pop_front();
      read(worker, *job, lock);
    }
  }
};

EnginePool::EnginePool(unsigned workers, std::size_t picture_bytes, TextEngineLoader loader)
    : state_(std::make_shared<State>()) {
  state_->loader = std::move(loader);
  state_->budget = picture_bytes;
  state_->threads =
      ThreadGroup(thread_count(workers), [s = state_.get()](unsigned) { s->run_worker(); });
  state_->count = std::max(1u, state_->threads.started());
}

unsigned EnginePool::workers() const {
  return state_->count;
}

std::size_t EnginePool::engines() const {
  std::lock_guard lock(state_->mutex);
  return state_->loaded;
}

std::size_t EnginePool::peak_picture_bytes() const {
  std::lock_guard lock(state_->mutex);
  return state_->peak;
}

struct CueReader::State {
  std::shared_ptr<const OcrOptions> options;  // shared with its jobs, which may outlive it
  CueSink sink;
  std::shared_ptr<EnginePool::State> pool;
  ScreenEvents screens;
  std::optional<ScreenEvent> last_event;  // the latest event queued, for repeats
  std::size_t limit = 0;                  // events pending at most

  // An event on its way to its cue.
  struct Pending {
    double start_ms = 0.0;
    double end_ms = 0.0;
    std::shared_ptr<Job> job;  // none when it repeats the event before
  };
  std::deque<Pending> pending;  // in event order; the front is the oldest

  // The cues being extended by events that show the same ones right after
  // them: their content (times not set) and their times.
  std::vector<Cue> open_cues;
  double open_start_ms = 0.0;
  double open_end_ms = 0.0;
  std::vector<Cue> previous;  // the content of the latest event taken

  ~State() {
    if (pool) pool->withdraw(this);
  }

  static bool ready(const Pending& p) { return !p.job || p.job->done; }

  // Hands the sink every cue the finished events at the front complete.
  // Called with the pool's lock held.
  OcrResult<void> drain(std::unique_lock<std::mutex>& lock) {
    while (!pending.empty() && ready(pending.front())) {
      Pending front = std::move(pending.front());
      pending.pop_front();
      if (front.job && front.job->failure) return fail(*front.job->failure);
      std::vector<Cue> cues = front.job ? std::move(front.job->cues) : previous;
      lock.unlock();
      auto r = take(front, std::move(cues));
      lock.lock();
      if (!r) return r;
    }
    return {};
  }

  // The next event in order, with its cues.
  OcrResult<void> take(const Pending& event, std::vector<Cue> cues) {
    previous = cues;
    if (!open_cues.empty() && open_end_ms == event.start_ms && same_text(open_cues, cues)) {
      // One subtitle shown by several pictures: as sure as its least sure.
      for (std::size_t i = 0; i < cues.size(); ++i) {
        open_cues[i].confidence = std::min(open_cues[i].confidence, cues[i].confidence);
        for (std::size_t k = 0; k < cues[i].lines.size(); ++k) {
          open_cues[i].lines[k].confidence =
              std::min(open_cues[i].lines[k].confidence, cues[i].lines[k].confidence);
        }
      }
      open_end_ms = event.end_ms;
      return {};
    }
    if (auto r = emit(); !r) return r;
    open_cues = std::move(cues);
    open_start_ms = event.start_ms;
    open_end_ms = event.end_ms;
    return {};
  }

  OcrResult<void> emit() {
    std::vector<Cue> cues = std::move(open_cues);
    open_cues.clear();
    for (Cue& cue : cues) {
      cue.start_ms = open_start_ms;
      cue.end_ms = open_end_ms;
      if (auto r = sink(std::move(cue)); !r) return r;
    }
    return {};
  }

  // Queues an ended event and hands over what is ready, waiting while the
  // track has as many events pending as the pool can use.
  OcrResult<void> queue(ScreenEvent event) {
    // A repeat needs no worker: it takes its text from the event before.
    const bool repeats = last_event && same_picture(*last_event, event);
    Pending entry{event.start_ms, event.end_ms, nullptr};
    if (!repeats) {
      entry.job = std::make_shared<Job>();
      entry.job->reader = this;
      entry.job->options = options;
      entry.job->objects = event.objects;
      entry.job->palette = event.palette;
      entry.job->video_height = event.video_height;
      entry.job->bytes = picture_bytes(event.objects);
    }
    last_event = std::move(event);
    std::unique_lock lock(pool->mutex);
    if (entry.job) pool->submit(entry.job, lock);
    pending.push_back(std::move(entry));
    if (auto r = drain(lock); !r) return r;
    while (pending.size() > limit) {
      pool->done.wait(lock, [&] { return ready(pending.front()); });
      if (auto r = drain(lock); !r) return r;
    }
    return {};
  }

  OcrResult<void> finish() {
    if (auto ended = screens.finish(CueReader::kOpenCueMs)) {
      if (auto r = queue(std::move(*ended)); !r) return r;
    }
    std::unique_lock lock(pool->mutex);
    while (!pending.empty()) {
      pool->done.wait(lock, [&] { return ready(pending.front()); });
      if (auto r = drain(lock); !r) return r;
    }
    lock.unlock();
    return emit();
  }
};

OcrResult<CueReader> CueReader::open(const OcrOptions& options, const EnginePool& pool,
                                     CueSink sink) {
  if (auto r = pool.state_->prepare(options); !r) return fail(std::move(r.error()));
  auto state = std::make_unique<State>();
  state->options = std::make_shared<const OcrOptions>(options);
  state->sink = std::move(sink);
  state->pool = pool.state_;
  state->limit = kQueuedPerWorker * pool.workers();
  return CueReader(std::move(state));
}

OcrResult<CueReader> CueReader::open(const OcrOptions& options, CueSink sink) {
  return open(options, EnginePool(options.workers), std::move(sink));
}

CueReader::CueReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
CueReader::CueReader(CueReader&&) noexcept = default;
CueReader& CueReader::operator=(CueReader&&) noexcept = default;
CueReader::~CueReader() = default;

OcrResult<void> CueReader::push(const DisplaySet& set) {
  if (auto ended = state_->screens.push(set)) return state_->queue(std::move(*ended));
  return {};
}

OcrResult<void> CueReader::finish() {
  return state_->finish();
}

OcrResult<std::vector<Cue>> recognise_track(const std::filesystem::path& path,
                                            std::uint32_t track_id, const OcrOptions& options,
                                            ExtractOptions extract) {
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
