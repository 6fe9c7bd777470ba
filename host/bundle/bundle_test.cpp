// Bundle serving: request path resolution, UTF-8 repair, content types, the
// content security policy with per-page script hashes, and the injected
// script.
#include "host/bundle/bundle.h"

#include <gtest/gtest.h>

#include "host/bundle/content_policy.h"
#include "host/bundle/fixture_assets.h"
#include "host/bundle/inline_scripts.h"
#include "host/bundle/request_path.h"
#include "platform/fakes/fakes.h"

namespace kelvane::host {
namespace {

using testing::FixtureAssets;

// Checks how request paths resolve, how pages are scanned and hashed, and what a finished response
// holds. Tests that need files build a `FixtureAssets` from a map of paths and contents and pass
// its `table()` to `resolveRequestPath` or `serveFromTable`; the fixture must stay alive while a
// result's `entry` is read, because that points into it. The fixture computes its script hashes
// with `inlineScripts` and `scriptHashSource`, so both are also checked against fixed text in
// tests of their own. One test goes through `serveBundlePath` to the embedded bundle instead. The
// constant below is U+FFFD in UTF-8.
const std::string kReplacement = "\xEF\xBF\xBD";

// Holds competing names on purpose: `/settings` could mean `/settings.html` or
// `/settings/index.html`, while `/inventory` exists only as a directory page. Removing one of a
// pair would leave the order of candidates untested.
const std::map<std::string, std::string>& siteFiles() {
  static const std::map<std::string, std::string> files = {
      {"/index.html", "<html><head></head><body>home</body></html>"},
      {"/pos.html", "<html><head></head><body>pos</body></html>"},
      {"/settings.html", "<html><head></head><body>settings</body></html>"},
      {"/settings/index.html", "<html><head></head><body>settings dir</body></html>"},
      {"/settings/staff.html", "<html><head></head><body>staff</body></html>"},
      {"/settings/staff/index.html", "<html><head></head><body>staff dir</body></html>"},
      {"/inventory/index.html", "<html><head></head><body>inventory dir</body></html>"},
      {"/assets/app-3f2a.js", "export const x = 1;"},
      {"/caf\xC3\xA9.html", "cafe"},
      {"/caf" + kReplacement + ".html", "replaced"},
      {"/a%.html", "literal percent"},
  };
  return files;
}

// Each request is decoded, loses one trailing "/", and is then tried as the path, the path +
// ".html", the path + "/index.html" and finally "/index.html". For "/inventory" the first two miss
// and the third is found. For "/pos//" one "/" remains, so the tries are "/pos/", "/pos/.html" and
// "/pos//index.html", and the home page answers.
TEST(RequestPath, ResolvesEachPathToTheFirstCandidateThatExists) {
  FixtureAssets assets(siteFiles());
  struct Case {
    const char* request;
    const char* asset;
  };
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/pos", "/pos.html"},
      {"/pos/", "/pos.html"},
      {"/pos.html", "/pos.html"},
      {"/pos?tab=cart", "/pos.html"},
      // A page file wins over a directory of the same name.
      {"/settings", "/settings.html"},
      {"/settings/", "/settings.html"},
      {"/settings/staff", "/settings/staff.html"},
      {"/inventory", "/inventory/index.html"},
      {"/inventory/", "/inventory/index.html"},
      {"/assets/app-3f2a.js", "/assets/app-3f2a.js"},
      // A percent-encoded "/" resolves like the decoded one.
      {"/settings%2Fstaff", "/settings/staff.html"},
      {"/settings%2fstaff%2F", "/settings/staff.html"},
      {"/caf%C3%A9", "/caf\xC3\xA9.html"},
      // Invalid UTF-8 is replaced, not refused.
      {"/caf%E9", "/caf\xEF\xBF\xBD.html"},
      // A "%" without two hex digits stays as it is.
      {"/a%", "/a%.html"},
      // Only one trailing "/" is removed.
      {"/pos//", "/index.html"},
      // Paths that name no file fall back to the home page.
      {"/no/such/route", "/index.html"},
      {"/assets/missing.js", "/index.html"},
      {"//", "/index.html"},
  };
  for (const Case& c : cases) {
    PathResolution r = resolveRequestPath(assets.table(), c.request);
    // A fatal check, because `entry` is null unless the kind is `Found` and the next line reads
    // through it.
    ASSERT_EQ(r.kind, PathResolution::Kind::Found) << c.request;
    EXPECT_STREQ(r.entry->path, c.asset) << c.request;
  }
}

// The check runs on the decoded path, segment by segment, so "%2E%2E" and "..%2f" are caught like
// the plain spelling. "/../" is caught too: removing its trailing "/" still leaves a ".." segment.
TEST(RequestPath, RefusesADotDotSegmentInAnySpelling) {
  FixtureAssets assets(siteFiles());
  for (const char* request : {"/../index.html", "/a/..", "/a/../pos", "/%2E%2E/pos", "/a%2F..%2Fpos", "/..%2fpos",
                              "/assets/%2e%2e/%2e%2e/etc/passwd", "/../"}) {
    PathResolution r = resolveRequestPath(assets.table(), request);
    EXPECT_EQ(r.kind, PathResolution::Kind::Refused) << request;
    EXPECT_EQ(r.message, "Bad request path: a \"..\" segment is not allowed") << request;
  }
  // Dots inside a name are not a ".." segment.
  EXPECT_EQ(resolveRequestPath(assets.table(), "/a..b").kind, PathResolution::Kind::Found);
  // `Found` here means the home page: no file has this name, so the last candidate answers. What
  // matters is that the path is not refused.
  EXPECT_EQ(resolveRequestPath(assets.table(), "/...").kind, PathResolution::Kind::Found);
}

// Leaves "/index.html" out of the table, since with it present the last candidate would match and
// `NotFound` could not occur.
TEST(RequestPath, WithoutAnIndexPageAMissingFileIsNotFound) {
  FixtureAssets assets(std::map<std::string, std::string>{{"/pos.html", "pos"}});
  EXPECT_EQ(resolveRequestPath(assets.table(), "/pos").kind, PathResolution::Kind::Found);
  PathResolution r = resolveRequestPath(assets.table(), "/elsewhere");
  EXPECT_EQ(r.kind, PathResolution::Kind::NotFound);
  EXPECT_EQ(r.message, "Not found: /elsewhere");
  // The same miss seen in the response, where `NotFound` becomes status 404 with a plain-text
  // message.
  BundleResponse response = serveFromTable(assets.table(), "/elsewhere", "n", "");
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.contentType, "text/plain");
}

