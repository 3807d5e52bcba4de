// Known confusions of the text engine, fixed by rule on each recognised
// line. The rules (the README lists them):
//
//   1. A vertical bar is a capital I: subtitles do not use the bar, and in
//      bold type it is the engine's reading of an I standing alone
//      ("| waited" -> "I waited").
//   2. A word that starts with "II" and is not a word of the language, but
//      is one with "Il" in its place, takes "Il" ("IIs" -> "Ils"): the
//      engine reads a lower-case l after a capital I as a second I ("II"
//      alone only before a lower-case word, as a Roman numeral is not). Needs a
//      word list of the language; without one the rule does nothing.
//   3. An ellipsis whose dots the engine merged comes back as three full
//      stops: the ellipsis character, two full stops alone, and a full stop
//      that ends a word of two letters or more and is followed by a
//      lower-case word ("pas. peut-être" -> "pas... peut-être"), which a
//      sentence's end never is.
//   4. A low quotation mark that opens a line and is closed nowhere in it
//      is a speck the engine read as one, and is dropped.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace capsift::ocr {

// The words of a language, as its dictionary spells them.
class WordList {
 public:
  // One word a line; each line's word ends at the first '/' (hunspell's
  // flags), tab or space, and a first line that is a number alone (the
  // count of a hunspell .dic) is not a word.
  static WordList parse(std::string_view text);

  // Whether `word`, or `word` with a capital first letter made lower-case
  // (the start of a sentence), is in the list.
  bool contains(std::string_view word) const;
  std::size_t size() const { return words_.size(); }

 private:
  std::unordered_set<std::string> words_;
};

// The word lists of several languages: a word of any of them is a word.
struct Vocabulary {
  std::vector<std::shared_ptr<const WordList>> lists;
  bool contains(std::string_view word) const;
};

// The words of `languages` (Tesseract's form, "eng+fra": each language's
// list) from Debian's dictionaries: hunspell's .dic files under
// /usr/share/hunspell, else the word lists under /usr/share/dict
// (wamerican, wngerman, wfrench...). Each language's file is read once a
// process, at most kMaxWordListBytes of it, and shared; a language without
// one adds nothing.
Vocabulary vocabulary(std::string_view languages);

// The part of a dictionary file that is read: the largest of Debian's are
// a few megabytes.
inline constexpr std::size_t kMaxWordListBytes = std::size_t{32} * 1024 * 1024;

// `line` with the rules applied; `words` for rule 2.
std::string fix_line(std::string_view line, const Vocabulary& words);

}  // namespace capsift::ocr
