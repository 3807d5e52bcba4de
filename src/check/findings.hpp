// Appending findings: one place for the fields every rule fills the same
// way.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "capsift/check.hpp"

namespace capsift::check {

// A byte as messages show codes: "0x2A".
inline std::string hex_byte(std::uint8_t code) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", code);
  return text;
}

// The findings of one display set (or of bytes outside any): the rules
// name only the kind and the message.
class FindingSink {
 public:
  FindingSink(std::vector<Finding>& out, std::optional<std::uint64_t> index,
              std::optional<std::uint64_t> pts)
      : out_(out), index_(index), pts_(pts) {}

  void add(FindingKind kind, std::string message) {
    out_.push_back(Finding{kind, index_, pts_, std::move(message)});
  }

 private:
  std::vector<Finding>& out_;
  std::optional<std::uint64_t> index_;
  std::optional<std::uint64_t> pts_;
};

}  // namespace capsift::check
