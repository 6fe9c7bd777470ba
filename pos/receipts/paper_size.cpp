/*
 * Turns the paper choice into the text kept in device storage and back: reading falls back to
 * thermal for text it does not recognise, and a runtime error while writing becomes an Unavailable
 * error with a message for the user.
 */
#include "pos/receipts/paper_size.h"

#include <stdexcept>

#include "store/error.h"
#include "store/preferences.h"

namespace kelvane::pos::receipts {

const char* paperSizeName(PaperSize size) { return size == PaperSize::A4 ? "a4" : "thermal"; }

std::optional<PaperSize> parsePaperSize(const std::string& text) {
  if (text == "thermal") return PaperSize::Thermal;
  if (text == "a4") return PaperSize::A4;
  return std::nullopt;
}

PaperSize readPaperSize(platform::KeyValueStorage& local) {
  std::optional<std::string> stored = store::preferences::readString(local, kPaperSizeKey);
  if (!stored) return PaperSize::Thermal;
  // A value written as a JSON string ("\"a4\"") by an earlier page reads the same.
  std::string text = *stored;
  // Two characters are required so that a lone quote does not count as both the opening and the
  // closing one.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return parsePaperSize(text).value_or(PaperSize::Thermal);
}

void writePaperSize(platform::KeyValueStorage& local, PaperSize size) {
  try {
    local.set(kPaperSizeKey, paperSizeName(size));
  } catch (const std::runtime_error&) {
    throw Error(ErrorCode::Unavailable, "The paper size could not be saved on this device.");
  }
}

}  // namespace kelvane::pos::receipts
