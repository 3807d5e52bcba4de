// A simulated network share: a read-only FUSE passthrough of one folder
// that makes every read request pay a round trip and share one link.
//
// Each read request waits `latency` (the round trip to the server), then
// queues for the link: the link carries `bandwidth` bytes a second for all
// requests together, as a token bucket that holds at most `burst` bytes of
// unused capacity. A request of n bytes is done when its n bytes have
// passed the link. Requests are served by a multi-threaded loop, so
// concurrent requests wait their round trips at the same time and overlap,
// as they would on a real share; only the link is shared.
//
// The kernel caches what it read while the share is mounted and forgets it
// on unmount, so a fresh mount is a cold cache (drop the page cache too, or
// the passthrough's own reads of the folder are served from memory; that
// is harmless, the simulated costs are paid either way).
//
// On unmount it prints the counts of read requests, bytes returned and
// other requests to stderr and, with --stats=FILE, writes them to FILE as
// `key value` lines (written whole, then renamed into place).
//
//   share_fs <folder> <mountpoint> [--latency-ms=0.5] [--bandwidth-mbs=110]
//            [--burst-kib=128] [--max-background=64] [--stats=FILE]
//            [FUSE options: -f, -o max_threads=N, ...]
//
// Bandwidth is in MB/s (10^6 bytes a second), as links are sold.
// Unmount with `fusermount3 -u <mountpoint>`.
#define FUSE_USE_VERSION 312
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

struct Options {
  char* root = nullptr;
  char* stats = nullptr;
  double latency_ms = 0.5;
  double bandwidth_mbs = 110.0;
  double burst_kib = 128.0;
  unsigned max_background = 64;
};

// The shared link: a token bucket kept as the time at which the link is next
// free. Tokens accrue while it is idle up to the burst, so the next free time
// never lags the present by more than burst / bandwidth.
class Link {
 public:
  Link(double bytes_per_ns, double burst_bytes)
      : ns_per_byte_(1.0 / bytes_per_ns), burst_ns_(burst_bytes / bytes_per_ns) {}

  // Reserves the link for `bytes` from `ready_ns` on; returns when they are
  // through, in CLOCK_MONOTONIC nanoseconds.
  std::int64_t reserve(std::int64_t ready_ns, std::size_t bytes) {
    const std::scoped_lock lock(mutex_);
    const auto earliest = ready_ns - static_cast<std::int64_t>(burst_ns_);
    if (free_ns_ < earliest) free_ns_ = earliest;
    free_ns_ += static_cast<std::int64_t>(static_cast<double>(bytes) * ns_per_byte_);
    return free_ns_ > ready_ns ? free_ns_ : ready_ns;
  }

 private:
  std::mutex mutex_;
  double ns_per_byte_;
  double burst_ns_;
  std::int64_t free_ns_ = 0;
};

struct Share {
  Options options;
  int root_fd = -1;
  std::int64_t latency_ns = 0;
  Link* link = nullptr;
  std::atomic<std::uint64_t> read_requests{0};
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> other_requests{0};
  std::atomic<std::uint64_t> in_flight{0};
  std::atomic<std::uint64_t> max_in_flight{0};
};

Share& share() {
  static Share instance;
  return instance;
}

std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void sleep_until(std::int64_t ns) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

// FUSE hands absolute paths ("/", "/a/b"); the folder's fd resolves them.
std::string relative(const char* path) {
  while (*path == '/') ++path;
  return *path == '\0' ? std::string(".") : std::string(path);
}

int fs_getattr(const char* path, struct stat* st, fuse_file_info* fi) {
  ++share().other_requests;
  const int rc = fi != nullptr
                     ? fstat(static_cast<int>(fi->fh), st)
                     : fstatat(share().root_fd, relative(path).c_str(), st, AT_SYMLINK_NOFOLLOW);
  if (rc != 0) return -errno;
  st->st_mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  return 0;
}

