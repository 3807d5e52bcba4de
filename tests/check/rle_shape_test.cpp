/*
 * Table tests for rle_shape_fault. It walks PGS run-length data for a given width and height and
 * returns the first fault as a message. It returns nothing when every line has exactly `width`
 * pixels, there are exactly `height` lines and no bytes follow the last. The cases cover each code
 * form once, then wrong line lengths, too few lines, trailing bytes and data cut off in the middle
 * of a code.
 */
#include "check/rle_shape.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace capsift::check {
namespace {

struct ShapeCase {
  const char* name;
  std::vector<std::uint8_t> coded;
  std::uint16_t width;
  std::uint16_t height;
  // Empty for well-formed data; otherwise the message describing the first fault found.
  std::optional<std::string> fault;
};

// Every code form once, in lines of 4 pixels; then each way the shape can
// be wrong.
const ShapeCase kCases[] = {
    {"every_code_form",
     {0x05, 0x00, 0x03, 0x00, 0x00,              // 1 literal, 3 of colour 0
      0x00, 0x82, 0x07, 0x00, 0x02, 0x00, 0x00,  // 2 of colour 7, 2 of colour 0
      0x00, 0x40, 0x04, 0x00, 0x00,              // 4 of colour 0, 14-bit length
      0x00, 0xC0, 0x04, 0x09, 0x00, 0x00},       // 4 of colour 9, 14-bit length
     4,
     4,
     std::nullopt},
    {"short_line", {0x00, 0x03, 0x00, 0x00}, 4, 1, "line 0 has 3 pixels, not 4"},
    {"long_line", {0x00, 0x03, 0x01, 0x01, 0x00, 0x00}, 4, 1, "line 0 has 5 pixels, not 4"},
    {"too_few_lines", {0x00, 0x04, 0x00, 0x00}, 4, 2, "run-length data holds 1 whole lines, not 2"},
    {"last_line_without_end",
     {0x00, 0x04, 0x00, 0x00, 0x00, 0x04},
     4,
     2,
     "run-length data holds 1 whole lines, not 2"},
    {"bytes_after_last_line",
     {0x00, 0x04, 0x00, 0x00, 0x01},
     4,
     1,
     "1 bytes of run-length data after the last of 1 lines"},
    {"cut_inside_escape", {0x00}, 4, 1, "run-length data ends inside a code"},
    {"cut_before_colour", {0x00, 0x84}, 4, 1, "run-length data ends inside a code"},
    {"cut_before_long_length", {0x00, 0x44}, 4, 1, "run-length data ends inside a code"},
};

class RleShape : public testing::TestWithParam<ShapeCase> {};

// For example, long_line decodes 00 03 as three pixels of colour 0 and then the literal pixels 01
// and 01, five in all before 00 00. In the cut cases, 0x84 announces a colour byte and 0x44 a
// second length byte, and neither byte is there.
TEST_P(RleShape, ReportsTheFirstFault) {
  const ShapeCase& c = GetParam();
  EXPECT_EQ(rle_shape_fault(c.coded, c.width, c.height), c.fault);
}

INSTANTIATE_TEST_SUITE_P(Cases, RleShape, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace capsift::check
