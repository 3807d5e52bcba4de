#include <algorithm>
#include <optional>
#include <utility>

#include "capsift/display_set.hpp"
#include "capsift/payload.hpp"
#include "sup/stream.hpp"

namespace capsift::sup {
namespace {

// Large enough that counting a file of small segments makes few system
// calls; payloads other than the PCS are sought over, not read.
constexpr std::size_t kCountBuffer = 256 * 1024;
// A PCS payload holds the composition state at byte 7 and the
// composition-object count at byte 10.
constexpr std::size_t kPcsStateOffset = 7;
constexpr std::size_t kPcsObjectCountOffset = 10;

}  // namespace

Result<SupCounts> count_display_sets(std::shared_ptr<const ByteSource> source,
                                     SupCompositions* compositions) {
  auto reader = std::optional(io::SeekBufReader::with_capacity(kCountBuffer, std::move(source)));
  const auto file_size = reader->source().size();
  SupCounts counts;
  // Whether a PCS with a readable state opened a display set that no END
  // has closed yet: the reader hands such a set on when the file ends after
  // a whole segment, so it is counted then. A file cut inside a segment
  // ends the count there, as it ends the reading, so the counts describe
  // the display sets a reader yields before its error.
  bool open = false;
  for (;;) {
    std::uint8_t bytes[kPgsHeaderSize];
    auto got = reader->try_read_exact(bytes);
    if (!got) {
      const IoError* cause = got.error().cause();
      if (cause && cause->kind() == IoError::Kind::UnexpectedEof) return counts;
      return fail(std::move(got.error()));
    }
    if (!*got) {
      if (open) ++counts.total;
      return counts;
    }
    const auto header = pgs::decode_header(bytes);
    if (!header) return fail(std::move(header.error()));
    const std::size_t size = header->size;
    switch (header->type_code) {
      case 0x16: {
        if (size <= kPcsObjectCountOffset) {
          return fail(
              PgsError::invalid_pgs("PCS payload too small: " + std::to_string(size) + " bytes"));
        }
        if (file_size && size > *file_size - std::min(*file_size, reader->position())) {
          return counts;
        }
        auto payload = reader->read_bytes(size);
        if (!payload) return fail(std::move(payload.error()));
        ++((*payload)[kPcsObjectCountOffset] == 0 ? counts.clear : counts.content);
        if (compositions) {
          if (const auto pcs = PcsData::parse(*payload);
              pcs && std::ranges::any_of(pcs->objects, &CompositionObject::forced)) {
            ++compositions->forced;
          }
          if (!compositions->first_pts) compositions->first_pts = header->pts;
          compositions->last_pts = header->pts;
        }
        open = composition_state_from_byte((*payload)[kPcsStateOffset]).has_value();
        continue;
      }
      case 0x80:
        ++counts.total;
        open = false;
        break;
      case 0x14:
      case 0x15:
      case 0x17:
        break;
      default:
        return fail(pgs::unknown_segment_type(header->type_code));
    }
    if (file_size && size > *file_size - std::min(*file_size, reader->position())) return counts;
    if (auto skipped = reader->skip(size); !skipped) return fail(std::move(skipped.error()));
  }
}

Result<SupCounts> count_display_sets(const std::filesystem::path& path,
                                     SupCompositions* compositions) {
  auto source = file_source(path);
  if (!source) return fail(std::move(source.error()));
  return count_display_sets(std::move(*source), compositions);
}

}  // namespace capsift::sup

namespace capsift {

Result<SupCounts> count_sup_display_sets(const std::filesystem::path& path) {
  return sup::count_display_sets(path);
}

}  // namespace capsift
