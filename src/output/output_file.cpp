#include "capsift/output_file.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "io/fd.hpp"
#include "output/temp_cleanup.hpp"

namespace capsift {

struct OutputFile::State {
  io::Fd file;
  std::filesystem::path temp;    // empty when written in place
  std::filesystem::path target;  // the resolved target; empty for pending
  output::TempRegistration registration;
  std::uint64_t size = 0;
};

struct CommitGroup::Undo {
  std::filesystem::path target;
  std::filesystem::path kept;  // empty when nothing was replaced
  output::TempRegistration registration;
};

namespace {

using output::TempRegistration;

// As many links as the kernel follows in one path lookup.
constexpr int kMaxLinkHops = 40;
// Distinct names tried for a temporary file before giving up (a name can be
// taken by a file another run with the same process id left behind).
constexpr int kTempNameAttempts = 100;
// The number in the next temporary file's name. Every temporary file of the
// process gets one of its own, so a run that keeps thousands at once (an
// export's images) finds a free name at the first try, whatever it holds.
std::atomic<std::uint64_t> g_temp_serial{0};
// See set_flush_to_disk.
std::atomic<bool> g_flush_to_disk{true};
constexpr std::size_t kCopyChunk = 1 << 20;

// `path` with every symbolic link in its last component followed; a
// dangling link gives the path it points at, which is then created. Other
// failures leave the path as it is, for the open that follows to report.
Result<std::filesystem::path> follow_links(std::filesystem::path path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::error_code ec;
    const std::filesystem::path next = std::filesystem::read_symlink(path, ec);
    if (ec) return fail(IoError::from_errno(ec.value()));
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return fail(IoError::from_errno(ELOOP));
}

// Whether `path` exists as something a rename must not replace.
bool written_in_place(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

Result<io::Fd> open_in_place(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof address.sun_path) {
      return fail(IoError::from_errno(ENAMETOOLONG));
    }
    std::memcpy(address.sun_path, path.c_str(), path.native().size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(IoError::from_errno(errno));
    io::Fd file(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      return fail(IoError::from_errno(errno));
    }
    return file;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return fail(IoError::from_errno(errno));
  return io::Fd(fd);
}

Result<io::Fd> duplicate_stdout() {
  const int fd = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return fail(IoError::from_errno(errno));
  return io::Fd(fd);
}

// Copies the file at `from` to the descriptor `to`.
Result<void> copy_into(const std::filesystem::path& from, int to) {
  const io::Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return fail(IoError::from_errno(errno));
  const auto buffer = std::make_unique_for_overwrite<char[]>(kCopyChunk);
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer.get(), kCopyChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(IoError::from_errno(errno));
    if (n == 0) return {};
    if (auto r = write_all(to, {buffer.get(), static_cast<std::size_t>(n)}); !r) return r;
  }
}

std::uint64_t size_of(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::uint64_t size_of(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)
             ? static_cast<std::uint64_t>(st.st_size)
             : 0;
}

// A replacement keeps the permission bits of the regular file it replaces
// (a temporary file is made 0666 less the umask), and reaches the disk
// before it takes the target's name: its bytes, then, after the rename, the
// folder's entry. `fd` is the temporary file's open descriptor, or -1 when
// its writer has closed it.
Result<void> settle(int fd, const std::filesystem::path& temp,
                    const std::filesystem::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    const mode_t mode = st.st_mode & 0777;
    if ((fd >= 0 ? ::fchmod(fd, mode) : ::chmod(temp.c_str(), mode)) != 0) {
      return fail(IoError::from_errno(errno));
    }
  }
  if (!g_flush_to_disk.load(std::memory_order_relaxed)) return {};
  // A writer that took the descriptor has closed it: the file is opened
  // again to flush it.
  io::Fd reopened;
  if (fd < 0) {
    reopened = io::Fd(::open(temp.c_str(), O_RDONLY | O_CLOEXEC));
    if (reopened.get() < 0) return fail(IoError::from_errno(errno));
    fd = reopened.get();
  }
  if (::fsync(fd) != 0) return fail(IoError::from_errno(errno));
  return {};
}

// Flushes the folder that holds `path` (after a rename into it).
Result<void> sync_folder(const std::filesystem::path& path) {
  if (!g_flush_to_disk.load(std::memory_order_relaxed)) return {};
  const std::filesystem::path parent = path.parent_path();
  const io::Fd dir(
      ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return fail(IoError::from_errno(errno));
  if (::fsync(dir.get()) != 0) return fail(IoError::from_errno(errno));
  return {};
}

}  // namespace

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(IoError::from_errno(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void set_flush_to_disk(bool on) {
  g_flush_to_disk.store(on, std::memory_order_relaxed);
}

PgsError path_error(const std::filesystem::path& path, int code) {
  return IoError::invalid_data(path.string() + ": " + IoError::from_errno(code).to_string());
}

namespace {

// A temporary file's name in `directory`, new to this process.
std::filesystem::path temp_name(const std::filesystem::path& directory, std::string_view tag) {
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on the
  // inlined operator+ chain here.
  std::string name = ".capsift-";
  name.append(std::to_string(::getpid())).append("-").append(tag).append("-");
  name.append(std::to_string(g_temp_serial.fetch_add(1))).append(".tmp");
  return directory.empty() ? std::filesystem::path(name) : directory / name;
}

}  // namespace

OutputFile::OutputFile(std::unique_ptr<State> state) : state_(std::move(state)) {}

Result<OutputFile> OutputFile::pending(const std::filesystem::path& directory,
                                       std::string_view tag) {
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    OutputFile out(std::make_unique<State>());
    State& s = *out.state_;
    s.temp = temp_name(directory, tag);
    // Registered before it exists, so that no moment leaves it unregistered.
    s.registration = TempRegistration(s.temp.c_str());
    const int fd = ::open(s.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int error = errno;
      s.temp.clear();
      if (error == EEXIST) continue;
      return fail(path_error(directory.empty() ? "." : directory, error));
    }
    s.file = io::Fd(fd);
    return out;
  }
  return fail(IoError::from_errno(EEXIST));
}

Result<OutputFile> OutputFile::open(const std::string& path, std::string_view tag) {
  if (path == kStdoutPath) {
    auto file = duplicate_stdout();
    if (!file) return fail(std::move(file.error()));
    OutputFile out(std::make_unique<State>());
    out.state_->file = std::move(*file);
    return out;
  }
  auto target = follow_links(path);
  if (!target) return fail(std::move(target.error()));
  if (written_in_place(*target)) {
    auto file = open_in_place(*target);
    if (!file) return fail(std::move(file.error()));
    OutputFile out(std::make_unique<State>());
    out.state_->file = std::move(*file);
    out.state_->target = std::move(*target);
    return out;
  }
  auto out = pending(target->parent_path(), tag);
  if (!out) return fail(std::move(out.error()));
  out->state_->target = std::move(*target);
  return out;
}

OutputFile::OutputFile(OutputFile&& other) noexcept = default;

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    discard();
    state_ = std::move(other.state_);
  }
  return *this;
}

