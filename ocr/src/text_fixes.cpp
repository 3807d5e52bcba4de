/*
 * Applies the rules of text_fixes.hpp to one recognised line at a time. fix_line drops a stray low
 * quote, turns bars into I, mends words that start with "II" when the vocabulary holds any list,
 * and last restores merged ellipses. The vocabulary is built from per-language word lists, each
 * read once from the first dictionary file found and cached for the process under one mutex, so
 * every worker shares the same lists. A lookup tries the word as the dictionary spells it, then
 * with an ASCII capital first letter made lower-case.
 */
#include "text_fixes.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "model_file.hpp"

namespace capsift::ocr {
namespace {

// Debian's dictionaries of a language: hunspell's (hunspell-en-us,
// hunspell-de-de, ...) by locale, then the word lists of /usr/share/dict
// (wamerican, wngerman, ...) by name. The first file found serves.
struct Dictionaries {
  // Matched exactly against each name taken from `languages`; a language not in the table has no
  // list.
  std::string_view language;  // Tesseract's name
  // Fixed-size arrays: empty strings pad a shorter set and are skipped when the paths are built.
  std::array<std::string_view, 3> hunspell;
  std::array<std::string_view, 2> dict;
};

constexpr std::array<Dictionaries, 7> kDictionaries{{
    {"deu", {"de_DE", "de_AT", "de_CH"}, {"ngerman", "ogerman"}},
    {"eng", {"en_US", "en_GB", "en_AU"}, {"american-english", "british-english"}},
    {"fra", {"fr_FR", "fr", "fr_CA"}, {"french", ""}},
    {"ita", {"it_IT", "", ""}, {"italian", ""}},
    {"nld", {"nl_NL", "nl", ""}, {"dutch", ""}},
    {"por", {"pt_PT", "pt_BR", ""}, {"portuguese", "brazilian"}},
    {"spa", {"es_ES", "es", ""}, {"spanish", ""}},
}};

// The file's first kMaxWordListBytes bytes, or nothing when it cannot be opened; the buffer is
// sized to the bound first and shrunk to what was read.
std::optional<std::string> read_bounded(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kMaxWordListBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  // A file cut at the bound loses its last, partial line.
  if (text.size() == kMaxWordListBytes) text.resize(text.rfind('\n') + 1);
  return text;
}

// Candidate files in table order, hunspell's before the word lists; the first that opens is
// parsed, even if it holds no words, and later ones are not tried. Null for a language not in the
// table or with no file found.
std::shared_ptr<const WordList> load_language(std::string_view language) {
  const auto it = std::ranges::find(kDictionaries, language, &Dictionaries::language);
  if (it == kDictionaries.end()) return nullptr;
  std::vector<std::filesystem::path> files;
  for (std::string_view locale : it->hunspell) {
    if (!locale.empty()) files.push_back("/usr/share/hunspell/" + std::string(locale) + ".dic");
  }
  for (std::string_view name : it->dict) {
    if (!name.empty()) files.push_back("/usr/share/dict/" + std::string(name));
  }
  for (const auto& file : files) {
    if (auto text = read_bounded(file)) {
      return std::make_shared<const WordList>(WordList::parse(*text));
    }
  }
  return nullptr;
}

// The word lists of every language, each loaded the first time it is asked
// for (null when it has none) and kept for the life of the process.
std::shared_ptr<const WordList> language_words(std::string_view language) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const WordList>, std::less<>> loaded;
  // One lock for all languages, held while a list loads, so a second caller waits rather than
  // loading the same file twice.
  std::lock_guard lock(mutex);
  // std::less<> lets the map be searched with the string_view, no string built; a null result is
  // cached too, so a language without files is searched for only once.
  if (auto found = loaded.find(language); found != loaded.end()) return found->second;
  return loaded.emplace(std::string(language), load_language(language)).first->second;
}

bool is_letter_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Every byte of a multi-byte UTF-8 character counts, so accented letters stay inside a word, and
  // so do curly quotes and other non-ASCII signs.
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u >= 0x80;
}

// Whether `s` starts with a lower-case letter: ASCII, or Latin-1's
// (U+00DF to U+00FF, "ß" to "ÿ", but for the sign of division).
bool starts_lower(std::string_view s) {
  if (s.empty()) return false;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c >= 'a' && c <= 'z') return true;
  // In UTF-8, U+00C0 to U+00FF are 0xC3 followed by 0x80 to 0xBF: 0x9F is U+00DF's second byte and
  // 0xB7 is U+00F7's.
  if (c == 0xC3 && s.size() >= 2) {
    const auto d = static_cast<unsigned char>(s[1]);
    return d >= 0x9F && d <= 0xBF && d != 0xB7;
  }
  return false;
}

