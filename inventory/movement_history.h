// The History tab of a product: its activity-log entries (and the cost
// corrections of its batches) merged with its movements, each with the
// title and description the tab shows, so no screen composes them itself.
#pragma once

#include <optional>
#include <string>

#include "store/database.h"

namespace kelvane::inventory {

// {entries: [{kind ("audit" | "movement"), id, title, description,
// created_at, user_name (null: "System"), action | display_type, quantity}]}
// newest first. With `userId`, only that user's entries (the entry's user,
// the movement's performer). Soft-deleted rows stay: history keeps them.
// Cost figures appear only with `canSeeCosts`. Refuses a product not in the
// store ("Product not found"); a deleted product's history still reads.
store::Json getProductHistory(store::Database& db, const std::string& storeId, const std::string& productId,
                              const std::optional<std::string>& userId, bool canSeeCosts);

}  // namespace kelvane::inventory
