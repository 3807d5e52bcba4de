// A source over another, its base, that serves some reads its own way and
// passes the rest of what a source answers to the base: its size, whether it
// lives on a share, and the advice given about its use.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "capsift/byte_source.hpp"

namespace capsift::io {

class WrappedSource : public ByteSource {
 public:
  explicit WrappedSource(std::shared_ptr<const ByteSource> base) : base_(std::move(base)) {}

  Result<std::uint64_t> size() const override { return base_->size(); }
  bool remote() const override { return base_->remote(); }
  void advise(Advice advice, std::uint64_t offset, std::uint64_t length) const override {
    base_->advise(advice, offset, length);
  }

 protected:
  const std::shared_ptr<const ByteSource>& base() const { return base_; }

 private:
  std::shared_ptr<const ByteSource> base_;
};

}  // namespace capsift::io