// Rule 2 on each word of `line`.
std::string fix_double_i(std::string_view line, const Vocabulary& words) {
  std::string out;
  std::size_t i = 0;
  // Non-letter bytes are copied one by one; each run of letter bytes is a word, taken whole.
  while (i < line.size()) {
    if (!is_letter_byte(line[i])) {
      out += line[i++];
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && is_letter_byte(line[end])) ++end;
    const std::string_view word = line.substr(i, end - i);
    // "II" alone is a Roman numeral unless a lower-case word follows it.
    const bool alone_ok = word != "II" || (end + 1 < line.size() && line[end] == ' ' &&
                                           starts_lower(line.substr(end + 1)));
    // Only the second character changes, and only when the result is a word: "IIs" becomes "Ils"
    // when "IIs" is not listed and "Ils" is. "II" before " sont" becomes "Il" if "Il" is listed;
    // at a line's end it stays.
    if (word.starts_with("II") && alone_ok && !words.contains(word)) {
      std::string fixed(word);
      fixed[1] = 'l';
      out += words.contains(fixed) ? fixed : std::string(word);
    } else {
      out += word;
    }
    i = end;
  }
  return out;
}

// Words that end in a full stop before a lower-case word by right.
bool abbreviation(std::string_view word) {
  // Compared exactly and in lower case only: "Etc" is not one.
  for (std::string_view a : {"etc", "vs", "ca", "cf", "usw", "bzw", "evtl", "ggf"}) {
    if (word == a) return true;
  }
  return false;
}

// Rule 3.
std::string fix_ellipses(std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < line.size();) {
    // The ellipsis character takes three bytes in UTF-8, hence the step of three.
    if (line.substr(i).starts_with("\u2026")) {
      out += "...";
      i += 3;
      continue;
    }
    if (line[i] != '.') {
      out += line[i++];
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && line[end] == '.') ++end;
    const std::size_t dots = end - i;
    std::size_t word = i;
    while (word > 0 && is_letter_byte(line[word - 1])) --word;
    const std::string_view before = line.substr(word, i - word);
    // Two dots always become three. One dot becomes three only after a word of two or more letter
    // bytes that does not itself follow a full stop, is not an abbreviation, and is followed by
    // one space and a lower-case word: "pas. peut" becomes "pas... peut", while "a. b", "etc. und"
    // and "pas.peut" stay. Runs of three or more dots are copied unchanged.
    const bool merged =
        dots == 2 || (dots == 1 && before.size() >= 2 && (word == 0 || line[word - 1] != '.') &&
                      !abbreviation(before) && end + 1 < line.size() && line[end] == ' ' &&
                      starts_lower(line.substr(end + 1)));
    out.append(merged ? 3 : dots, '.');
    i = end;
  }
  return out;
}

// Rule 4.
std::string_view drop_stray_quote(std::string_view line) {
  // At most one of these can open the line; a closing mark anywhere after it, the straight double
  // quote included, keeps the line whole.
  for (std::string_view low : {"\u201E", "\u201A", ",,"}) {
    if (!line.starts_with(low)) continue;
    const std::string_view rest = line.substr(low.size());
    const bool closed = std::ranges::any_of(
        std::initializer_list<std::string_view>{"\u201C", "\u201D", "\u2018", "\u2019", "\""},
        [&](std::string_view q) { return rest.find(q) != rest.npos; });
    if (closed) return line;
    std::size_t start = 0;
    while (start < rest.size() && rest[start] == ' ') ++start;
    // The result views `line`'s own bytes, so it is valid only while `line` is; spaces after the
    // mark go too.
    return rest.substr(start);
  }
  return line;
}

}  // namespace

WordList WordList::parse(std::string_view text) {
  WordList list;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    // Cut at the first '/', tab, space or carriage return: "word/ABC" gives "word", and a CRLF
    // line loses its '\r'.
    line = line.substr(0, std::min(line.find_first_of("/\t \r"), line.size()));
    // Only the first line can be a count, and only when it is all digits: a number there is
    // skipped, the same number further down is kept as a word.
    const bool count = first && !line.empty() &&
                       std::ranges::all_of(line, [](char c) { return c >= '0' && c <= '9'; });
    first = false;
    // The set keeps one copy of a word listed twice.
    if (!line.empty() && !count) list.words_.emplace(line);
  }
  return list;
}

bool WordList::contains(std::string_view word) const {
  if (word.empty()) return false;
  std::string key(word);
  if (words_.contains(key)) return true;
  // Only an ASCII capital is lowered: "Ils" is also tried as "ils", but a word with an accented
  // capital is looked up only as given.
  if (key[0] >= 'A' && key[0] <= 'Z') {
    key[0] = static_cast<char>(key[0] - 'A' + 'a');
    return words_.contains(key);
  }
  return false;
}

bool Vocabulary::contains(std::string_view word) const {
  // False when there are no lists.
  return std::ranges::any_of(lists, [&](const auto& list) { return list->contains(word); });
}

Vocabulary vocabulary(std::string_view languages) {
  Vocabulary words;
  for (std::string_view name : language_names(languages)) {
    // Languages without a list are left out, so the vocabulary may be empty.
    if (auto list = language_words(name)) words.lists.push_back(std::move(list));
  }
  return words;
}

std::string fix_line(std::string_view line, const Vocabulary& words) {
  // Copied at once, as the quote's removal returns a view into `line`.
  std::string text(drop_stray_quote(line));
  std::ranges::replace(text, '|', 'I');
  // Skipped without lists, where no word could be found and rule 2 would change nothing.
  if (!words.lists.empty()) text = fix_double_i(text, words);
  return fix_ellipses(text);
}

}  // namespace capsift::ocr