int fs_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*,
               fuse_readdir_flags) {
  ++share().other_requests;
  const int fd = openat(share().root_fd, relative(path).c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return -errno;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    close(fd);
    return -error;
  }
  while (const dirent* entry = readdir(dir)) {
    struct stat st {};
    st.st_ino = entry->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    if (fill(buf, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  closedir(dir);
  return 0;
}

int fs_open(const char* path, fuse_file_info* fi) {
  ++share().other_requests;
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  const int fd = openat(share().root_fd, relative(path).c_str(), O_RDONLY);
  if (fd < 0) return -errno;
  fi->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int fs_read(const char*, char* buf, std::size_t size, off_t offset, fuse_file_info* fi) {
  Share& s = share();
  const std::int64_t start = now_ns();
  const std::uint64_t flying = ++s.in_flight;
  std::uint64_t seen = s.max_in_flight.load();
  while (flying > seen && !s.max_in_flight.compare_exchange_weak(seen, flying)) {
  }
  const ssize_t got = pread(static_cast<int>(fi->fh), buf, size, offset);
  const int error = errno;
  if (got > 0) {
    sleep_until(s.link->reserve(start + s.latency_ns, static_cast<std::size_t>(got)));
    s.bytes += static_cast<std::uint64_t>(got);
  } else {
    sleep_until(start + s.latency_ns);
  }
  ++s.read_requests;
  --s.in_flight;
  return got < 0 ? -error : static_cast<int>(got);
}

int fs_release(const char*, fuse_file_info* fi) {
  ++share().other_requests;
  close(static_cast<int>(fi->fh));
  return 0;
}

int fs_statfs(const char*, struct statvfs* st) {
  ++share().other_requests;
  return fstatvfs(share().root_fd, st) == 0 ? 0 : -errno;
}

void* fs_init(fuse_conn_info* connection, fuse_config* config) {
  // The kernel sends readahead as background requests and keeps at most
  // max_background of them in flight (FUSE's default is 12); a network
  // file system client keeps many more, so allow as many as threads serve.
  connection->max_background = share().options.max_background;
  connection->congestion_threshold = share().options.max_background * 3 / 4;
  // The kernel may keep attributes briefly, as network file systems do; the
  // file contents stay cached only for the mount's life (no keep_cache).
  config->attr_timeout = 1.0;
  config->entry_timeout = 1.0;
  return nullptr;
}

void fs_destroy(void*) {
  const Share& s = share();
  char text[256];
  const int length =
      std::snprintf(text, sizeof text,
                    "read_requests %llu\nbytes %llu\nother_requests %llu\nmax_in_flight %llu\n",
                    static_cast<unsigned long long>(s.read_requests.load()),
                    static_cast<unsigned long long>(s.bytes.load()),
                    static_cast<unsigned long long>(s.other_requests.load()),
                    static_cast<unsigned long long>(s.max_in_flight.load()));
  std::fputs(text, stderr);
  if (s.options.stats == nullptr || length <= 0) return;
  const std::string target = s.options.stats;
  const std::string temporary = target + ".part";
  std::FILE* out = std::fopen(temporary.c_str(), "w");
  if (out == nullptr) {
    std::perror(temporary.c_str());
    return;
  }
  const bool written = std::fwrite(text, 1, static_cast<std::size_t>(length), out) ==
                       static_cast<std::size_t>(length);
  if (std::fclose(out) != 0 || !written || std::rename(temporary.c_str(), target.c_str()) != 0) {
    std::perror(target.c_str());
    std::remove(temporary.c_str());
  }
}

const fuse_opt kOptions[] = {
    {"--latency-ms=%lf", offsetof(Options, latency_ms), 0},
    {"--bandwidth-mbs=%lf", offsetof(Options, bandwidth_mbs), 0},
    {"--burst-kib=%lf", offsetof(Options, burst_kib), 0},
    {"--stats=%s", offsetof(Options, stats), 0},
    {"--max-background=%u", offsetof(Options, max_background), 0},
    FUSE_OPT_END,
};

// The first non-option argument is the folder; the rest go to FUSE.
int take_root(void* data, const char* arg, int key, fuse_args*) {
  auto* options = static_cast<Options*>(data);
  if (key == FUSE_OPT_KEY_NONOPT && options->root == nullptr) {
    options->root = realpath(arg, nullptr);
    if (options->root == nullptr) {
      std::perror(arg);
      return -1;
    }
    return 0;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  fuse_args args = FUSE_ARGS_INIT(argc, argv);
  Share& s = share();
  if (fuse_opt_parse(&args, &s.options, kOptions, take_root) != 0) return 2;
  // Enough threads that concurrent requests wait their round trips together
  // (FUSE's default is 10); a later -o max_threads= overrides it.
  fuse_opt_insert_arg(&args, 1, "-omax_threads=64");
  if (s.options.root == nullptr || s.options.latency_ms < 0 || s.options.bandwidth_mbs <= 0 ||
      s.options.burst_kib < 0 || s.options.max_background == 0) {
    std::fprintf(stderr,
                 "usage: share_fs <folder> <mountpoint> [--latency-ms=0.5] "
                 "[--bandwidth-mbs=110] [--burst-kib=128] [--max-background=64] [--stats=FILE] "
                 "[FUSE options]\n");
    return 2;
  }
  // FUSE changes to / when it starts serving; keep the stats file where the
  // caller meant it.
  if (s.options.stats != nullptr && s.options.stats[0] != '/') {
    char* folder = getcwd(nullptr, 0);
    if (folder != nullptr) {
      const std::string absolute = std::string(folder) + "/" + s.options.stats;
      std::free(folder);
      std::free(s.options.stats);
      s.options.stats = strdup(absolute.c_str());
    }
  }
  s.root_fd = open(s.options.root, O_RDONLY | O_DIRECTORY);
  if (s.root_fd < 0) {
    std::perror(s.options.root);
    return 2;
  }
  s.latency_ns = static_cast<std::int64_t>(s.options.latency_ms * 1e6);
  Link link(s.options.bandwidth_mbs * 1e6 / 1e9, s.options.burst_kib * 1024.0);
  s.link = &link;
  // Read-only, and readable by the user who mounted it only.
  fuse_opt_add_arg(&args, "-oro,default_permissions,fsname=share_fs,subtype=share_fs");

  fuse_operations operations{};
  operations.getattr = fs_getattr;
  operations.readdir = fs_readdir;
  operations.open = fs_open;
  operations.read = fs_read;
  operations.release = fs_release;
  operations.statfs = fs_statfs;
  operations.init = fs_init;
  operations.destroy = fs_destroy;
  const int rc = fuse_main(args.argc, args.argv, &operations, nullptr);
  fuse_opt_free_args(&args);
  close(s.root_fd);
  std::free(s.options.root);
  std::free(s.options.stats);
  return rc;
}