// The number of replacements depends on how far a sequence was valid before it broke. E2 82 is a
// good start cut short, so both bytes become one U+FFFD. In ED A0 80 the second byte is already
// out of range after ED, so ED is replaced alone, and A0 and 80 follow as stray bytes, giving
// three.
TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubsequenceOnce) {
  struct Case {
    std::string in, out;
  };
  const std::string R = kReplacement;
  // An "x" follows the escapes because a C++ hex escape takes in every hex digit after it; a
  // letter from a to f there would change the byte being tested.
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"caf\xE9", "caf" + R},
      {"\xE2\x82", R},                 // truncated three-byte sequence: one replacement
      {"\xE2\x82x", R + "x"},          // cut short by an ASCII byte
      {"\xC0\xAF", R + R},             // overlong encodings are never valid
      {"\xED\xA0\x80", R + R + R},     // an encoded surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
      {"\x80x", R + "x"},              // a stray continuation byte
  };
  for (const Case& c : cases) EXPECT_EQ(utf8Lossy(c.in), c.out) << c.in;
  // "%41" and "%2f" decode to "A" and "/". "%zz" has no hex digits and "%4" ends one digit short,
  // so both stay as written.
  EXPECT_EQ(percentDecodeLossy("%41%2f%zz%4"), "A/%zz%4");
}

// Only the part after the last "/" is searched for a dot, so "/dir.v2/file" has no extension.
// "/.htaccess" does have one, "htaccess", which is not in the list and gets the fallback type.
// "PNG" matches because the extension is lower-cased first.
TEST(ContentType, FollowsTheFileExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},          {"/assets/app.js", "text/javascript"},
      {"/assets/worker.mjs", "text/javascript"}, {"/assets/app.css", "text/css"},
      {"/sql-wasm.wasm", "application/wasm"}, {"/manifest.json", "application/json"},
      {"/favicon.svg", "image/svg+xml"},     {"/favicon.ico", "image/x-icon"},
      {"/logo.PNG", "image/png"},            {"/fonts/inter.woff2", "font/woff2"},
      {"/route.txt", "text/plain"},          {"/.htaccess", "application/octet-stream"},
      {"/LICENSE", "application/octet-stream"}, {"/dir.v2/file", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(contentTypeFor(path), type) << path;
}

