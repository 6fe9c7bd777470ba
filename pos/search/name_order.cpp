// The key has three levels, as collation keys do: base letters, then
// accents, then case, separated by a byte below every weight, so a name that
// is a prefix of another sorts first on every level.
#include "pos/search/name_order.h"

#include <cstdint>

#include "pos/search/fuzzy_match.h"

namespace kelvane::pos {
namespace {

// Bases of U+00C0..U+00FF and U+0100..U+017F ('*' and '/' for x and ÷).
constexpr std::string_view kLatin1Bases = "aaaaaaaceeeeiiiidnooooo*ouuuuytsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
constexpr std::string_view kLatinExtendedABases =
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiiiiijjkkkllllllllllnnnnnnnnnoooooooorrrrrrssssssssttttttuuuuuuuuuu"
    "uuwwyyyzzzzzzs";
// ASCII punctuation and symbols in the order collation tables list them.
constexpr std::string_view kPunctuationOrder = "_-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$";

constexpr char kLevelSeparator = '\x00';
constexpr char kSpaceWeight = '\x02';
constexpr uint8_t kFirstPunctuationWeight = 0x03;
constexpr uint8_t kFirstDigitWeight = 0x30;
constexpr uint8_t kFirstLetterWeight = 0x41;
constexpr uint8_t kOtherScriptWeight = 0x70;

bool isUpper(char32_t cp) { return (cp >= U'A' && cp <= U'Z') || (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7); }

// The base letter of a Latin letter, or 0.
char latinBase(char32_t cp) {
  if (cp >= U'a' && cp <= U'z') return static_cast<char>(cp);
  if (cp >= U'A' && cp <= U'Z') return static_cast<char>(cp - U'A' + U'a');
  if (cp >= 0xC0 && cp <= 0xFF && cp != 0xD7 && cp != 0xF7) return kLatin1Bases[cp - 0xC0];
  if (cp >= 0x100 && cp <= 0x17F) return kLatinExtendedABases[cp - 0x100];
  return 0;
}

}  // namespace

std::string nameOrderKey(std::string_view name) {
  std::string primary, accents, cases;
  primary.reserve(name.size() + 8);
  for (char32_t cp : foldedCodePoints(name)) {
    if (char base = latinBase(cp)) {
      primary.push_back(static_cast<char>(kFirstLetterWeight + (base - 'a')));
      if (cp == U'\u00DF' || cp == U'\u00E6')
        primary.push_back(static_cast<char>(kFirstLetterWeight + (cp == U'\u00DF' ? 's' - 'a' : 'e' - 'a')));
      accents.push_back(cp < 0x80 ? '\x01' : static_cast<char>(0x02 + (cp & 0x7F)));
      continue;
    }
    accents.push_back('\x01');
    if (cp >= U'0' && cp <= U'9') {
      primary.push_back(static_cast<char>(kFirstDigitWeight + (cp - U'0')));
    } else if (cp < 0x80 && kPunctuationOrder.find(static_cast<char>(cp)) != std::string_view::npos) {
      primary.push_back(static_cast<char>(kFirstPunctuationWeight + kPunctuationOrder.find(static_cast<char>(cp))));
    } else if (cp <= U' ' || cp == 0x7F || cp == 0xA0 || cp == 0x3000 || (cp >= 0x2000 && cp <= 0x200A)) {
      primary.push_back(kSpaceWeight);
    } else {
      // Other scripts after Latin, in code point order: a lead byte and three bytes of the code point.
      primary.push_back(static_cast<char>(kOtherScriptWeight));
      primary.push_back(static_cast<char>(0x01 + ((cp >> 16) & 0x1F)));
      primary.push_back(static_cast<char>((cp >> 8) & 0xFF));
      primary.push_back(static_cast<char>(cp & 0xFF));
    }
  }
  // Case is read from the name as written, since the folded text has none left.
  for (char32_t cp : codePointsOf(name)) cases.push_back(isUpper(cp) ? '\x02' : '\x01');
  return primary + kLevelSeparator + accents + kLevelSeparator + cases;
}

}  // namespace kelvane::pos
