// Lookup and expansion of asset table entries.
#include "host/bundle/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>

namespace kelvane::host {

const AssetEntry* AssetTable::find(std::string_view path) const {
  const AssetEntry* end = entries + count;
  const AssetEntry* it =
      std::lower_bound(entries, end, path, [](const AssetEntry& e, std::string_view p) { return e.path < p; });
  if (it == end || std::string_view(it->path) != path) return nullptr;
  return it;
}

std::optional<std::string> expandAsset(const AssetEntry& entry) {
  // One spare byte: a stream that expands to more than the recorded size
  // fills it and is caught below instead of being cut short silently.
  std::string out(entry.size + 1, '\0');
  size_t size = out.size();
  BrotliDecoderResult result =
      BrotliDecoderDecompress(entry.compressedSize, entry.compressed, &size, reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry.size) return std::nullopt;
  out.resize(size);
  return out;
}

}  // namespace kelvane::host