// The page mixes three scripts to be found with near misses: a `src` attribute quoted and
// unquoted, a commented-out script, and a `<scripts>` tag. `data-src` must not count as `src`, and
// the closing tag with spaces before ">" must still end the last script.
TEST(InlineScripts, FindsOnlyInlineScriptsOutsideComments) {
  std::string html =
      "<html><head>"
      "<script type=\"module\" crossorigin src=\"/assets/app.js\"></script>"
      "<SCRIPT>console.log(1)</SCRIPT>"
      "<!-- <script>commented()</script> -->"
      "<script data-src='x' type='module'>first()\r\nsecond()\r</script>"
      "<scripts>not a script</scripts>"
      "<script src=/inline-looking.js>ignored()</script>"
      "</head><body><script>\nlast()</script  ></body></html>";
  std::vector<std::string> scripts = inlineScripts(html);
  // Fatal, so that the indexing below cannot run past the end of a shorter list.
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[0], "console.log(1)");
  EXPECT_EQ(scripts[1], "first()\nsecond()\n");  // line breaks as the browser's parser sees them
  // The line break right after the opening tag belongs to the script's text; dropping it would
  // change the hash and the browser would block the script.
  EXPECT_EQ(scripts[2], "\nlast()");
}

TEST(InlineScripts, HashSourceIsTheBase64Sha256OfTheText) {
  // The worked example of the policy standard's documentation.
  EXPECT_EQ(scriptHashSource("alert('Hello, world.');"), "'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='");
  // The text of the `<SCRIPT>` element in the scanning test, as a second fixed value.
  EXPECT_EQ(scriptHashSource("console.log(1)"), "'sha256-CihokcEcBW4atb/CW/XWsvWwbTjqwQlE9nj9ii5ww5M='");
}

// Returns an empty string when the header is absent. A test that a hash is missing from the policy
// would then pass too, so pair it with a check that something is present.
std::string cspOf(const BundleResponse& response) {
  for (const auto& [name, value] : response.headers)
    if (name == "Content-Security-Policy") return value;
  return "";
}

// Follows one page through the whole path: the theme script is allowed by its hash, and the
// injected script, whose hash is not listed, by the nonce. The policy is compared as a whole
// string, so a change to any directive or to their order in `contentSecurityPolicy` must be made
// here as well.
TEST(ServeBundle, HtmlCarriesThePolicyWithItsOwnScriptHashesAndTheNonce) {
  const std::string theme = "document.documentElement.dataset.theme = localStorage.getItem('t') || 'light';";
  FixtureAssets assets(std::map<std::string, std::string>{
      {"/index.html", "<!doctype html><html><head><script>" + theme + "</script></head><body></body></html>"},
      {"/pos.html", "<html><head><script>console.log(1)</script></head></html>"},
      {"/assets/app.js", "export {}"},
  });
  BundleResponse home = serveFromTable(assets.table(), "/", "N0nce", "window.injected = 1;");
  ASSERT_EQ(home.status, 200);
  EXPECT_EQ(home.contentType, "text/html");
  std::string csp = cspOf(home);
  EXPECT_EQ(csp,
            "default-src 'self'; "
            "script-src 'self' 'wasm-unsafe-eval' " + scriptHashSource(theme) + " 'nonce-N0nce'; "
            "style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob: https:; "
            "font-src 'self' data:; "
            "media-src 'self' blob:; "
            "worker-src 'self' blob:; "
            "connect-src 'self' ipc: http://ipc.localhost https: http://localhost:* http://127.0.0.1:* "
            "http://10.0.2.2:* ws://localhost:* http://kelvane.localhost:3000; "
            "frame-src 'none'; object-src 'none'; base-uri 'self'; form-action 'self'");
  // A script differing by one character from the built page is not allowed.
  std::string tampered = theme;
  // Swaps the final ";" for a space, so the length stays the same and only the content differs.
  tampered.back() = ' ';
  EXPECT_EQ(csp.find(scriptHashSource(tampered)), std::string::npos);
  // Each page lists its own scripts only.
  std::string posCsp = cspOf(serveFromTable(assets.table(), "/pos", "N0nce", ""));
  EXPECT_NE(posCsp.find(scriptHashSource("console.log(1)")), std::string::npos);
  EXPECT_EQ(posCsp.find(scriptHashSource(theme)), std::string::npos);

  // The injected script comes before the page's own, so what it sets up is there when the theme
  // script runs. The page's script text must stay untouched, or its listed hash would no longer
  // match.
  EXPECT_EQ(home.body,
            "<!doctype html><html><head><script nonce=\"N0nce\">window.injected = 1;</script><script>" + theme +
                "</script></head><body></body></html>");

  // A script file passes through unchanged: the injected script is given here too but must not
  // appear, and no policy header is sent.
  BundleResponse script = serveFromTable(assets.table(), "/assets/app.js", "N0nce", "window.injected = 1;");
  EXPECT_EQ(script.contentType, "text/javascript");
  EXPECT_EQ(script.body, "export {}");
  EXPECT_TRUE(script.headers.empty());
}

