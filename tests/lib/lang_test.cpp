/*
 * Checks the shape of the table that maps three-letter language codes to two-letter ones, and
 * checks normalize_language. As the cases show, it ASCII-lowercases the part before the first
 * hyphen. It swaps a three-letter code found in the table for that row's two-letter code and keeps
 * the rest as written.
 */
#include "capsift/language.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace capsift {
namespace {

TEST(LanguageTable, ShapeOfTheCorrespondence) {
  const auto table = language_table();
  // There are 202 rows over 182 two-letter codes. The 20 codes shared by a bibliographic and a
  // terminology row account for the 20 extra rows.
  EXPECT_EQ(table.size(), 202u);

  std::map<std::string_view, std::vector<std::string_view>> by_two;
  std::set<std::string_view> keys;
  for (const auto& row : table) {
    EXPECT_EQ(row.three.size(), 3u);
    EXPECT_EQ(row.two.size(), 2u);
    // A three-letter code may appear in only one row.
    EXPECT_TRUE(keys.insert(row.three).second) << "duplicate key " << row.three;
    by_two[row.two].push_back(row.three);
  }
  EXPECT_EQ(by_two.size(), 182u);

  // The three codes left out, and the one row added.
  for (const char* omitted : {"slv", "bih", "mah"}) EXPECT_FALSE(keys.contains(omitted));
  // Their two-letter codes must be absent as well, with no other row keeping them.
  for (const char* two : {"sl", "bh", "mh"}) EXPECT_FALSE(by_two.contains(two));
  EXPECT_EQ(by_two["sh"], (std::vector<std::string_view>{"hbs"}));

  // Exactly the twenty languages with separate bibliographic and terminology codes.
  const std::map<std::string_view, std::set<std::string_view>> pairs = {
      {"sq", {"alb", "sqi"}}, {"hy", {"arm", "hye"}}, {"eu", {"baq", "eus"}},
      {"my", {"bur", "mya"}}, {"zh", {"chi", "zho"}}, {"cs", {"cze", "ces"}},
      {"nl", {"dut", "nld"}}, {"fr", {"fre", "fra"}}, {"ka", {"geo", "kat"}},
      {"de", {"ger", "deu"}}, {"el", {"gre", "ell"}}, {"is", {"ice", "isl"}},
      {"mk", {"mac", "mkd"}}, {"mi", {"mao", "mri"}}, {"ms", {"may", "msa"}},
      {"fa", {"per", "fas"}}, {"ro", {"rum", "ron"}}, {"sk", {"slo", "slk"}},
      {"bo", {"tib", "bod"}}, {"cy", {"wel", "cym"}},
  };
  std::size_t doubled = 0;
  // Any two-letter code reached from more than one row must be one of the listed pairs and map
  // back to exactly its two codes.
  for (const auto& [two, threes] : by_two) {
    if (threes.size() == 1) continue;
    ++doubled;
    ASSERT_TRUE(pairs.contains(two)) << two;
    EXPECT_EQ(std::set<std::string_view>(threes.begin(), threes.end()), pairs.at(two));
  }
  EXPECT_EQ(doubled, 20u);
}

TEST(NormalizeLanguage, EveryRowInAnyCase) {
  for (const auto& row : language_table()) {
    const std::string code(row.three);
    std::string upper = code;
    // This shift is right only for lowercase ASCII letters, so it relies on every table code being
    // made of them.
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    EXPECT_EQ(normalize_language(code), row.two) << code;
    EXPECT_EQ(normalize_language(upper), row.two) << upper;
    // The subtag after the hyphen passes through unchanged.
    EXPECT_EQ(normalize_language(upper + "-XY"), std::string(row.two) + "-XY") << upper;
  }
}

TEST(NormalizeLanguage, Examples) {
  // Inputs not in the table, like "UND" or "english", are lowercased but otherwise kept. Without a
  // hyphen the whole input counts as the code, so "ENG_US" matches no row. Only ASCII letters
  // change case.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"eng", "en"},
      {"ENG", "en"},
      {"Ger", "de"},
      {"deu", "de"},
      {"fre-CA", "fr-CA"},
      {"ENG-us", "en-us"},
      {"pt-BR", "pt-BR"},
      {"zh-Hant-TW", "zh-Hant-TW"},
      {"ger-DE-x-GER", "de-DE-x-GER"},  // only the first hyphen splits
      {"en", "en"},
      {"EN", "en"},
      {"english", "english"},
      {"und", "und"},
      {"UND", "und"},
      {"mis", "mis"},
      {"mul", "mul"},
      {"zxx", "zxx"},
      {"slv", "slv"},
      {"bih", "bih"},
      {"MAH", "mah"},
      {"hbs", "sh"},
      {"", ""},
      {"-x", "-x"},
      {"en_US", "en_us"},
      {"ENG_US", "eng_us"},
      {"e\xC3\x89", "e\xC3\x89"},  // non-ASCII bytes are left alone
      {"\xC3\x89N", "\xC3\x89n"},  // two bytes of one letter plus N: three bytes, no row
      {"1ng", "1ng"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_language(in), out) << in;
}

}  // namespace
}  // namespace capsift
