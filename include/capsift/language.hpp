// Language codes: one canonical spelling for the codes the containers give.
//
// Transport streams and Blu-ray clip information carry three-letter
// ISO 639-2 codes, Matroska a three-letter code or a BCP 47 tag ("pt-BR").
// normalize_language lower-cases the primary part and shortens a
// three-letter code to its two-letter ISO 639-1 form where the language has
// one, keeping any subtags after the first hyphen exactly as received:
// "ENG" -> "en", "fre-CA" -> "fr-CA", "und" -> "und", "english" -> "english".
// Track lists (PgsTrackInfo::language) give languages in this form.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "capsift/export.hpp"

namespace capsift {

CAPSIFT_API std::string normalize_language(std::string_view code);

// One row of the ISO 639-2 to ISO 639-1 table: a bibliographic or
// terminology three-letter code and its two-letter code.
struct LanguageRow {
  std::string_view three;
  std::string_view two;
};

// The table, sorted by three-letter code. It holds the published
// correspondence with both B and T codes, except that slv, bih and mah are
// left out (kept as given) and hbs -> sh is added.
CAPSIFT_API std::span<const LanguageRow> language_table();

}  // namespace capsift
