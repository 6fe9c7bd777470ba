// The paper the receipt printer of this device takes. It is a property of
// the terminal, not of the store or the user, so it lives in device storage
// under "receipt_paper_size".
#pragma once

#include <optional>
#include <string>

#include "platform/ports.h"

namespace kelvane::pos::receipts {

enum class PaperSize { Thermal, A4 };

inline constexpr const char* kPaperSizeKey = "receipt_paper_size";

// "thermal" / "a4".
const char* paperSizeName(PaperSize size);
// The size named `text` exactly, or nothing.
std::optional<PaperSize> parsePaperSize(const std::string& text);

// The stored size; "thermal" when the value is missing, unrecognised or the
// storage cannot be read.
PaperSize readPaperSize(platform::KeyValueStorage& local);
// Stores `size`. Throws Error(unavailable) when the storage refuses, so the
// page never shows a choice a restart would forget.
void writePaperSize(platform::KeyValueStorage& local, PaperSize size);

}  // namespace kelvane::pos::receipts
