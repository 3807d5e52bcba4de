/*
 * Keeps the append-only list of paths that the signal handler cleans up. TempRegistration
 * publishes an Entry when constructed and withdraws it by clearing its active flag. Entries and
 * their path copies are never freed, so the handler may walk the list at any moment.
 * install_temp_cleanup puts remove_and_die on the three signals.
 */
#include "output/temp_cleanup.hpp"

#include "capsift/output_file.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

namespace capsift::output {

// Once an entry is published, only active and the group's complete flag change.
struct Entry {
  char* path;
  std::atomic<bool> active{true};
  Entry* next;
  // For a target replaced as part of a group (temp_cleanup.hpp).
  char* kept = nullptr;
  const std::atomic<bool>* complete = nullptr;
};

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Newest entry first; appended only under g_append and read by the handler with no lock.
std::atomic<Entry*> g_head{nullptr};
std::mutex g_append;

void remove_and_die(int sig) {
  for (Entry* e = g_head.load(std::memory_order_acquire); e != nullptr; e = e->next) {
    if (!e->active.load(std::memory_order_acquire)) continue;
    // Without a group, a temporary file is removed, and a complete group drops its kept copy. An
    // unfinished group renames the kept copy back, or removes the target when there is no kept
    // copy.
    if (e->complete == nullptr) {
      ::unlink(e->path);
    } else if (e->complete->load(std::memory_order_acquire)) {
      if (e->kept != nullptr) ::unlink(e->kept);
    } else if (e->kept != nullptr) {
      ::rename(e->kept, e->path);
    } else {
      ::unlink(e->path);
    }
  }
  // Restores the default action and unblocks the signal, which is blocked while its handler runs,
  // so raising it again ends the process by that signal.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);  // not reached: the default action ends the process
}

}  // namespace

}  // namespace capsift::output

namespace capsift {

void install_temp_cleanup() {
  using namespace output;
  struct sigaction action {};
  action.sa_handler = remove_and_die;
  sigemptyset(&action.sa_mask);
  // While one signal is handled, the others wait.
  for (const int sig : kSignals) sigaddset(&action.sa_mask, sig);
  for (const int sig : kSignals) {
    struct sigaction old {};
    // A signal ignored at start, as under nohup, stays ignored.
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
}

}  // namespace capsift

namespace capsift::output {

namespace {

char* lasting_copy(const char* text) {
  const std::size_t size = std::strlen(text) + 1;
  char* copy = new char[size];
  std::memcpy(copy, text, size);
  return copy;
}

Entry* publish(Entry* entry) {
  const std::lock_guard lock(g_append);
  // The release store publishes the node only after its next field is set, so the handler's
  // acquire loads see it whole.
  entry->next = g_head.load(std::memory_order_relaxed);
  g_head.store(entry, std::memory_order_release);
  return entry;
}

}  // namespace

TempRegistration::TempRegistration(const char* path)
    : entry_(publish(new Entry{lasting_copy(path), true, nullptr})) {}

TempRegistration::TempRegistration(const char* target, const char* kept,
                                   const std::atomic<bool>* complete)
    : entry_(publish(new Entry{lasting_copy(target), true, nullptr,
                               kept != nullptr ? lasting_copy(kept) : nullptr, complete})) {}

TempRegistration::TempRegistration(TempRegistration&& other) noexcept
    : entry_(std::exchange(other.entry_, nullptr)) {}

TempRegistration& TempRegistration::operator=(TempRegistration&& other) noexcept {
  if (this != &other) {
    // The old entry stays in the list but the handler skips it.
    if (entry_ != nullptr) entry_->active.store(false, std::memory_order_release);
    entry_ = std::exchange(other.entry_, nullptr);
  }
  return *this;
}

TempRegistration::~TempRegistration() {
  if (entry_ != nullptr) entry_->active.store(false, std::memory_order_release);
}

}  // namespace capsift::output
