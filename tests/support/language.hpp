// A stand-in for the library's language normaliser in parser tests: the
// three codes the samples use become their two-letter forms, anything else
// is marked so that a test sees it went through.
#pragma once

#include <string>
#include <string_view>

namespace capsift::test {

inline std::string normalize_for_test(std::string_view code) {
  if (code == "eng") return "en";
  if (code == "ger") return "de";
  if (code == "fre") return "fr";
  return "~" + std::string(code);
}

}  // namespace capsift::test
