/*
 * Turns the device's cart record into a CartState and back, treating the stored text as untrusted
 * input: each field is checked separately and falls back to its default. loadCart answers from a
 * one-entry cache when text and store both match, and otherwise parses and refills it. saveCart
 * writes first and refills the cache afterwards, so the entry follows what storage accepted.
 */
#include "pos/cart/cart_state.h"

#include <cmath>
#include <mutex>

#include "platform/json_input.h"
#include "platform/log.h"
#include "store/error.h"
#include "store/preferences.h"

namespace kelvane::pos {
namespace {

namespace prefs = store::preferences;
constexpr const char* kKey = prefs::StorageKeys::posCart;

bool finiteNumber(const Json& v) { return v.is_number() && std::isfinite(v.get<double>()); }

// A line must carry unit_price, while original_unit_price and subtotal may be absent but must be
// finite when present. The quantity must be stored as a JSON integer, so 2 passes but 2.0 and 0 do
// not.
bool usableLine(const Json& line) {
  if (!line.is_object() || !line.contains("id") || !line["id"].is_string()) return false;
  if (!line.contains("quantity") || !line["quantity"].is_number_integer() || line["quantity"].get<int64_t>() < 1)
    return false;
  for (const char* field : {"unit_price", "original_unit_price", "subtotal"})
    if (line.contains(field) && !finiteNumber(line[field])) return false;
  return line.contains("unit_price");
}

// The record last read or written, with the exact text it came from: every
// cart command reads the record, and parsing it again costs more than the
// rest of a small command. Equal text is equal state, so the cache can never
// answer a record the storage no longer holds.
struct ParsedRecord {
  std::mutex mutex;
  std::string text;      // GUARDED_BY(mutex)
  std::string storeId;   // GUARDED_BY(mutex)
  CartState state;       // GUARDED_BY(mutex)
  bool valid = false;    // GUARDED_BY(mutex)
};

// Allocated once and never freed, so the mutex and cached state stay usable for threads still
// running while the process exits.
ParsedRecord& lastRecord() {
  static ParsedRecord* record = new ParsedRecord();
  return *record;
}

void remember(const std::string& text, const std::string& storeId, const CartState& state) {
  ParsedRecord& last = lastRecord();
  std::lock_guard<std::mutex> lock(last.mutex);
  last.text = text;
  last.storeId = storeId;
  last.state = state;
  last.valid = true;
}

CartState parseRecord(const std::string& text, const std::string& storeId);

}  // namespace

CartState loadCart(platform::KeyValueStorage& local, const std::string& storeId) {
  std::optional<std::string> text = prefs::readString(local, kKey);
  if (!text) return CartState{};
  {
    // This block ends before remember is called, because remember locks the same non-recursive
    // mutex and would deadlock.
    ParsedRecord& last = lastRecord();
    std::lock_guard<std::mutex> lock(last.mutex);
    if (last.valid && last.storeId == storeId && last.text == *text) return last.state;
  }
  CartState state = parseRecord(*text, storeId);
  // Empty results are remembered too, so an unparsable text is parsed and logged once rather than
  // on every command while it stays cached.
  remember(*text, storeId, state);
  return state;
}

namespace {

CartState parseRecord(const std::string& text, const std::string& storeId) {
  CartState state;
  Json record;
  try {
    record = platform::parseJsonInput(text);
  } catch (const std::exception& e) {
    log::warn(std::string("Failed to parse ") + kKey + " from storage: " + e.what());
    return state;
  }
  if (!record.is_object()) return state;
  // A record with no storeId is accepted for whichever store asks; only a differing one reads as
  // empty.
  if (record.contains("storeId") && record["storeId"] != storeId) return state;
  // A record without a "state" object is read as if its fields stood at the top level.
  const Json& s = record.contains("state") && record["state"].is_object() ? record["state"] : record;

  if (s.contains("cart") && s["cart"].is_array())
    for (const Json& line : s["cart"]) {
      if (usableLine(line)) {
        state.cart.push_back(line);
      } else {
        log::warn(std::string("Dropped an unreadable line of ") + kKey);
      }
    }
  if (s.contains("discount") && finiteNumber(s["discount"])) state.discount = s["discount"].get<double>();
  // Any other value, including a missing one, leaves the default "fixed".
  if (s.value("discountType", Json()) == "percentage") state.discountType = "percentage";
  if (s.contains("redeemedOption") && s["redeemedOption"].is_object()) state.redeemedOption = s["redeemedOption"];
  if (s.contains("isResellerSale") && s["isResellerSale"].is_boolean())
    state.isResellerSale = s["isResellerSale"].get<bool>();
  Json markup = s.value("markupType", Json());
  if (markup == "reseller" || markup == "store") state.markupType = markup;
  if (s.contains("removedLine") && usableLine(s["removedLine"])) state.removedLine = s["removedLine"];
  return state;
}

}  // namespace

Json cartStateJson(const CartState& state) {
  return Json{{"cart", state.cart},
              {"discount", state.discount},
              {"discountType", state.discountType},
              {"redeemedOption", state.redeemedOption},
              {"isResellerSale", state.isResellerSale},
              {"markupType", state.markupType}};
}

void saveCart(platform::KeyValueStorage& local, const std::string& storeId, const CartState& state) {
  Json inner = cartStateJson(state);
  // cartStateJson leaves this field out, so it is added here. Each session starts from the stored
  // record, and without it an undo could not work in a later command.
  inner["removedLine"] = state.removedLine;
  const Json record{{"state", std::move(inner)}, {"version", 0}, {"storeId", storeId}};
  // Text that is not UTF-8 is kept as U+FFFD, as every stored preference is;
  // the state then differs from its text and is not remembered.
  std::string text;
  bool exact = true;
  try {
    text = record.dump();
  } catch (const Json::type_error&) {
    // The strict dump throws on invalid UTF-8; this second one substitutes the bad bytes so the
    // cart can still be saved.
    text = record.dump(-1, ' ', false, Json::error_handler_t::replace);
    exact = false;
  }
  try {
    local.set(kKey, text);
  } catch (const std::exception& e) {
    log::error(std::string("Failed to persist ") + kKey + ": " + e.what());
    throw Error(ErrorCode::Unavailable, kCartNotSavedMessage);
  }
  // Reached only after the write succeeded, so a refused write leaves the earlier entry, still
  // matched to its own text.
  if (exact) remember(text, storeId, state);
}

}  // namespace kelvane::pos
