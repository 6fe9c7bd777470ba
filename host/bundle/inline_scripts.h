// Finding the inline scripts of an HTML page and the policy source that
// allows each one. The build runs this over every page of the bundle, so the
// policy sent with a page names exactly the scripts that page carries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvane::host {

// The text of every <script> element without a `src` attribute, in document
// order, with line breaks normalised as an HTML parser does (CR LF and lone
// CR become LF). Scripts inside HTML comments are not scripts.
std::vector<std::string> inlineScripts(std::string_view html);

// The policy source allowing a script with exactly this text:
// "'sha256-<base64 of the SHA-256 of its UTF-8 bytes>'".
std::string scriptHashSource(std::string_view scriptText);

}  // namespace kelvane::host
