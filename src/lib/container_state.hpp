// The seam between the Extractor and the container readers.
//
// The Extractor owns exactly one ContainerState (or none, once finished) and
// delegates every step to it. Each container reader (.sup, Matroska,
// transport stream) provides a state type with
//
//   std::optional<Result<TrackDisplaySet>> next_display_set();
//   void set_time_range(std::optional<double> start_ms, std::optional<double> end_ms);
//   std::uint64_t bytes_read() const;       // its SeekBufReader's counter
//
// and optionally
//
//   std::optional<Result<std::vector<TrackDisplaySets>>> try_collect_parallel();
//   std::optional<Result<void>> try_visit_parallel(const TrackVisitor&);
//
// (nothing = not applicable, the Extractor then iterates). StateAdapter<S>
// wraps such a type, so a reader never depends on this header's interface.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "capsift/error.hpp"
#include "capsift/types.hpp"

namespace capsift::lib {

class ContainerState {
 public:
  virtual ~ContainerState() = default;

  virtual std::optional<Result<TrackDisplaySet>> next_display_set() = 0;
  // Called at most once, before the first step; the state may move its
  // reader towards the start. The Extractor filters by time in any case.
  virtual void set_time_range(std::optional<double> start_ms, std::optional<double> end_ms) = 0;
  virtual std::uint64_t bytes_read() const = 0;
  // Whole-file grouped collection on the state's own terms (Matroska's
  // parallel cue-driven path). Nothing when it does not apply.
  virtual std::optional<Result<std::vector<TrackDisplaySets>>> try_collect_parallel() {
    return std::nullopt;
  }
  // The same reading, handing each display set to `visit` as it completes.
  virtual std::optional<Result<void>> try_visit_parallel(const TrackVisitor&) {
    return std::nullopt;
  }
};

template <class S>
class StateAdapter final : public ContainerState {
 public:
  explicit StateAdapter(S state) : state_(std::move(state)) {}

  std::optional<Result<TrackDisplaySet>> next_display_set() override {
    return state_.next_display_set();
  }
  void set_time_range(std::optional<double> start_ms, std::optional<double> end_ms) override {
    state_.set_time_range(start_ms, end_ms);
  }
  std::uint64_t bytes_read() const override { return state_.bytes_read(); }
  std::optional<Result<std::vector<TrackDisplaySets>>> try_collect_parallel() override {
    if constexpr (requires(S & s) { s.try_collect_parallel(); }) {
      return state_.try_collect_parallel();
    } else {
      return std::nullopt;
    }
  }
  std::optional<Result<void>> try_visit_parallel(const TrackVisitor& visit) override {
    if constexpr (requires(S & s) { s.try_visit_parallel(visit); }) {
      return state_.try_visit_parallel(visit);
    } else {
      return std::nullopt;
    }
  }

  S& state() { return state_; }

 private:
  S state_;
};

template <class S>
std::unique_ptr<ContainerState> make_state(S state) {
  return std::make_unique<StateAdapter<S>>(std::move(state));
}

}  // namespace capsift::lib
