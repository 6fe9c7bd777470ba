/*
 * Builds and edits the lines of a sale, kept as JSON objects, and turns the cart state into the
 * view a page shows. CartEditor changes state_ and collects messages in notices_, looking up
 * products, services and settings through env_. A line's original_unit_price holds the catalog
 * price beside the price charged, which lets repricing keep a markup and lets the end of a
 * reseller sale take it away. Lines are found by id; a product split between shelf and spot stock
 * has two, the second with kSpotSuffix on its id. Changes to price or quantity must be followed by
 * recomputeSubtotal.
 */
#include "pos/cart/cart.h"

#include <algorithm>
#include <cmath>

#include "platform/text.h"
#include "pos/money.h"
#include "pos/stock_messages.h"
#include "store/error.h"

namespace kelvane::pos {
namespace {

// A missing field and one of another type both give the fallback, so a null stock reads as 0 and
// not as an error.
double num(const Json& line, const char* field, double fallback = 0) {
  auto it = line.find(field);
  return it != line.end() && it->is_number() ? it->get<double>() : fallback;
}

std::string text(const Json& line, const char* field) {
  auto it = line.find(field);
  return it != line.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag(const Json& line, const char* field) {
  auto it = line.find(field);
  return it != line.end() && it->is_boolean() && it->get<bool>();
}

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Needs a numeric "quantity" on the line; get() throws otherwise. A missing unit price counts as
// 0.
void recomputeSubtotal(Json& line) {
  line["subtotal"] = roundMoney(num(line, "unit_price") * static_cast<double>(line["quantity"].get<int64_t>()));
}

// The flag stays on the line as false, while the sourcing details are erased so that none linger
// on a shelf line.
void dropSpotFields(Json& line) {
  line["is_spot_sourced"] = false;
  line.erase("sourcing_cost");
  line.erase("sourcing_payment_source");
  line.erase("sourcing_partner");
}

// The sourcing fields of a spot line: the config's, else the line's, else
// the product's cost, the till's drawer and no partner.
void setSpotFields(Json& line, const SpotConfig& config, const Json& product) {
  double cost = config.sourcingCost ? *config.sourcingCost
                : line.contains("sourcing_cost") && line["sourcing_cost"].is_number()
                    ? line["sourcing_cost"].get<double>()
                    : num(product.is_object() ? product : line, "cost_price");
  std::string source = config.paymentSourceGiven ? config.paymentSource
                       : line.contains("sourcing_payment_source") ? text(line, "sourcing_payment_source")
                                                                  : std::string("cash_drawer");
  // Whatever is not exactly "external" falls back to the drawer, including an empty or unreadable
  // value carried by the line.
  if (source != "external") source = "cash_drawer";
  line["is_spot_sourced"] = true;
  line["sourcing_cost"] = cost;
  line["sourcing_payment_source"] = source;
  // partnerGiven separates a partner left out, which keeps the line's own, from one given as empty
  // text, which clears it.
  line["sourcing_partner"] = config.partnerGiven ? config.partner : text(line, "sourcing_partner");
}

}  // namespace

int64_t checkedQuantity(const Json& value, int64_t minimum) {
  if (!value.is_number()) throw Error(ErrorCode::InvalidArgument, "Quantity must be a whole number");
  double q = value.get<double>();
  // Accepts 3 and 3.0 but refuses 2.5, infinity and NaN.
  if (!std::isfinite(q) || std::floor(q) != q) throw Error(ErrorCode::InvalidArgument, "Quantity must be a whole number");
  if (q < 0) throw Error(ErrorCode::InvalidArgument, "Quantity cannot be negative");
  if (q < static_cast<double>(minimum))
    throw Error(ErrorCode::InvalidArgument, "Quantity must be at least " + std::to_string(minimum));
  // The upper bound is checked while the value is still a double, since converting one that does
  // not fit int64_t is undefined.
  if (q > static_cast<double>(kMaxLineQuantity)) throw Error(ErrorCode::InvalidArgument, "Quantity is too large");
  return static_cast<int64_t>(q);
}

double checkedPrice(const Json& value, const std::string& what) {
  double v = checkedAmount(value, what);
  if (v < 0) throw Error(ErrorCode::InvalidArgument, what + " cannot be below 0");
  return v;
}

// A field that is missing or null stays unset, and options that are not an object give an empty
// config. Unset is not the same as zero here: the spot helpers keep the line's or the product's
// own value for it.
SpotConfig parseSpotConfig(const Json& options) {
  SpotConfig c;
  if (!options.is_object()) return c;
  if (options.contains("sourcingCost") && !options["sourcingCost"].is_null())
    c.sourcingCost = checkedPrice(options["sourcingCost"], "Sourcing cost");
  if (options.contains("paymentSource") && !options["paymentSource"].is_null()) {
    const Json& source = options["paymentSource"];
    // A value that is not a string equals neither name, so it is refused here and
    // get<std::string>() below cannot throw.
    if (source != "cash_drawer" && source != "external")
      throw Error(ErrorCode::InvalidArgument, "Payment source must be \"cash_drawer\" or \"external\"");
    c.paymentSource = source.get<std::string>();
    c.paymentSourceGiven = true;
  }
  if (options.contains("partner") && !options["partner"].is_null()) {
    if (!options["partner"].is_string()) throw Error(ErrorCode::InvalidArgument, "Partner must be text");
    c.partner = platform::trim(options["partner"].get<std::string>());
    c.partnerGiven = true;
  }
  if (options.contains("quantity") && !options["quantity"].is_null())
    c.quantity = checkedQuantity(options["quantity"], 1);
  if (options.contains("sellingPrice") && !options["sellingPrice"].is_null())
    c.sellingPrice = checkedPrice(options["sellingPrice"], "Selling price");
  return c;
}

// The spot half of a split line has a suffixed id, so the catalog must be asked by product_id.
// Lines without a product_id use their own id.
std::string lineProductId(const Json& line) {
  std::string pid = text(line, "product_id");
  return pid.empty() ? text(line, "id") : pid;
}

bool isServiceLine(const Json& line) { return text(line, "item_type") == "service"; }

// The line starts as a copy of the whole product, so catalog fields such as name, cost and stock
// travel with it. A quantity in the spot config wins over the `quantity` argument.
Json buildNewCartItem(const Json& product, const SpotConfig* spot, int64_t quantity) {
  Json line = product;
  double price = num(product, "unit_price");
  line["quantity"] = spot && spot->quantity ? *spot->quantity : quantity;
  line["unit_price"] = spot && spot->sellingPrice ? *spot->sellingPrice : price;
  // The catalog price is kept even when the spot config sets another selling price: listed at 10
  // and sold at 15, the line holds 10 here and 15 in unit_price.
  line["original_unit_price"] = price;
  line["is_spot_sourced"] = false;
  if (spot) setSpotFields(line, *spot, product);
  recomputeSubtotal(line);
  return line;
}

// Gives a service the same fields as a product line, so both can share the cart code. The service
// must have an "id"; other fields missing from it become empty text or 0. A null stock marks that
// there is none to count.
Json buildNewServiceCartItem(const Json& service, int64_t quantity) {
  double price = std::max(0.0, num(service, "price"));
  std::string category = text(service, "category");
  Json line{{"id", service["id"]},
            {"name", text(service, "name")},
            {"generic_name", category},
            {"strength", ""},
            {"unit_price", price},
            {"original_unit_price", price},
            {"cost_price", 0},
            {"stock", nullptr},
            {"quantity", quantity},
            {"item_type", "service"},
            {"is_spot_sourced", false},
            {"barcode", text(service, "code")},
            {"category_id", category}};
  recomputeSubtotal(line);
  return line;
}

// Turns an existing line into a spot line in place. The config's quantity is the line's new total,
// not an amount to add.
void applySpotSourcingConfig(Json& line, const SpotConfig& config, const Json& product) {
  if (config.quantity) line["quantity"] = *config.quantity;
  if (config.sellingPrice) line["unit_price"] = *config.sellingPrice;
  setSpotFields(line, config, product);
  recomputeSubtotal(line);
}

// Brings product lines up to date with the catalog and returns the display names of those whose
// list price moved. Services and products the catalog no longer has are left as they are.
std::vector<std::string> repriceCartFromCatalog(Json& lines, const CartEnvironment& env) {
  std::vector<std::string> repriced;
  for (Json& line : lines) {
    if (isServiceLine(line)) continue;
    Json product = env.product(lineProductId(line));
    if (product.is_null()) continue;
    double listPrice = num(product, "unit_price");
    double original = num(line, "original_unit_price", num(line, "unit_price"));
    double productCost = num(product, "cost_price");
    // A product with no cost, or a cost of 0, does not wipe out the cost the line already holds.
    double cost = productCost > 0 ? productCost : num(line, "cost_price");
    // The tolerance keeps floating-point noise from counting as a price change.
    bool priceMoved = std::fabs(listPrice - original) > 0.001;
    bool costMoved = std::fabs(cost - num(line, "cost_price")) > 0.001;
    if (!priceMoved && !costMoved) continue;
    // The difference between charged and listed price is carried over: listed at 10 and sold at
    // 11, a new list price of 12 gives 13. A discounted line cannot drop below 0.
    line["unit_price"] = roundMoney(std::max(0.0, listPrice + (num(line, "unit_price") - original)));
    line["original_unit_price"] = listPrice;
    line["cost_price"] = cost;
    recomputeSubtotal(line);
    // A change of cost alone updates the line but is not reported, as the customer's price stays
    // the same.
    if (priceMoved) repriced.push_back(displayName(text(line, "name"), env.settings.uppercaseDisplay));
  }
  return repriced;
}

// --- CartEditor ---

Json* CartEditor::findLine(const std::string& lineId) {
  for (Json& line : state_.cart)
    if (line["id"] == lineId) return &line;
  return nullptr;
}

std::string CartEditor::nameOf(const Json& row) const {
  return displayName(text(row, "name"), env_.settings.uppercaseDisplay);
}

void CartEditor::notify(const std::string& level, const std::string& message, const std::string& action) {
  notices_.push_back(Notice{level, message, action});
}

void CartEditor::setQuantity(Json& line, int64_t quantity) {
  line["quantity"] = quantity;
  recomputeSubtotal(line);
}

// Rebuilds the array without the matching lines, so pointers from findLine are dead afterwards.
// With `remember`, the removed line is kept for undoRemove and replaces the one remembered before.
void CartEditor::removeLine(const std::string& lineId, bool remember) {
  Json kept = Json::array();
  for (Json& line : state_.cart) {
    if (line["id"] == lineId) {
      if (remember) state_.removedLine = line;
    } else {
      kept.push_back(std::move(line));
    }
  }
  state_.cart = std::move(kept);
}

// Fits a cart to the current settings and catalog, and returns whether anything in the state
// changed. The comparison with a full copy also catches changes that raise no notice, such as a
// new cost.
bool CartEditor::reconcile() {
  CartState before = state_;
  if (!env_.settings.loyaltyEnabled && !state_.redeemedOption.is_null()) clearRedemption();
  // Switching off never throws, even though the setting is off, and puts the lines back to their
  // original prices before they are compared with the catalog.
  if (!env_.settings.markupSalesEnabled && state_.isResellerSale) setIsResellerSale(false);
  std::vector<std::string> repriced = repriceCartFromCatalog(state_.cart, env_);
  if (!repriced.empty()) {
    std::string names;
    for (const std::string& n : repriced) names += (names.empty() ? "" : ", ") + n;
    notify("warning", "Price updated from the catalog: " + names);
  }
  return !(before == state_);
}

void CartEditor::addToCart(const std::string& productId, int64_t quantity, const SpotConfig* spot) {
  Json product = env_.product(productId);
  if (product.is_null()) throw Error(ErrorCode::NotFound, "Product not found");
  const bool allowed = env_.settings.allowSaleWithoutStock;
  const double stock = num(product, "stock");
  const std::string name = nameOf(product);

  // A split product's shelf line has the plain product id, so further units go to that line and
  // not to its spot twin.
  if (Json* line = findLine(productId)) {
    if (spot) {
      SpotConfig config = *spot;
      // applySpotSourcingConfig sets a total, so without a given quantity the units already on the
      // line are added first: 2 on the line plus 1 new gives 3.
      if (!config.quantity) {
        int64_t wanted = line->at("quantity").get<int64_t>() + quantity;
        if (wanted > kMaxLineQuantity) throw Error(ErrorCode::InvalidArgument, "Quantity is too large");
        config.quantity = wanted;
      }
      applySpotSourcingConfig(*line, config, product);
      notify("success", name + " added as spot-sourced");
      return;
    }
    int64_t wanted = line->at("quantity").get<int64_t>() + quantity;
    if (wanted > kMaxLineQuantity) throw Error(ErrorCode::InvalidArgument, "Quantity is too large");
    if (!allowed && !flag(*line, "is_spot_sourced") && static_cast<double>(wanted) > stock)
      throw Error(ErrorCode::Conflict, formatInsufficientStock(stock, env_.canSeeQuantities));
    // updateQuantity applies the change and gives the backorder warning if this step passes the
    // stock.
    updateQuantity(productId, wanted);
    return;
  }

  // Spot units are bought in for the sale, so neither this test nor the next one applies to them.
  // A product without a numeric stock counts as out of stock.
  if (!(stock > 0) && !allowed && !spot) throw Error(ErrorCode::Conflict, "This item is out of stock");
  int64_t units = spot && spot->quantity ? *spot->quantity : quantity;
  if (!spot && !allowed && static_cast<double>(units) > stock)
    throw Error(ErrorCode::Conflict, formatInsufficientStock(stock, env_.canSeeQuantities));
  state_.cart.push_back(buildNewCartItem(product, spot, units));
  if (spot) {
    notify("success", name + " added as spot-sourced");
  } else if (static_cast<double>(units) <= stock) {
    // Past the checks above, more units than stock means the store allows it, and the cashier is
    // warned instead of stopped.
    notify("success", name + " added to cart");
  } else {
    notify("warning", formatBackorderWarning(stock, static_cast<double>(units), env_.canSeeQuantities));
  }
}

void CartEditor::addServiceToCart(const std::string& serviceId, int64_t quantity) {
  Json service = env_.service(serviceId);
  if (service.is_null()) throw Error(ErrorCode::NotFound, "Service not found");
  if (Json* line = findLine(serviceId)) {
    int64_t wanted = line->at("quantity").get<int64_t>() + quantity;
    if (wanted > kMaxLineQuantity) throw Error(ErrorCode::InvalidArgument, "Quantity is too large");
    updateQuantity(serviceId, wanted);
    return;
  }
  // A service without a numeric is_active counts as active.
  if (num(service, "is_active", 1) == 0) throw Error(ErrorCode::Conflict, "This service is no longer offered");
  state_.cart.push_back(buildNewServiceCartItem(service, quantity));
  notify("success", nameOf(service) + " added to cart");
}

// Sets the line's total; 0 or less removes the line, with its undo notice. Stock rules apply only
// to shelf lines, as services and spot lines draw nothing from the shelf. Every check runs before
// setQuantity, so a refusal leaves the line as it was.
void CartEditor::updateQuantity(const std::string& lineId, int64_t quantity) {
  Json* line = findLine(lineId);
  if (!line) throw Error(ErrorCode::NotFound, "That item is no longer in the cart");
  if (quantity <= 0) {
    removeFromCart(lineId);
    return;
  }
  if (!isServiceLine(*line) && !flag(*line, "is_spot_sourced")) {
    int64_t previous = line->at("quantity").get<int64_t>();
    Json product = env_.product(lineProductId(*line));
    if (product.is_null()) {
      // With no product there is no stock figure to check an increase against, but lowering the
      // count can still go ahead.
      if (quantity > previous)
        throw Error(ErrorCode::Conflict,
                    nameOf(*line) + " is no longer in the catalog; its quantity can only be lowered or removed");
    } else {
      double stock = num(product, "stock");
      if (static_cast<double>(quantity) > stock) {
        if (!env_.settings.allowSaleWithoutStock)
          throw Error(ErrorCode::Conflict, formatInsufficientStock(stock, env_.canSeeQuantities));
        // Warns only on the step that passes the stock: with 5 in stock, going from 4 to 6 warns
        // and going from 6 to 7 does not.
        if (static_cast<double>(previous) <= stock)
          notify("warning", formatBackorderWarning(stock, static_cast<double>(quantity), env_.canSeeQuantities));
      }
    }
  }
  setQuantity(*line, quantity);
}

void CartEditor::removeFromCart(const std::string& lineId) {
  Json* line = findLine(lineId);
  if (!line) throw Error(ErrorCode::NotFound, "That item is no longer in the cart");
  // The name is read first because removeLine makes the pointer invalid.
  std::string name = nameOf(*line);
  removeLine(lineId, true);
  notify("info", name + " removed from cart", "undo");
}

// Puts the last removed line back at the end of the cart, not at its old place. It can be used
// once per removal.
void CartEditor::undoRemove() {
  if (state_.removedLine.is_null()) throw Error(ErrorCode::NotFound, "There is nothing to undo");
  Json line = std::move(state_.removedLine);
  state_.removedLine = nullptr;
  // If the same id has been added again since, the remembered line is dropped, because two lines
  // with one id could not be told apart.
  if (!findLine(line["id"].get<std::string>())) state_.cart.push_back(std::move(line));
}

void CartEditor::clearCart() {
  // The chosen discount type outlives the sale; clearStorage resets that as well.
  std::string type = state_.discountType;
  state_ = CartState{};
  state_.discountType = type;
}

void CartEditor::clearStorage() { state_ = CartState{}; }

// Replaces the lines and forgets any reward or undo line, which belonged to the cart before.
// Arguments left out, or a null markupType, keep the present values.
void CartEditor::restoreCart(const Json& lines, std::optional<double> discount, std::optional<std::string> discountType,
                             std::optional<bool> isResellerSale, Json markupType) {
  state_.cart = lines;
  state_.redeemedOption = nullptr;
  state_.removedLine = nullptr;
  if (discount) state_.discount = *discount;
  if (discountType) state_.discountType = *discountType;
  if (isResellerSale) state_.isResellerSale = *isResellerSale;
  if (!markupType.is_null()) state_.markupType = std::move(markupType);
}

void CartEditor::setDiscount(double value) {
  // Called for the exception it may throw; its result is not used.
  checkedAmount(value, "Discount");
  if (value < 0) throw Error(ErrorCode::InvalidArgument, "Discount cannot be below 0");
  if (state_.discountType == "percentage" && value > 100)
    throw Error(ErrorCode::InvalidArgument, "A percentage discount cannot be above 100");
  state_.discount = value;
  // A discount entered by hand takes the place of a reward, so the two are never combined.
  state_.redeemedOption = nullptr;
}

void CartEditor::setDiscountType(const std::string& type) {
  if (type != "fixed" && type != "percentage")
    throw Error(ErrorCode::InvalidArgument, "Discount type must be \"fixed\" or \"percentage\"");
  // An amount read as a percentage (or the reverse) is never what was meant.
  if (type != state_.discountType) state_.discount = 0;
  state_.discountType = type;
  state_.redeemedOption = nullptr;
}

// A reward is a fixed discount plus a record of where it came from. The fields are set directly
// because setDiscount and setDiscountType would clear that record. The option must have an "id".
void CartEditor::redeemReward(const Json& option) {
  double value = num(option, "discount_value");
  state_.discount = value;
  state_.discountType = "fixed";
  state_.redeemedOption = Json{{"id", option["id"]},
                               {"label", text(option, "label")},
                               {"pointsCost", num(option, "points_cost")},
                               {"discountValue", value}};
}

// The discount goes with the reward that gave it; the type stays as it is.
void CartEditor::clearRedemption() {
  state_.discount = 0;
  state_.redeemedOption = nullptr;
}

// Leaves original_unit_price alone, so that setIsResellerSale(false) can undo the change.
void CartEditor::updateUnitPrice(const std::string& lineId, double price) {
  Json* line = findLine(lineId);
  if (!line) throw Error(ErrorCode::NotFound, "That item is no longer in the cart");
  if (!state_.isResellerSale) throw Error(ErrorCode::Conflict, "Prices can be changed only during a reseller sale");
  checkedAmount(price, "Price");
  if (price < 0) throw Error(ErrorCode::InvalidArgument, "Price cannot be below 0");
  (*line)["unit_price"] = price;
  recomputeSubtotal(*line);
}

// Has three outcomes: a split into a shelf and a spot line, a line turned to spot or updated with
// `config`, or, with neither, a return to the shelf. A split counts only when both parts are above
// 0.
void CartEditor::updateSpotSourcing(const std::string& lineId, const SpotConfig* config,
                                    const std::optional<SpotSplit>& split) {
  Json* found = findLine(lineId);
  if (!found) throw Error(ErrorCode::NotFound, "That item is no longer in the cart");
  if (isServiceLine(*found)) throw Error(ErrorCode::InvalidArgument, "A service cannot be spot-sourced");
  // A copy is taken because the split removes the line that `found` points to.
  Json line = *found;
  const std::string pid = lineProductId(line);
  const Json product = env_.product(pid);
  const bool allowed = env_.settings.allowSaleWithoutStock;
  const double stock = product.is_null() ? num(line, "stock") : num(product, "stock");

  if (split && split->shelfQuantity > 0 && split->spotQuantity > 0) {
    if (!allowed && static_cast<double>(split->shelfQuantity) > stock)
      throw Error(ErrorCode::Conflict, formatInsufficientStock(stock, env_.canSeeQuantities));
    // Both halves are built as copies and the stock check comes first, so an error up to this
    // point leaves the cart unchanged.
    Json shelf = line;
    shelf["id"] = pid;
    shelf["product_id"] = pid;
    shelf["quantity"] = split->shelfQuantity;
    dropSpotFields(shelf);
    recomputeSubtotal(shelf);
    Json spot = line;
    spot["id"] = pid + kSpotSuffix;
    spot["product_id"] = pid;
    spot["quantity"] = split->spotQuantity;
    SpotConfig c = config ? *config : SpotConfig{};
    // The split decides the quantity, so one in the config is ignored.
    c.quantity.reset();
    if (c.sellingPrice) spot["unit_price"] = *c.sellingPrice;
    setSpotFields(spot, c, product);
    recomputeSubtotal(spot);
    // Both ids are cleared before the new pair goes in, so splitting a product that is already
    // split replaces the old pair instead of duplicating it. These removals cannot be undone by
    // undoRemove.
    removeLine(pid, false);
    removeLine(pid + kSpotSuffix, false);
    state_.cart.push_back(std::move(shelf));
    state_.cart.push_back(std::move(spot));
    return;
  }
  if (config) {
    applySpotSourcingConfig(*found, *config, product);
    return;
  }
  // Back to the shelf.
  std::string name = text(line, "name").empty()
                         ? std::string(flag(line, "is_spot_sourced") ? "Spot-sourced item" : "Item")
                         : nameOf(line);
  // A suffixed line is only the spot half of a split, so it is removed rather than turned into a
  // second shelf line. A line also goes when the shelf is empty and the store does not sell
  // without stock.
  if (endsWith(lineId, kSpotSuffix) || (stock <= 0 && !allowed)) {
    removeLine(lineId, false);
    notify("info", name + " removed from cart (no shelf stock available)");
    return;
  }
  dropSpotFields(*found);
  // A spot line may hold more than the shelf does: 5 units with 3 in stock become 3.
  if (!allowed)
    (*found)["quantity"] = std::min<int64_t>((*found)["quantity"].get<int64_t>(), static_cast<int64_t>(stock));
  // The spot selling price ends with the spot sourcing. During a reseller sale the price stays,
  // since it may have been set by hand.
  if (!state_.isResellerSale) (*found)["unit_price"] = num(*found, "original_unit_price", num(*found, "unit_price"));
  recomputeSubtotal(*found);
}

// Turning it on changes no prices. Turning it off returns each line to its original price, which
// also drops a spot line's own selling price, and forgets the markup type.
void CartEditor::setIsResellerSale(bool on) {
  if (on && !env_.settings.markupSalesEnabled)
    throw Error(ErrorCode::Conflict, "Reseller sales are not turned on for this store");
  state_.isResellerSale = on;
  if (on) return;
  for (Json& line : state_.cart) {
    line["unit_price"] = num(line, "original_unit_price", num(line, "unit_price"));
    recomputeSubtotal(line);
  }
  state_.markupType = nullptr;
}

void CartEditor::setMarkupType(const std::string& type) {
  if (type != "reseller" && type != "store")
    throw Error(ErrorCode::InvalidArgument, "Markup type must be \"reseller\" or \"store\"");
  // The sale must be switched on first, because switching it off clears the markup type.
  if (!state_.isResellerSale) throw Error(ErrorCode::Conflict, "Turn on the reseller sale first");
  state_.markupType = type;
}

// Builds the page's view from copies, leaving the state untouched. It adds to each line what
// depends on the catalog and settings now, and takes the totals from the stored lines and
// discount.
Json cartView(const CartState& state, const CartEnvironment& env) {
  Json view = cartStateJson(state);
  Json lines = Json::array();
  for (const Json& stored : state.cart) {
    Json line = stored;
    bool service = isServiceLine(line);
    Json current = service ? env.service(text(line, "id")) : env.product(lineProductId(line));
    // A line is unavailable once its product or service is gone from the catalog, or once a
    // service is inactive.
    line["available"] = !current.is_null() && (!service || num(current, "is_active", 1) != 0);
    // Stays 0 for services and spot lines, which need no shelf stock. A shelf line of 5 with a
    // stock of 3 is short by 2.
    int64_t shortBy = 0;
    if (!service && !flag(line, "is_spot_sourced"))
      shortBy = std::max<int64_t>(0, line["quantity"].get<int64_t>() - static_cast<int64_t>(num(line, "stock")));
    line["short_by"] = shortBy;
    line["display_name"] = displayName(text(line, "name"), env.settings.uppercaseDisplay);
    lines.push_back(std::move(line));
  }
  view["cart"] = std::move(lines);
  CartTotals totals = cartTotals(state.cart, state.discount, state.discountType, env.settings.vatPercentage);
  view["subtotal"] = totals.subtotal;
  view["discountAmount"] = totals.discountAmount;
  view["calculatedDiscount"] = totals.discountAmount;
  view["tax"] = totals.tax;
  view["total"] = totals.total;
  view["vatPercentage"] = env.settings.vatPercentage;
  // The store settings decide which controls the panel offers; the page
  // shows them as told rather than reading the settings again.
  view["offers"] = Json{{"resellerSale", env.settings.markupSalesEnabled && !state.cart.empty()},
                        {"rewards", env.settings.loyaltyEnabled},
                        {"stockLevels", env.settings.displayStockLevels},
                        {"saleWithoutStock", env.settings.allowSaleWithoutStock}};
  return view;
}

}  // namespace kelvane::pos
