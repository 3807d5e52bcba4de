// The forced-only stage of the Extractor's chain (lib/stage.hpp): each
// track's display sets through its own ForcedFilter (capsift/forced.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "capsift/forced.hpp"
#include "lib/pending.hpp"
#include "lib/stage.hpp"

namespace capsift::lib {

class ForcedStage final : public Stage {
 public:
  explicit ForcedStage(Stage& upstream) : upstream_(upstream) {}

  std::optional<Result<TrackDisplaySet>> next() override;

 private:
  Stage& upstream_;
  std::unordered_map<std::uint32_t, ForcedFilter> filters_;
  Pending ready_;  // let through, to be handed out
  std::vector<DisplaySet> scratch_;
};

}  // namespace capsift::lib
