// Base URL resolution for the cloud client.
#include "sync/base_url.h"

#include "store/preferences.h"

#ifndef KELVANE_CLOUD_API_URL
#define KELVANE_CLOUD_API_URL "https://api.kelvane.app/api/v1"
#endif

namespace kelvane::sync {
namespace prefs = store::preferences;
namespace {

std::string normalise(const std::string& url) {
  size_t begin = url.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  size_t end = url.find_last_not_of(" \t\r\n");
  std::string out = url.substr(begin, end - begin + 1);
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

std::string buildApiBaseUrl() { return normalise(KELVANE_CLOUD_API_URL); }

// Normalises again on reading, so an override stored by some other route with blanks or slashes
// still joins cleanly with paths that start with "/".
std::string getBaseURL(platform::KeyValueStorage& local) {
  auto stored = prefs::readString(local, prefs::StorageKeys::apiUrl);
  if (stored) {
    std::string url = normalise(*stored);
    if (!url.empty()) return url;
  }
  return buildApiBaseUrl();
}

void setBaseURL(platform::KeyValueStorage& local, const std::string& url) {
  std::string value = normalise(url);
  // Removing the key, rather than storing an empty string, lets getBaseURL fall back to the
  // build's URL.
  if (value.empty())
    prefs::removeKey(local, prefs::StorageKeys::apiUrl);
  else
    prefs::writeString(local, prefs::StorageKeys::apiUrl, value);
}

}  // namespace kelvane::sync
