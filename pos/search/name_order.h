// The order product names are listed in: what a person expects from an
// alphabetical list, independent of the machine's locale settings.
//
// Names compare letter by letter ignoring case and accents first
// ("apple" < "Banana" < "éclair" < "Fig"); only names equal on that level
// compare by accent, then by case (lower before upper). White space and
// punctuation sort before digits and digits before letters; Latin letters come
// before other scripts, which keep code point order.
#pragma once

#include <string>
#include <string_view>

namespace kelvane::pos {

// A byte string whose plain comparison gives the order above. Equal keys
// mean names that no level tells apart; callers break that tie themselves.
std::string nameOrderKey(std::string_view name);

}  // namespace kelvane::pos
