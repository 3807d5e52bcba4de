/*
 * Collects the NUMBER_OF_FRAMES counts that a Tags element gives for a chosen set of TrackUIDs.
 * parse_tags_frame_counts seeks to the element and, when it is Tags, hands each Tag to parse_tag.
 * parse_tag gathers the Tag's target UIDs and its count into a TagState, then copies the count to
 * the UIDs it is asked about. parse_simple_tag turns a TagString into a count through
 * parse_frame_count, which trims Unicode white space with leading_space and trailing_space.
 */
#include "mkv/tags.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ebml/element.hpp"
#include "ebml/ids.hpp"

namespace capsift::mkv {

namespace ids = ebml::id;
using ebml::ElementHeader;
using ebml::Visit;

namespace {

constexpr std::string_view kFrameCountTag = "NUMBER_OF_FRAMES";

// Length of the UTF-8 white-space character (Unicode White_Space) that
// starts `s`, or 0.
std::size_t leading_space(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  // Checks run from one-byte forms to three-byte forms, and each size test comes before the
  // indexes it guards, so b() never reads past the end of `s`.
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (s.size() >= 2 && c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  // Every remaining form is three bytes long, so a shorter input cannot start with one.
  if (s.size() < 3) return 0;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && b(1) == 0x80) {
    const unsigned char d = b(2);
    // U+2000..U+200A, U+2028, U+2029, U+202F
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
  }
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

// Length of the white-space character that ends `s`, or 0.
std::size_t trailing_space(std::string_view s) {
  // Each length is accepted only when leading_space reads that whole suffix as exactly one
  // character. A trailing two-byte space fails at length 1, because its last byte alone is not a
  // space, and then matches at length 2.
  for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    if (leading_space(s.substr(s.size() - len)) == len) return len;
  }
  return 0;
}

// Whole characters are stripped from each end until none is white space. An all-space string
// becomes empty, which parse_frame_count then rejects.
std::string_view trim(std::string_view s) {
  while (std::size_t n = leading_space(s)) s.remove_prefix(n);
  while (std::size_t n = trailing_space(s)) s.remove_suffix(n);
  return s;
}

// One Tag's findings: the TagTrackUIDs of all its Targets, in order, and the last NUMBER_OF_FRAMES
// among its SimpleTags that parsed as a count.
struct TagState {
  std::vector<std::uint64_t> targets;
  std::optional<std::uint64_t> count;
};

// Several Targets in one Tag all append to the same list.
Result<void> parse_targets(io::SeekBufReader& reader, std::uint64_t size, TagState& tag) {
  return ebml::walk_children(reader, size, [&](const ElementHeader& child) -> Result<Visit> {
    if (child.id != ids::kTagTrackUid) return Visit::Skip;
    auto uid = ebml::read_unsigned(reader, child.id, child.size);
    if (!uid) return fail(std::move(uid.error()));
    tag.targets.push_back(*uid);
    return Visit::Consumed;
  });
}

Result<void> parse_simple_tag(io::SeekBufReader& reader, std::uint64_t size, TagState& tag) {
  std::optional<std::string> name;
  std::optional<std::string> value;
  auto walked = ebml::read_child_values<std::string>(
      reader, size, {{ids::kTagName, &name}, {ids::kTagString, &value}}, &ebml::read_string);
  if (!walked) return walked;
  // Another name, a missing TagString, or text that is not a count leaves tag.count as it was, so
  // an earlier valid count in the same Tag still stands.
  if (name == kFrameCountTag && value) {
    if (auto count = parse_frame_count(*value)) tag.count = *count;
  }
  return {};
}

Result<void> parse_tag(io::SeekBufReader& reader, std::uint64_t size,
                       std::span<const std::uint64_t> track_uids, FrameCounts& counts) {
  TagState tag;
  auto walked = ebml::walk_children(reader, size, [&](const ElementHeader& child) -> Result<Visit> {
    Result<void> r;
    if (child.id == ids::kTargets) {
      r = parse_targets(reader, child.size, tag);
    } else if (child.id == ids::kSimpleTag) {
      r = parse_simple_tag(reader, child.size, tag);
    } else {
      return Visit::Skip;
    }
    if (!r) return fail(std::move(r.error()));
    return Visit::Consumed;
  });
  if (!walked) return walked;
  // The count is applied only after the whole Tag is walked, because Targets may come after the
  // SimpleTag. A Tag without a count changes nothing.
  if (!tag.count) return {};
  for (std::uint64_t uid : tag.targets) {
    // Only UIDs in track_uids are kept. A later Tag naming the same UID overwrites the count of an
    // earlier one.
    if (std::ranges::find(track_uids, uid) != track_uids.end()) counts[uid] = *tag.count;
  }
  return {};
}

}  // namespace

// Trimming happens before the sign is taken off, so "  +42 " gives 42, while "+ 42", "-1" and "+"
// alone give nothing.
std::optional<std::uint64_t> parse_frame_count(std::string_view text) {
  text = trim(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // This guarantees that value * 10 + digit fits in 64 bits. The string 18446744073709551615
    // passes, but ...616 fails at its last digit because 1844674407370955161 exceeds (UINT64_MAX -
    // 6) / 10.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// A failed seek, a failed header read, or an error inside any Tag fails the whole call, and counts
// already found are dropped.
Result<FrameCounts> parse_tags_frame_counts(io::SeekBufReader& reader, std::uint64_t offset,
                                            std::span<const std::uint64_t> track_uids) {
  if (auto r = reader.seek_to(offset); !r) return fail(std::move(r.error()));
  auto header = ebml::read_element_header(reader);
  if (!header) return fail(std::move(header.error()));
  FrameCounts counts;
  if (header->id != ids::kTags) return counts;
  auto walked =
      ebml::walk_children(reader, header->size, [&](const ElementHeader& child) -> Result<Visit> {
        if (child.id != ids::kTag) return Visit::Skip;
        if (auto r = parse_tag(reader, child.size, track_uids, counts); !r) {
          return fail(std::move(r.error()));
        }
        return Visit::Consumed;
      });
  if (!walked) return fail(std::move(walked.error()));
  return counts;
}

}  // namespace capsift::mkv
