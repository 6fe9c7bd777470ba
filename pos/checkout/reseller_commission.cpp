/*
 * Settles a reseller sale's commission by checking the sale and writing its redeemed fields in one
 * transaction, so a later claim finds the flag already set. The claim type is checked before the
 * database is touched, and it decides both the amount recorded and the notice returned. A refusal
 * leaves by exception, so the notice is built only once the transaction has returned.
 */
#include "pos/checkout/reseller_commission.h"

#include "store/field_error.h"
#include "store/write_path.h"

namespace kelvane::pos {

using Json = nlohmann::json;

Json redeemResellerCommission(store::Database& db, const std::string& storeId, const std::string& saleId,
                              const std::optional<std::string>& userId, const std::string& claimType) {
  if (claimType != "commission" && claimType != "store_claim")
    throw FieldError(ErrorCode::InvalidArgument, "claimType", "The claim type must be \"commission\" or \"store_claim\"");
  db.transaction([&] {
    Json rows = db.query(
        "SELECT is_reseller_sale, reseller_commission_redeemed, reseller_commission_amount FROM sales "
        "WHERE id = ? AND store_id = ? AND COALESCE(_deleted, 0) = 0",
        Json::array({saleId, storeId}));
    if (rows.empty()) throw Error(ErrorCode::NotFound, "Sale not found");
    const Json& sale = rows[0];
    // A null flag differs from 1 and is refused here, whereas a null redeemed flag below counts as
    // not yet redeemed.
    if (sale.value("is_reseller_sale", Json(0)) != 1)
      throw Error(ErrorCode::Conflict, "This sale has no reseller commission to redeem");
    if (sale.value("reseller_commission_redeemed", Json(0)) == 1)
      throw Error(ErrorCode::Conflict, "This commission has already been redeemed");
    const Json& amount = sale["reseller_commission_amount"];
    store::WriteOptions options;
    options.storeId = storeId;
    options.action = "RESELLER_COMMISSION_REDEEMED";
    options.correlationId = saleId;
    // For a commission of 120, "commission" records 120 and "store_claim" records 0. A null amount
    // is recorded as 0 for either type.
    store::update(db, "sales", saleId,
                  Json{{"reseller_commission_redeemed", 1},
                       {"reseller_commission_redeemed_amount",
                        claimType == "store_claim" ? 0.0 : (amount.is_number() ? amount.get<double>() : 0.0)},
                       {"reseller_commission_claim_type", claimType},
                       {"reseller_commission_redeemed_at", store::isoNow(db)},
                       {"reseller_commission_redeemed_by", userId ? Json(*userId) : Json(nullptr)}},
                  options);
  });
  std::string message = claimType == "store_claim" ? "Markup kept as store profit" : "Commission redeemed";
  return Json{{"success", true}, {"notices", Json::array({{{"level", "success"}, {"message", message}}})}};
}

}  // namespace kelvane::pos
