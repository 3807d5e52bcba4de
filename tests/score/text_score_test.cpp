// Comparing recognised text with the known text: characters are code
// points, the loose form forgives case, punctuation and spacing but not
// accents, and the distance is Levenshtein's.
#include "score/text_score.hpp"

#include <gtest/gtest.h>

#include <string>

namespace capsift::score {
namespace {

TEST(CodePoints, DecodesUtf8AndReplacesEachBadByte) {
  struct Case {
    std::string utf8;
    std::u32string expected;
  };
  const Case cases[] = {
      {"", U""},
      {"Zürich", U"Zürich"},
      {"\xC3\x89"
       "cole",
       U"École"},
      {"\xE2\x80\xA6", U"\u2026"},              // three bytes: …
      {"\xF0\x9F\x98\x80", U"\U0001F600"},      // four bytes
      {"a\xC3", U"a\uFFFD"},                    // cut short at the end
      {"\xC3(", U"\uFFFD("},                    // a continuation byte missing
      {"\xC0\xAF", U"\uFFFD\uFFFD"},            // an overlong '/'
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\x80x", U"\uFFFDx"},                    // a stray continuation byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code_points(c.utf8), c.expected) << c.utf8;
    if (c.expected.find(U'\uFFFD') == std::u32string::npos) {
      EXPECT_EQ(to_utf8(c.expected), c.utf8);
    }
  }
}

TEST(Loose, IgnoresCasePunctuationAndSpacingButKeepsAccents) {
  struct Case {
    std::u32string text;
    std::u32string expected;
  };
  const Case cases[] = {
      {U"\"Run!\" she shouted. \"Now!\"", U"run she shouted now"},
      {U"  Well...\n  I suppose  ", U"well i suppose"},
      {U"ÉCOLE NATIONALE, 1998", U"école nationale 1998"},
      {U"ÜBERALL IST ES SCHÖN.", U"überall ist es schön"},
      {U"Ça coûte 45 €, « pas » 54 – ok?", U"ça coûte 45 pas 54 ok"},
      {U"Œuvre × 2 ÷ 3", U"œuvre 2 3"},
      {U"...", U""},
  };
  for (const Case& c : cases) EXPECT_EQ(loose(c.text), c.expected) << to_utf8(c.text);
  EXPECT_NE(loose(U"École"), loose(U"Ecole"));
}

TEST(EditDistance, CountsInsertionsDeletionsAndSubstitutions) {
  struct Case {
    std::u32string a, b;
    std::size_t distance;
  };
  const Case cases[] = {
      {U"", U"", 0},
      {U"", U"abc", 3},
      {U"abc", U"", 3},
      {U"kitten", U"sitting", 3},
      {U"Saint-Étienne", U"Saint-Etienne", 1},  // a lost accent is one character
      {U"happened...", U"happened.", 2},        // "..." read as "."
      {U"last night", U"lastnight", 1},         // a lost space
      {U"ab", U"ba", 2},                        // no transpositions
  };
  for (const Case& c : cases) {
    EXPECT_EQ(edit_distance(c.a, c.b), c.distance) << to_utf8(c.a) << " / " << to_utf8(c.b);
    EXPECT_EQ(edit_distance(c.b, c.a), c.distance) << to_utf8(c.b) << " / " << to_utf8(c.a);
  }
}

}  // namespace
}  // namespace capsift::score
