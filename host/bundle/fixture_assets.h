// Test support: a small asset table built in memory from (path, content)
// pairs, compressed and hashed the way the build's generator does it.
#pragma once

#include <brotli/encode.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "host/bundle/asset_table.h"
#include "host/bundle/inline_scripts.h"

namespace kelvane::host::testing {

class FixtureAssets {
 public:
  explicit FixtureAssets(const std::map<std::string, std::string>& files) {
    for (const auto& [path, content] : files) {
      Stored stored;
      stored.path = path;
      stored.size = content.size();
      size_t size = BrotliEncoderMaxCompressedSize(content.size()) + 16;
      stored.compressed.resize(size);
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                            reinterpret_cast<const uint8_t*>(content.data()), &size,
                            reinterpret_cast<uint8_t*>(stored.compressed.data()));
      stored.compressed.resize(size);
      if (path.size() > 5 && path.compare(path.size() - 5, 5, ".html") == 0)
        for (const std::string& script : inlineScripts(content)) stored.hashes.push_back(scriptHashSource(script));
      stored_.push_back(std::move(stored));
    }
    for (Stored& s : stored_) {
      for (const std::string& h : s.hashes) s.hashPointers.push_back(h.c_str());
      entries_.push_back(AssetEntry{s.path.c_str(), reinterpret_cast<const unsigned char*>(s.compressed.data()),
                                    s.compressed.size(), s.size, s.hashPointers.data(), s.hashPointers.size()});
    }
    table_ = AssetTable{entries_.data(), entries_.size()};
  }
  FixtureAssets(const FixtureAssets&) = delete;
  FixtureAssets& operator=(const FixtureAssets&) = delete;

  const AssetTable& table() const { return table_; }
  // Breaks an entry's recorded size, as a damaged build would.
  void damage(size_t index) { entries_[index].size += 1; }

 private:
  struct Stored {
    std::string path;
    std::string compressed;
    size_t size = 0;
    std::vector<std::string> hashes;
    std::vector<const char*> hashPointers;
  };
  std::vector<Stored> stored_;  // std::map order: sorted by path, as the table requires
  std::vector<AssetEntry> entries_;
  AssetTable table_{nullptr, 0};
};

}  // namespace kelvane::host::testing