OutputFile::~OutputFile() {
  discard();
}

int OutputFile::fd() const {
  return state_ ? state_->file.get() : -1;
}

int OutputFile::take_fd() {
  return state_ ? state_->file.release() : -1;
}

bool OutputFile::in_place() const {
  return !state_ || state_->temp.empty();
}

std::uint64_t OutputFile::size() const {
  return state_ ? state_->size : 0;
}

void OutputFile::discard() {
  if (!state_) return;
  State& s = *state_;
  s.file = io::Fd();
  if (!s.temp.empty()) ::unlink(s.temp.c_str());
  s.temp.clear();
  s.registration = TempRegistration();
}

Result<void> OutputFile::commit() {
  State& s = *state_;
  if (in_place()) {
    s.size = s.target.empty() ? size_of(1) : size_of(s.target);
    s.file = io::Fd();
    return {};
  }
  if (auto r = settle(s.file.get(), s.temp, s.target); !r) return r;
  s.file = io::Fd();
  if (std::rename(s.temp.c_str(), s.target.c_str()) != 0) return fail(IoError::from_errno(errno));
  s.temp.clear();
  s.registration = TempRegistration();
  s.size = size_of(s.target);
  return sync_folder(s.target);
}

Result<void> OutputFile::commit_to(const std::string& path) {
  State& s = *state_;
  auto target = follow_links(path);
  if (!target) return fail(std::move(target.error()));
  if (path != kStdoutPath && !written_in_place(*target)) {
    if (auto r = settle(s.file.get(), s.temp, *target); !r) return r;
    s.file = io::Fd();
    if (std::rename(s.temp.c_str(), target->c_str()) == 0) {
      s.temp.clear();
      s.registration = TempRegistration();
      s.size = size_of(*target);
      return sync_folder(*target);
    }
    if (errno != EXDEV) return fail(IoError::from_errno(errno));
  }
  // Standard output, a target written in place, or a link into another
  // file system: the bytes are copied to where open() writes them.
  s.file = io::Fd();
  auto out = open(path, "copy");
  if (!out) return fail(std::move(out.error()));
  if (auto r = copy_into(s.temp, out->fd()); !r) return r;
  if (auto r = out->commit(); !r) return r;
  s.size = out->size();
  discard();
  return {};
}

