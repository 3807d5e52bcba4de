// The command reports' elapsed times ("in 0.01s", "Time: 0.003s") vary from
// run to run; tests compare the reports with each time shown as "Ts".
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace capsift::test {

inline std::string mask_times(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t j = i;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    std::size_t k = j + 1;
    while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) ++k;
    const std::size_t decimals = k - j - 1;
    if (j > i && j < text.size() && text[j] == '.' && (decimals == 2 || decimals == 3) &&
        k < text.size() && text[k] == 's') {
      out += "Ts";
      i = k + 1;
    } else {
      out += text.substr(i, std::max<std::size_t>(j - i, 1));
      i += std::max<std::size_t>(j - i, 1);
    }
  }
  return out;
}

}  // namespace capsift::test
