/*
 * Pins down which text, e-mail addresses and bodies the field readers accept, and the exact
 * refusal for the rest. Tables hold inputs beside their expected outcome, and a loop feeds each
 * row to the function under test. Refusals are caught as HttpError so that status, code and
 * message can all be compared, since clients see all three. Limits are tested on both sides, for
 * example 64 and 65 bytes before the '@', or 32 and 33 levels of nesting.
 */
#include "cloud/http/fields.h"

#include <gtest/gtest.h>

namespace kelvane::cloud::http {
namespace {

TEST(Fields, EmailAddresses) {
  struct Case {
    std::string email;
    bool valid;
  };
  const Case cases[] = {
      {"owner@example.com", true},
      {"first.last+tag@mail.sub.example.co", true},
      {"o'brien_99@x-y.ng", true},
      {"a@b.cd", true},
      {"a@.....xx", false},  // empty domain labels
      {"a@x..com", false},
      {"a@.example.com", false},
      {"a@example.com.", false},
      {"a@-example.com", false},
      {"a@example-.com", false},
      {"a@exa_mple.com", false},
      {"a@example.c", false},
      {"a@example.c0m", false},
      {"a@localhost", false},
      {"@example.com", false},
      {"a@@example.com", false},
      {"a b@example.com", false},
      {".a@example.com", false},
      {"a.@example.com", false},
      {"a..b@example.com", false},
      {"a\"b@example.com", false},
      {std::string("a\0b@example.com", 15), false},
      {"a\x1b[2J@example.com", false},
      {"a\x7f@example.com", false},
      {"caf\xc3\xa9@example.com", false},
      {std::string(64, 'a') + "@example.com", true},
      {std::string(65, 'a') + "@example.com", false},
      {"a@" + std::string(63, 'd') + ".com", true},
      {"a@" + std::string(64, 'd') + ".com", false},
      {"a@" + std::string(63, 'd') + "." + std::string(63, 'd') + "." + std::string(63, 'd') + "." + std::string(63, 'd') + ".com",
       false},  // over 254 bytes
  };
  // The address is streamed into the failure message because the loop gives each row the same
  // source line.
  for (const Case& c : cases) EXPECT_EQ(isEmailAddress(c.email), c.valid) << c.email;
}

TEST(Fields, TextIsBoundedInCharactersAndFreeOfControls) {
  struct Case {
    Json value;
    const char* refusal;  // nullptr: accepted
  };
  const std::string e9 = "\xc3\xa9";  // one character, two bytes
  std::string nineAccents;  // 9 characters
  // Gives 18 bytes for 9 characters. With "xyz" added that is 21 bytes but 12 characters, exactly
  // the bound used below, so a check that counted bytes would refuse it.
  for (int i = 0; i < 9; ++i) nineAccents += e9;
  const Case cases[] = {
      {"  Ada Pharmacy  ", nullptr},
      {"0123456789", nullptr},
      {nineAccents + "xyz", nullptr},  // 12 characters in 21 bytes
      {"0123456789abc", "The name may be at most 12 characters."},
      {"one\ntwo\tx", nullptr},
      {std::string("Shop\0Name", 9), "The name must not contain control characters."},
      {"Sh\x1b[31m", "The name must not contain control characters."},
      {"Shop\x7f", "The name must not contain control characters."},
      {"Shop\xc2\x9b" "31m", "The name must not contain control characters."},  // C1 CSI
      {"Shop\xc2\xa0Name", nullptr},  // no-break space is text
      {42, "The name must be a string."},
  };
  for (const Case& c : cases) {
    Json body{{"name", c.value}};
    if (c.refusal) {
      try {
        optionalText(body, "name", "name", 12);
        // Reached only when nothing was thrown. ADD_FAILURE records the failure and lets the
        // remaining rows run.
        ADD_FAILURE() << c.value.dump() << " was accepted";
      } catch (const HttpError& e) {
        EXPECT_EQ(e.status(), 422);
        EXPECT_EQ(e.code(), "validation_failed");
        EXPECT_EQ(std::string(e.what()), c.refusal) << c.value.dump();
      }
    } else {
      EXPECT_NO_THROW(optionalText(body, "name", "name", 12)) << c.value.dump();
    }
  }
  // Checks the returned value, which the table does not: the blanks around the name are gone.
  EXPECT_EQ(optionalText(Json{{"name", "  Ada  "}}, "name", "name").value(), "Ada");
}

// The cuts at 3 and 5 bytes fall inside a character, so the results are shorter than the limit;
// the cut at 4 equals the whole length and changes nothing.
TEST(Fields, CutTextNeverSplitsACharacter) {
  EXPECT_EQ(cutText("abcdef", 4), "abcd");
  EXPECT_EQ(cutText("ab\xc3\xa9", 3), "ab");
  EXPECT_EQ(cutText("ab\xc3\xa9", 4), "ab\xc3\xa9");
  EXPECT_EQ(cutText("\xe2\x82\xac\xe2\x82\xac", 5), "\xe2\x82\xac");
}

TEST(Fields, BodiesNestAtMost32Levels) {
  // Builds exactly `depth` nested objects: 3 gives {"a":{"a":{}}}, two wrappers around the
  // innermost {}. The depth must be at least 1, because depth - 1 is unsigned and would wrap at 0.
  auto nestedObject = [](size_t depth) {
    std::string s;
    for (size_t i = 1; i < depth; ++i) s += "{\"a\":";
    s += "{}";
    s += std::string(depth - 1, '}');
    return s;
  };
  EXPECT_NO_THROW(parseBody(nestedObject(kMaxBodyDepth)));
  // One level over the limit checks the boundary; 100,000 levels check that the parser stops early
  // instead of exhausting the stack.
  for (const std::string& body : {nestedObject(kMaxBodyDepth + 1), nestedObject(100'000)}) {
    try {
      parseBody(body);
      ADD_FAILURE() << "a body " << body.size() << " bytes deep was accepted";
    } catch (const HttpError& e) {
      EXPECT_EQ(e.status(), 400);
      EXPECT_EQ(e.code(), "invalid_json");
      EXPECT_EQ(std::string(e.what()), "The request body nests too deeply.");
    }
  }
  // Brackets inside strings are text, not depth.
  EXPECT_NO_THROW(parseBody("{\"a\":\"" + std::string(1000, '[') + "\"}"));
}

}  // namespace
}  // namespace kelvane::cloud::http
