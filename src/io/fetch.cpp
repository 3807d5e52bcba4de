#include "io/fetch.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace capsift::io {

std::span<const std::uint8_t> Extents::at(std::uint64_t offset) const {
  auto after = std::ranges::upper_bound(extents_, offset, {}, &Extent::offset);
  if (after == extents_.begin()) return {};
  const Extent& e = *std::prev(after);
  const std::uint64_t into = offset - e.offset;
  if (into >= e.bytes.size()) return {};
  return e.bytes.subspan(static_cast<std::size_t>(into));
}

void Extents::merge(Extents&& other) {
  extents_.insert(extents_.end(), other.extents_.begin(), other.extents_.end());
  std::ranges::stable_sort(extents_, {}, &Extent::offset);
  // The waves may have read some bytes twice (a large block over the pages
  // of the blocks after it): each byte is kept once, in the extent that
  // reaches it first, so that `at` finds it by offset alone.
  std::vector<Extent> disjoint;
  disjoint.reserve(extents_.size());
  std::uint64_t reach = 0;
  bytes_ = 0;
  for (Extent e : extents_) {
    const std::uint64_t end = e.offset + e.bytes.size();
    if (!disjoint.empty() && end <= reach) continue;
    if (!disjoint.empty() && e.offset < reach) {
      e.bytes = e.bytes.subspan(static_cast<std::size_t>(reach - e.offset));
      e.offset = reach;
    }
    disjoint.push_back(e);
    bytes_ += e.bytes.size();
    reach = end;
  }
  extents_ = std::move(disjoint);
  std::ranges::move(other.buffers_, std::back_inserter(buffers_));
  other = Extents{};
}

struct FetchPool::Shared {
  std::mutex mutex;
  std::condition_variable wake;  // a new job, or the end
  std::condition_variable done;  // a thread finished its part of the job
  const std::function<void()>* job = nullptr;
  std::uint64_t generation = 0;
  std::size_t wanted = 0;  // threads asked to help with this generation
  std::size_t busy = 0;
  bool stop = false;
};

FetchPool::FetchPool(std::size_t queue_depth)
    : queue_depth_(std::max<std::size_t>(queue_depth, 1)), shared_(std::make_unique<Shared>()) {}

FetchPool::~FetchPool() {
  {
    const std::scoped_lock lock(shared_->mutex);
    shared_->stop = true;
  }
  shared_->wake.notify_all();
  groups_.clear();  // joins
}

void FetchPool::run(std::size_t helpers, const std::function<void()>& job) {
  Shared& s = *shared_;
  if (started_ < helpers) {
    const std::size_t first = started_;
    ThreadGroup group(static_cast<unsigned>(helpers - started_), [&s, first](unsigned i) {
      const std::size_t index = first + i;
      std::uint64_t seen = 0;
      std::unique_lock lock(s.mutex);
      for (;;) {
        s.wake.wait(lock, [&] { return s.stop || (s.generation != seen && index < s.wanted); });
        if (s.stop) return;
        seen = s.generation;
        const std::function<void()>* job = s.job;
        ++s.busy;
        lock.unlock();
        (*job)();
        lock.lock();
        --s.busy;
        s.done.notify_all();
      }
    });
    // Where the system refuses threads, the ones that did start, and this
    // one, share the job.
    started_ += group.started();
    groups_.push_back(std::move(group));
  }
  helpers = std::min(helpers, started_);
  {
    const std::scoped_lock lock(s.mutex);
    s.job = &job;
    ++s.generation;
    s.wanted = helpers;
  }
  s.wake.notify_all();
  job();
  // The job's reads are all taken once this thread is done with it: a helper
  // that has not woken yet stays out (on a busy machine it may wake much
  // later), and only the ones still reading are waited for.
  std::unique_lock lock(s.mutex);
  s.wanted = 0;
  s.done.wait(lock, [&] { return s.busy == 0; });
  s.job = nullptr;
}

Result<Extents> FetchPool::fetch(const ByteSource& source, std::span<const ByteRange> reads) {
  Extents out;
  if (reads.empty()) return out;
  std::uint64_t total = 0;
  for (const ByteRange& r : reads) total += r.length;
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(total));

  std::vector<std::size_t> starts(reads.size());
  for (std::size_t i = 1; i < reads.size(); ++i) {
    starts[i] = starts[i - 1] + static_cast<std::size_t>(reads[i - 1].length);
  }
  std::vector<std::size_t> got(reads.size(), 0);
  std::vector<std::optional<PgsError>> errors(reads.size());
  std::atomic<std::size_t> next{0};
  const std::function<void()> work = [&] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < reads.size();) {
      std::uint8_t* dst = buffer.get() + starts[i];
      const auto length = static_cast<std::size_t>(reads[i].length);
      while (got[i] < length) {
        auto n = source.read_at(reads[i].offset + got[i], {dst + got[i], length - got[i]});
        if (!n) {
          // Past its first bytes, a read may have run into bytes no one
          // needs: it keeps what it got, and a reader that needs more meets
          // the failure itself.
          if (got[i] == 0) errors[i].emplace(std::move(n.error()));
          break;
        }
        if (*n == 0) break;
        got[i] += *n;
      }
    }
  };
  run(std::min(queue_depth_, reads.size()) - 1, work);

  for (std::size_t i = 0; i < reads.size(); ++i) {
    if (errors[i]) return fail(std::move(*errors[i]));
    if (got[i] == 0) continue;
    out.extents_.push_back({reads[i].offset, {buffer.get() + starts[i], got[i]}});
    out.bytes_ += got[i];
  }
  std::ranges::stable_sort(out.extents_, {}, &Extents::Extent::offset);
  out.buffers_.push_back(std::move(buffer));
  return out;
}

}  // namespace capsift::io
