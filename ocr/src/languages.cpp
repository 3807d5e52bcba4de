// Tesseract names its models after ISO 639-2 terminology codes, with a few
// of its own (chi_sim and chi_tra for the two Chinese scripts); Debian
// packages each as tesseract-ocr-<name>, underscores as hyphens.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include "capsift/language.hpp"
#include "capsift/ocr.hpp"
#include "model_file.hpp"

namespace capsift::ocr {
namespace {

// Pairs an ISO 639-1 code with Tesseract's model name; kModelNames must stay sorted by `two` for
// the binary search in tesseract_language.
struct ModelName {
  std::string_view two;  // ISO 639-1
  std::string_view tesseract;
};

// Sorted by the two-letter code.
constexpr std::array<ModelName, 77> kModelNames{{
    {"af", "afr"}, {"am", "amh"}, {"ar", "ara"}, {"as", "asm"},     {"az", "aze"}, {"be", "bel"},
    {"bg", "bul"}, {"bn", "ben"}, {"bo", "bod"}, {"bs", "bos"},     {"ca", "cat"}, {"cs", "ces"},
    {"cy", "cym"}, {"da", "dan"}, {"de", "deu"}, {"el", "ell"},     {"en", "eng"}, {"eo", "epo"},
    {"es", "spa"}, {"et", "est"}, {"eu", "eus"}, {"fa", "fas"},     {"fi", "fin"}, {"fr", "fra"},
    {"ga", "gle"}, {"gl", "glg"}, {"gu", "guj"}, {"he", "heb"},     {"hi", "hin"}, {"hr", "hrv"},
    {"hu", "hun"}, {"hy", "hye"}, {"id", "ind"}, {"is", "isl"},     {"it", "ita"}, {"ja", "jpn"},
    {"ka", "kat"}, {"kk", "kaz"}, {"km", "khm"}, {"kn", "kan"},     {"ko", "kor"}, {"lo", "lao"},
    {"lt", "lit"}, {"lv", "lav"}, {"mk", "mkd"}, {"ml", "mal"},     {"mr", "mar"}, {"ms", "msa"},
    {"mt", "mlt"}, {"my", "mya"}, {"nb", "nor"}, {"ne", "nep"},     {"nl", "nld"}, {"no", "nor"},
    {"pa", "pan"}, {"pl", "pol"}, {"pt", "por"}, {"ro", "ron"},     {"ru", "rus"}, {"sk", "slk"},
    {"sl", "slv"}, {"sq", "sqi"}, {"sr", "srp"}, {"sv", "swe"},     {"sw", "swa"}, {"ta", "tam"},
    {"te", "tel"}, {"th", "tha"}, {"tl", "tgl"}, {"tr", "tur"},     {"uk", "ukr"}, {"ur", "urd"},
    {"uz", "uzb"}, {"vi", "vie"}, {"yi", "yid"}, {"zh", "chi_sim"}, {"zu", "zul"},
}};

// Traditional characters: the script subtag, or the regions that write it.
bool traditional_chinese(std::string_view subtags) {
  // The marks are searched anywhere in the text after the primary subtag, so "zh-Hant" and "zh-TW"
  // both match.
  for (std::string_view mark : {"Hant", "TW", "HK", "MO"}) {
    if (subtags.find(mark) != std::string_view::npos) return true;
  }
  return false;
}

// Only ASCII letters, digits and underscores are allowed, so a name joined into a file path cannot
// carry a separator or a dot; "eng+" fails for its empty second name.
bool valid_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::string package_of(std::string_view name) {
  std::string package = "tesseract-ocr-";
  for (char c : name) {
    package += c == '_' ? '-' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return package;
}

// Where Tesseract's models may be: the user's choice first, then the
// folders of Debian's packages (Tesseract 5, then 4).
std::vector<std::filesystem::path> model_folders() {
  std::vector<std::filesystem::path> folders;
  // An empty TESSDATA_PREFIX is ignored; otherwise both the prefix and its tessdata subfolder are
  // tried first.
  if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) {
    folders.emplace_back(prefix);
    folders.emplace_back(std::filesystem::path(prefix) / "tessdata");
  }
  folders.emplace_back("/usr/share/tesseract-ocr/5/tessdata");
  folders.emplace_back("/usr/share/tesseract-ocr/4.00/tessdata");
  folders.emplace_back("/usr/share/tessdata");
  return folders;
}

}  // namespace

// A language's own model alone: on English text with loan words ("café",
// "naïve", "déjà") drawn by two rasterisers, eng+fra read no character more
// right than eng and took about a quarter more CPU time (bench/run_ocr.sh's
// streams).
std::string tesseract_language(std::optional<std::string_view> code) {
  if (!code || code->empty()) return "eng";
  const std::string normal = normalize_language(*code);
  const std::string_view tag = normal;
  const std::size_t hyphen = tag.find('-');
  const std::string_view primary = tag.substr(0, hyphen);
  // Undetermined, non-linguistic and multiple-language codes fall back to English.
  if (primary == "und" || primary == "zxx" || primary == "mul") return "eng";
  // Plain "zh" reaches the table and gets chi_sim; only a traditional script or region picks
  // chi_tra.
  if (primary == "zh" && hyphen != std::string_view::npos &&
      traditional_chinese(tag.substr(hyphen))) {
    return "chi_tra";
  }
  const auto it = std::ranges::lower_bound(kModelNames, primary, {}, &ModelName::two);
  if (it != kModelNames.end() && it->two == primary) return std::string(it->tesseract);
  // Codes not in the table are passed on as model names, so a three-letter tag such as "deu" names
  // its model directly; an unknown one fails later in find_models.
  return std::string(primary);
}

std::vector<std::string_view> language_names(std::string_view languages) {
  std::vector<std::string_view> names;
  // Splits on '+': "eng+deu" gives {"eng", "deu"} and "" gives {""}. The views point into
  // `languages`, which must outlive them.
  for (std::string_view rest = languages;;) {
    const std::size_t plus = rest.find('+');
    names.push_back(rest.substr(0, plus));
    if (plus == std::string_view::npos) break;
    rest.remove_prefix(plus + 1);
  }
  return names;
}

std::filesystem::path model_file(const std::filesystem::path& folder, std::string_view name) {
  return folder / (std::string(name) + ".traineddata");
}

OcrResult<void> check_models(const std::filesystem::path& folder, std::string_view languages) {
  for (std::string_view name : language_names(languages)) {
    // Stops at the first model whose check fails and returns that error.
    if (auto r = check_model(model_file(folder, name)); !r) return r;
  }
  return {};
}

OcrResult<std::filesystem::path> find_models(std::string_view languages) {
  const std::vector<std::string_view> names = language_names(languages);
  for (std::string_view name : names) {
    if (!valid_name(name)) {
      return fail(OcrError::recognition("invalid language \"" + std::string(languages) +
                                        "\" (Tesseract's names, e.g. eng or eng+deu)"));
    }
  }
  const auto folders = model_folders();
  // A file that cannot be examined counts as absent.
  std::error_code ignored;
  for (const auto& folder : folders) {
    // A folder is used only when it holds every requested model, so one run never mixes models
    // from two folders.
    const bool all = std::ranges::all_of(names, [&](std::string_view name) {
      return std::filesystem::is_regular_file(model_file(folder, name), ignored);
    });
    if (!all) continue;
    // The first complete folder is checked; if its models fail the check, the error is returned
    // without trying later folders.
    if (auto r = check_models(folder, languages); !r) return fail(std::move(r.error()));
    return folder;
  }
  // Name the first language that no folder has.
  for (std::string_view name : names) {
    const bool anywhere = std::ranges::any_of(folders, [&](const auto& folder) {
      return std::filesystem::is_regular_file(model_file(folder, name), ignored);
    });
    if (!anywhere) {
      return fail(OcrError::recognition("no Tesseract model for language \"" + std::string(name) +
                                        "\" (install the package " + package_of(name) + ")"));
    }
  }
  // Every model exists in some folder, but no single folder holds them all.
  return fail(OcrError::recognition("the Tesseract models for " + std::string(languages) +
                                    " are not in one folder (set TESSDATA_PREFIX)"));
}

}  // namespace capsift::ocr
