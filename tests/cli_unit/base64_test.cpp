/*
 * Checks the base64 helpers. base64_encode_append adds the padded coding of some bytes to a
 * string, and base64_encoded_size predicts its length. base64_decode gives back the bytes or an
 * error message. Decoding skips '=' wherever it stands, but it refuses any other character outside
 * the 64-letter alphabet and names the first one.
 */
#include "ndjson/base64.hpp"

#include <gtest/gtest.h>

#include <random>

namespace capsift::cli {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

std::string encode(const Bytes& b) {
  std::string s;
  base64_encode_append(s, b);
  return s;
}

TEST(Base64, KnownVectorsBothWays) {
  // RFC 4648 section 10: every padding case.
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, coded] : vectors) {
    EXPECT_EQ(encode(bytes_of(plain)), coded);
    const auto back = base64_decode(coded);
    ASSERT_TRUE(back.has_value()) << coded << ": " << back.error();
    EXPECT_EQ(*back, bytes_of(plain)) << coded;
  }
}

TEST(Base64, RoundTripsEveryLengthAndByte) {
  // A fixed seed gives the same bytes on every run, and lengths 0 to 199 reach every remainder
  // modulo 3, so every padding case is covered.
  std::mt19937 rng(7);
  for (std::size_t n = 0; n < 200; ++n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    const std::string coded = encode(b);
    EXPECT_EQ(coded.size(), base64_encoded_size(n));
    const auto back = base64_decode(coded);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, b) << n;
  }
  Bytes all(3 * 256 * 4);
  // The cast keeps i * 7 + i / 256 modulo 256. Because 7 is odd, each block of 256 holds every
  // byte value, and 3072 bytes make whole 3-byte groups with no padding.
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  const auto back = base64_decode(encode(all));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, all);
}

TEST(Base64, AppendKeepsWhatIsThere) {
  std::string s = "x";
  base64_encode_append(s, Bytes{1, 1});
  base64_encode_append(s, Bytes{});
  base64_encode_append(s, Bytes{0xFB, 0xFF, 0xBF});
  // {1, 1} codes to "AQE=" and the empty vector adds nothing. FB FF BF split into the 6-bit groups
  // 62, 63, 62, 63, which is "+/+/". The pad from the first call stays in the middle.
  EXPECT_EQ(s, "xAQE=+/+/");
}

TEST(Base64, DecodeIsLenientAboutPadding) {
  struct Case {
    std::string text;
    Bytes bytes;
  };
  const Case cases[] = {
      {"", {}},
      {"=", {}},
      {"====", {}},
      {"AQE=", {1, 1}},
      {"AQE", {1, 1}},
      {"A=Q=E", {1, 1}},
      {"QQ", {0x41}},
      {"QQ==", {0x41}},
      // A lone last character gives one byte, the missing one counting as 0.
      {"Q", {0x40}},
      {"Zm9vYmFyQ", {'f', 'o', 'o', 'b', 'a', 'r', 0x40}},
      // Groups are counted with the pads taken out, wherever they stand.
      {"Zm=9vZg==", {'f', 'o', 'o', 'f'}},
      {"Zm9v=Zm9vYmFy", {'f', 'o', 'o', 'f', 'o', 'o', 'b', 'a', 'r'}},
      {"=Z=m=9=v=", {'f', 'o', 'o'}},
  };
  // Some cases worked through: "Q" is 16, that is 010000 plus two zero bits, giving 0x40. "QQ"
  // gives 01000001, which is 0x41. "A=Q=E" loses its pads and reads as "AQE".
  for (const auto& c : cases) {
    const auto r = base64_decode(c.text);
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
    EXPECT_EQ(*r, c.bytes) << c.text;
  }
}

TEST(Base64, DecodeRejectsTheFirstCharacterOutsideTheAlphabet) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"AQ E=", "invalid base64 character: ' '"},
      {"AQE=\n", "invalid base64 character: '\n'"},
      {"\tAQE", "invalid base64 character: '\t'"},
      {"Zm9vYmFyZm9vYm.y", "invalid base64 character: '.'"},
      {"Zm9v-_", "invalid base64 character: '-'"},
      {"Zm*v#", "invalid base64 character: '*'"},
      {"Zm=9vZ=\"", "invalid base64 character: '\"'"},
      {std::string("AA\0A", 4), std::string("invalid base64 character: '\0'", 29)},
      // A byte above 127 is named as the Latin-1 character, in UTF-8.
      {"AAAA\xC3\xA9", "invalid base64 character: '\xC3\x83'"},
  };
  // The NUL case spells out its lengths, 4 and 29, so the NUL byte is kept inside both strings.
  for (const auto& c : cases) {
    const auto r = base64_decode(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.message);
  }
}

}  // namespace
}  // namespace capsift::cli