TEST(ServeBundle, RefusedAndDamagedRequestsAnswerWithAnErrorStatus) {
  FixtureAssets assets(std::map<std::string, std::string>{{"/index.html", "<html></html>"}, {"/pos.html", "<html></html>"}});
  BundleResponse refused = serveFromTable(assets.table(), "/assets/%2E%2E/pos", "n", "");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "Bad request path: a \"..\" segment is not allowed");
  // Entries follow the sorted order of the map, so index 1 is "/pos.html". Its recorded size is
  // now one more than its content expands to, which must give an error status, not a wrong page.
  assets.damage(1);
  BundleResponse damaged = serveFromTable(assets.table(), "/pos", "n", "");
  EXPECT_EQ(damaged.status, 500);
  EXPECT_EQ(damaged.body, "The bundled file /pos.html is damaged");
}

// "S" marks where the script element belongs and is replaced before comparing. It must be the
// first capital S in `expected`, as `find` stops there. The `<header>` case guards against
// matching on the first letters of a tag, and the comment case against a `<head>` that is not a
// real tag.
TEST(InjectIntoHead, PlacesTheScriptAtTheStartOfHead) {
  struct Case {
    const char* html;
    const char* expected;
  };
  const Case cases[] = {
      {"<html><head><title>t</title></head></html>", "<html><head>S<title>t</title></head></html>"},
      {"<HTML><HEAD lang=\"en\"><title>t</title>", "<HTML><HEAD lang=\"en\">S<title>t</title>"},
      {"<html><body><header>h</header></body></html>", "<html>S<body><header>h</header></body></html>"},
      {"<!-- <head> --><head></head>", "<!-- <head> --><head>S</head>"},
      {"<!DOCTYPE html><p>bare</p>", "<!DOCTYPE html>S<p>bare</p>"},
      {"<p>bare</p>", "S<p>bare</p>"},
  };
  for (const Case& c : cases) {
    std::string expected = c.expected;
    expected.replace(expected.find('S'), 1, "<script nonce=\"n\">go()</script>");
    EXPECT_EQ(injectIntoHead(c.html, "n", "go()"), expected) << c.html;
  }
  // An empty script adds no element at all, not even an empty one.
  EXPECT_EQ(injectIntoHead("<head></head>", "n", ""), "<head></head>");
  // The script cannot close its own element early.
  EXPECT_EQ(injectIntoHead("<head>", "n", "s = '</script><b>';"), "<head><script nonce=\"n\">s = '<\\/script><b>';</script>");
}

// Runs against the real embedded files, so it checks only what holds for any build. Both requests
// pass the same nonce and no script, so the fallback route must give exactly the home page's body.
TEST(ServeBundle, TheEmbeddedBundleServesItsHomePage) {
  BundleResponse home = serveBundlePath("/", "abc", "");
  EXPECT_EQ(home.status, 200);
  EXPECT_EQ(home.contentType, "text/html");
  EXPECT_NE(cspOf(home).find("'nonce-abc'"), std::string::npos);
  EXPECT_EQ(serveBundlePath("/no/such/route", "abc", "").body, home.body);
}

// 18 bytes give 18 / 3 * 4 = 24 characters with no padding, which is why "=" is missing from the
// allowed set. The two nonces differ because the second call draws further bytes from the same
// seeded source.
TEST(Nonce, IsFreshBase64OfTheRandomPort) {
  platform::SeededRandom random(7);
  std::string a = newNonce(random), b = newNonce(random);
  EXPECT_EQ(a.size(), 24u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"), std::string::npos);
}

}  // namespace
}  // namespace kelvane::host
