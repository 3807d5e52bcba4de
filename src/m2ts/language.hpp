// The language-code normaliser that the table readers apply to every code
// they keep (ISO 639-2 "eng" -> "en", and so on).
//
// The PMT and clip-information parsers take it as a plain function pointer
// so that they stay independent of where normalisation lives; callers pass
// capsift's normalize_language.
#pragma once

#include <string>
#include <string_view>

namespace capsift::m2ts {

using LanguageNormalizer = std::string (*)(std::string_view code);

}  // namespace capsift::m2ts