namespace {

// A group's flag, which the signal handler may read at any time: kept for
// the life of the process.
std::atomic<bool>* lasting_flag() {
  static std::mutex mutex;
  static auto* flags = new std::vector<std::unique_ptr<std::atomic<bool>>>;
  const std::lock_guard lock(mutex);
  return flags->emplace_back(std::make_unique<std::atomic<bool>>(false)).get();
}

}  // namespace

CommitGroup::CommitGroup() : complete_(lasting_flag()) {}

CommitGroup::~CommitGroup() {
  if (complete_->load()) return;
  // Newest first, as the signal handler does.
  for (auto undo = undo_.rbegin(); undo != undo_.rend(); ++undo) {
    if (undo->kept.empty()) {
      ::unlink(undo->target.c_str());
    } else {
      ::rename(undo->kept.c_str(), undo->target.c_str());
    }
  }
}

Result<void> CommitGroup::commit(OutputFile& file) {
  if (file.in_place()) return file.commit();
  const std::filesystem::path& target = file.state_->target;
  struct stat st {};
  Undo undo{target, {}, {}};
  if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // The old file stays reachable under a second name until the group is
    // complete: a hard link, or where the file system has none, the file
    // itself moved aside. A name left by another run is passed over.
    for (int attempt = 0;; ++attempt) {
      undo.kept = temp_name(target.parent_path(), "kept");
      // Registered before the name exists, so that no moment leaves it
      // unregistered.
      undo.registration = TempRegistration(target.c_str(), undo.kept.c_str(), complete_);
      if (::link(target.c_str(), undo.kept.c_str()) == 0) break;
      int error = errno;
      if (error != EEXIST) {
        if (::rename(target.c_str(), undo.kept.c_str()) == 0) break;
        error = errno;
      }
      undo.registration = TempRegistration();
      if (error != EEXIST || attempt + 1 == kTempNameAttempts) {
        return fail(path_error(target, error));
      }
    }
  } else {
    undo.registration = TempRegistration(target.c_str(), nullptr, complete_);
  }
  undo_.push_back(std::move(undo));
  return file.commit();
}

void CommitGroup::complete() {
  // From this store on, the group is complete for the signal handler too.
  complete_->store(true);
  for (Undo& undo : undo_) {
    if (!undo.kept.empty()) ::unlink(undo.kept.c_str());
    undo.registration = TempRegistration();
  }
  undo_.clear();
}

}  // namespace capsift
