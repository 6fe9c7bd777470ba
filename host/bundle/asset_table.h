// The asset table: every file of the UI's build output, compressed with
// Brotli and compiled into the program. The build generates the table
// (make_asset_table.cpp) from ui/dist, or from a one-page fallback when the
// UI has not been built; entries are sorted by path so lookups are a binary
// search.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane::host {

struct AssetEntry {
  const char* path;                       // absolute, starting with "/" ("/index.html")
  const unsigned char* compressed;        // Brotli stream
  std::size_t compressedSize;
  std::size_t size;                       // expanded size
  const char* const* inlineScriptHashes;  // "'sha256-<base64>'" of each inline script (HTML pages)
  std::size_t inlineScriptHashCount;
};

struct AssetTable {
  const AssetEntry* entries;  // sorted by path (byte order)
  std::size_t count;

  // The entry for an absolute path, or nullptr.
  const AssetEntry* find(std::string_view path) const;
};

// The table compiled into this program.
const AssetTable& embeddedAssets();

// Expands an entry. Returns nullopt when the data is not a valid Brotli
// stream of the recorded size (a damaged build).
std::optional<std::string> expandAsset(const AssetEntry& entry);

}  // namespace kelvane::host
