#include "text_fixes.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace capsift::ocr {
namespace {

// A few French and English words, as a hunspell .dic spells them: a count,
// then words with their flags.
constexpr std::string_view kDic =
    "9\n"
    "il/D'Q'Q*QjSi po:mg\n"
    "ils/D'Q'Q*QjSi\n"
    "illusion/S.\n"
    "Illinois\n"
    "sont\tpo:v\n"
    "waited\n"
    "pas\n"
    "is\n"
    "ill/S\n";

Vocabulary words() {
  return Vocabulary{{std::make_shared<const WordList>(WordList::parse(kDic))}};
}

TEST(WordList, ReadsHunspellAndPlainLists) {
  const WordList dic = WordList::parse(kDic);
  EXPECT_EQ(dic.size(), 9u);  // the count line is not a word
  EXPECT_TRUE(dic.contains("ils"));
  EXPECT_TRUE(dic.contains("Ils"));   // a sentence's capital
  EXPECT_TRUE(dic.contains("sont"));  // tab-separated fields
  EXPECT_FALSE(dic.contains("9"));
  EXPECT_FALSE(dic.contains("ILS"));       // only the first letter is lowered
  EXPECT_FALSE(dic.contains("illinois"));  // a proper name keeps its capital
  EXPECT_TRUE(dic.contains("Illinois"));
  const WordList plain = WordList::parse("apple\napples\n\n");
  EXPECT_EQ(plain.size(), 2u);
  EXPECT_TRUE(plain.contains("Apple"));
}

TEST(TextFixes, EachRuleAndWhatItLeavesAlone) {
  struct Case {
    const char* read;
    const char* fixed;
  };
  const Case cases[] = {
      // Rule 1: the bar.
      {"| waited.", "I waited."},
      {"Is it |?", "Is it I?"},
      // Rule 2: "II" for "Il", only where the fixed word is a word.
      {"IIs sont là.", "Ils sont là."},
      {"II est où ?", "Il est où ?"},
      {"C'est une IIlusion.", "C'est une Illusion."},
      {"World War II", "World War II"},  // a numeral: no lower-case word follows
      {"II. Teil", "II. Teil"},
      {"IIlinois", "Illinois"},
      {"IIx is", "IIx is"},  // "Ilx" is no word either
      {"Ill", "Ill"},
      // Rule 3: ellipses.
      {"Je ne sais pas\u2026 peut-être.", "Je ne sais pas... peut-être."},
      {"Je ne sais pas.. peut-être.", "Je ne sais pas... peut-être."},
      {"Je ne sais pas. peut-être.", "Je ne sais pas... peut-être."},
      {"Wait. über alles", "Wait... über alles"},
      {"Je ne sais pas... peut-être.", "Je ne sais pas... peut-être."},
      {"Je ne sais pas. Peut-être.", "Je ne sais pas. Peut-être."},  // a sentence ends
      {"pens, paper etc. and ink", "pens, paper etc. and ink"},      // an abbreviation
      {"e.g. this", "e.g. this"},
      {"A. b", "A. b"},  // one letter
      {"3.5 m", "3.5 m"},
      {"Wait.", "Wait."},
      {"Wait....", "Wait...."},
      // Rule 4: a low quote opened and never closed.
      {"\u201EHallo, wie geht's?", "Hallo, wie geht's?"},
      {"\u201E Hallo", "Hallo"},
      {",,Hallo", "Hallo"},
      {"\u201EHallo\u201C, sagte er.", "\u201EHallo\u201C, sagte er."},
      {"Hallo \u201Ewelt", "Hallo \u201Ewelt"},
      {"", ""},
  };
  const Vocabulary vocabulary = words();
  for (const Case& c : cases) {
    EXPECT_EQ(fix_line(c.read, vocabulary), c.fixed) << c.read;
  }
}

TEST(TextFixes, WithoutAWordListTheDoubledIStays) {
  EXPECT_EQ(fix_line("IIs sont là.. | sais", Vocabulary{}), "IIs sont là... I sais");
}

TEST(TextFixes, VocabularyOfSeveralLanguagesTakesAWordOfAny) {
  const Vocabulary both{{std::make_shared<const WordList>(WordList::parse("ils\n")),
                         std::make_shared<const WordList>(WordList::parse("illness\n"))}};
  EXPECT_EQ(fix_line("IIs IIlness", both), "Ils Illness");
  // A language with no dictionary on the system adds nothing, and is no error.
  EXPECT_TRUE(vocabulary("xyz").lists.empty());
}

}  // namespace
}  // namespace capsift::ocr
