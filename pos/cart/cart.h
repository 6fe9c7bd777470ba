// The cart's operations: adding products and services, changing and
// removing lines, discounts and rewards, price overrides, spot sourcing,
// reseller sales and repricing from the catalogue. They change a CartState
// the caller loaded and will save; they read the catalogue only through the
// CartEnvironment, so the same rules run over a model in tests.
//
// A refusal throws kelvane::Error with the text the screen shows and leaves
// the state untouched; every refusal is decided before the first change. A
// change that goes ahead may add notices (the "added to cart" confirmation,
// the owed-units warning, ...), which the caller hands to the screen.
//
// Line fields are those the stored cart has always used (snake_case): id,
// name, generic_name, strength, unit_price, original_unit_price, quantity,
// subtotal, stock, reorder_level, cost_price, barcode, batch_number,
// category_id, category_name, item_type, product_id, is_spot_sourced,
// sourcing_cost, sourcing_payment_source, sourcing_partner.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pos/cart/cart_state.h"
#include "pos/cart/catalogue.h"

namespace kelvane::pos {

inline constexpr const char* kSpotSuffix = ":spot_sourced";
// More units than any one line of a real sale; refuses typing slips and
// forged requests whose subtotal would overflow the money checks.
inline constexpr int64_t kMaxLineQuantity = 1000000;

struct Notice {
  std::string level;   // "success", "warning" or "info"
  std::string message;
  std::string action;  // "undo" on the removal notice, else empty
};

// What the operations read besides the state.
struct CartEnvironment {
  TillSettings settings;
  bool canSeeQuantities = false;
  // The current sale-screen product of an id, or null when it is no longer
  // listed (deleted, another store's, never existed).
  std::function<Json(const std::string& productId)> product;
  // The current catalogue service of an id (with is_active), or null.
  std::function<Json(const std::string& serviceId)> service;
};

// Spot-sourcing options of an add or a line edit.
struct SpotConfig {
  std::optional<double> sourcingCost;
  std::string paymentSource = "cash_drawer";
  bool paymentSourceGiven = false;
  std::string partner;
  bool partnerGiven = false;
  std::optional<int64_t> quantity;
  std::optional<double> sellingPrice;
};

// A split of one line into a shelf part and a spot-sourced part.
struct SpotSplit {
  int64_t shelfQuantity = 0;
  int64_t spotQuantity = 0;
};

// --- argument checks (each throws Error(invalid_argument) with the text) ---
// A whole number of units, at least `minimum`, at most kMaxLineQuantity.
int64_t checkedQuantity(const Json& value, int64_t minimum);
// A price or cost: a finite number, not below 0, not beyond kMaxAmount.
double checkedPrice(const Json& value, const std::string& what);
// {isSpotSourced, sourcingCost, paymentSource ("cash_drawer"|"external"),
// partner, quantity, sellingPrice}, each optional.
SpotConfig parseSpotConfig(const Json& options);

// --- pure line builders ---
Json buildNewCartItem(const Json& product, const SpotConfig* spot, int64_t quantity);
Json buildNewServiceCartItem(const Json& service, int64_t quantity);
// The line becomes spot-sourced with the config's quantity (when given),
// price and sourcing fields (else the line's, else the product's cost,
// "cash_drawer" and no partner).
void applySpotSourcingConfig(Json& line, const SpotConfig& config, const Json& product);
// Carries each listed product's catalogue price (and cost) into its lines,
// keeping an override's difference; returns the display names of the lines
// repriced because the price moved.
std::vector<std::string> repriceCartFromCatalog(Json& lines, const CartEnvironment& env);
// The line's product id: `product_id` when set, else `id`.
std::string lineProductId(const Json& line);
bool isServiceLine(const Json& line);

class CartEditor {
 public:
  CartEditor(CartState& state, const CartEnvironment& env) : state_(state), env_(env) {}

  // Store settings that changed under a cart: loyalty off drops an applied
  // reward, reseller sales off ends a reseller sale; then the catalogue
  // reprice. Returns whether anything changed.
  bool reconcile();

  void addToCart(const std::string& productId, int64_t quantity, const SpotConfig* spot);
  void addServiceToCart(const std::string& serviceId, int64_t quantity);
  // 0 removes the line.
  void updateQuantity(const std::string& lineId, int64_t quantity);
  void removeFromCart(const std::string& lineId);
  // Puts the last removed line back at the end unless its id is in the cart again.
  void undoRemove();
  void clearCart();
  void clearStorage();
  void restoreCart(const Json& lines, std::optional<double> discount, std::optional<std::string> discountType,
                   std::optional<bool> isResellerSale, Json markupType);
  void setDiscount(double value);
  void setDiscountType(const std::string& type);
  // `option` is a stored reward {id, label, points_cost, discount_value}.
  void redeemReward(const Json& option);
  void clearRedemption();
  void updateUnitPrice(const std::string& lineId, double price);
  void updateSpotSourcing(const std::string& lineId, const SpotConfig* config, const std::optional<SpotSplit>& split);
  void setIsResellerSale(bool on);
  void setMarkupType(const std::string& type);

  const std::vector<Notice>& notices() const { return notices_; }

 private:
  Json* findLine(const std::string& lineId);
  std::string nameOf(const Json& lineOrProduct) const;
  void setQuantity(Json& line, int64_t quantity);
  void removeLine(const std::string& lineId, bool remember);
  void notify(const std::string& level, const std::string& message, const std::string& action = "");

  CartState& state_;
  const CartEnvironment& env_;
  std::vector<Notice> notices_;
};

// The cart as the screen draws it: the state under its field names, each
// line with `available` (its product or service is still listed) and
// `short_by` (units beyond the recorded stock) and `display_name` (the name
// in the store's display case), the totals subtotal, discountAmount (also as
// calculatedDiscount), tax, total, vatPercentage, and `offers`: which of the
// panel's controls the store's settings allow (resellerSale, rewards,
// stockLevels, saleWithoutStock).
Json cartView(const CartState& state, const CartEnvironment& env);

}  // namespace kelvane::pos
