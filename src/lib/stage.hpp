// A stage of the Extractor's reading: a link of its chain (lib/chain.hpp),
// pulling display sets from the link before it.
#pragma once

#include <optional>

#include "capsift/error.hpp"
#include "capsift/types.hpp"

namespace capsift::lib {

// One link of the chain.
class Stage {
 public:
  virtual ~Stage() = default;
  // The next display set of a selected track, an error, or nothing at the
  // end; after an error or the end every call yields nothing.
  virtual std::optional<Result<TrackDisplaySet>> next() = 0;
};

}  // namespace capsift::lib
