// Inline script discovery and hashing, used when the asset table is built
// (and by tests that check the policy against a page).
#include "host/bundle/inline_scripts.h"

#include <sodium.h>

#include <cctype>

namespace kelvane::host {
namespace {

// Finds the script texts in a page and turns a text into its policy source. `inlineScripts` moves
// from one "<" to the next, skips comments, lets `readAttributes` find the end of each script tag
// and whether it has a `src`, and collects the text up to the closing tag. Line breaks are
// normalised before the text is returned, so a caller can pass it straight to `scriptHashSource`
// and get the hash a browser computes. No state is kept between calls.
bool startsWithNoCase(std::string_view text, size_t at, std::string_view prefix) {
  // The first test must come first: `text.size() - at` is unsigned and would wrap to a huge
  // number.
  if (at > text.size() || text.size() - at < prefix.size()) return false;
  // Only `text` is lower-cased, so `prefix` must be given in lower case.
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
  return true;
}

// Tells `<script>` from `<scripts>`. False at the end of the text, so a caller that accepts a name
// ending there must test for it separately.
bool endsTagName(std::string_view text, size_t at) {
  if (at >= text.size()) return false;
  char c = text[at];
  return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string normaliseNewlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // Skips the LF of a CR LF pair: "a\r\nb\rc" becomes "a\nb\nc".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Reads the attributes of a start tag from just after its name. Sets `end`
// to the index after '>' and `hasSrc` when a `src` attribute is present.
void readAttributes(std::string_view html, size_t pos, size_t& end, bool& hasSrc) {
  hasSrc = false;
  while (pos < html.size()) {
    char c = html[pos];
    if (c == '>') {
      end = pos + 1;
      return;
    }
    if (std::isspace(static_cast<unsigned char>(c)) || c == '/') {
      ++pos;
      continue;
    }
    size_t nameStart = pos;
    while (pos < html.size() && !std::isspace(static_cast<unsigned char>(html[pos])) && html[pos] != '=' &&
           html[pos] != '>' && html[pos] != '/')
      ++pos;
    std::string name(html.substr(nameStart, pos - nameStart));
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The whole name is compared, so `data-src` does not count.
    if (name == "src") hasSrc = true;
    while (pos < html.size() && std::isspace(static_cast<unsigned char>(html[pos]))) ++pos;
    if (pos < html.size() && html[pos] == '=') {
      ++pos;
      while (pos < html.size() && std::isspace(static_cast<unsigned char>(html[pos]))) ++pos;
      if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
        // Inside quotes a ">" is part of the value and does not end the tag.
        char quote = html[pos++];
        while (pos < html.size() && html[pos] != quote) ++pos;
        if (pos < html.size()) ++pos;
      } else {
        while (pos < html.size() && !std::isspace(static_cast<unsigned char>(html[pos])) && html[pos] != '>') ++pos;
      }
    }
  }
  // The tag was never closed; this keeps the caller's `substr` in range.
  end = html.size();
}

}  // namespace

std::vector<std::string> inlineScripts(std::string_view html) {
  std::vector<std::string> scripts;
  size_t pos = 0;
  while (pos < html.size()) {
    size_t lt = html.find('<', pos);
    if (lt == std::string_view::npos) break;
    if (html.compare(lt, 4, "<!--") == 0) {
      size_t close = html.find("-->", lt + 4);
      // A comment that is never closed hides the rest of the page.
      pos = close == std::string_view::npos ? html.size() : close + 3;
      continue;
    }
    if (startsWithNoCase(html, lt, "<script") && endsTagName(html, lt + 7)) {
      size_t contentStart = 0;
      bool hasSrc = false;
      readAttributes(html, lt + 7, contentStart, hasSrc);
      size_t close = contentStart;
      while (true) {
        close = html.find('<', close);
        if (close == std::string_view::npos) {
          close = html.size();
          break;
        }
        // A "<" in code such as "a<b" does not end the script; only a complete closing tag name
        // does.
        if (startsWithNoCase(html, close, "</script") && (close + 8 == html.size() || endsTagName(html, close + 8)))
          break;
        ++close;
      }
      if (!hasSrc) scripts.push_back(normaliseNewlines(html.substr(contentStart, close - contentStart)));
      // Resumes at the closing tag, which does not match "<script" and is stepped over. Text of a
      // script with `src` is skipped as well.
      pos = close;
      continue;
    }
    pos = lt + 1;
  }
  return scripts;
}

std::string scriptHashSource(std::string_view scriptText) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(scriptText.data()), scriptText.size());
  // 32 digest bytes make 44 characters; the length macro also counts the terminating zero.
  char encoded[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(encoded, sizeof encoded, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + encoded + "'";
}

}  // namespace kelvane::host
