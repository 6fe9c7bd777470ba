// The event script is evaluated for real (JavaScriptCore, no display needed)
// against a stand-in window that records what was dispatched: whatever text
// the name or detail carry, exactly that event arrives and nothing else runs.
#include "host/linux/page_events.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

namespace kelvane::host::gtk {
namespace {

using Json = nlohmann::json;

struct Dispatched {
  std::string exception;
  Json events;  // [[name, detail], ...] as the page saw them
  bool injected = false;
};

// Runs the script in a fresh JavaScript context, so no case sees another's events. A small prelude
// plays the page: its dispatchEvent appends to `seen`, and `injected` flips only if text from a
// case runs as code.
Dispatched evaluate(const std::string& script) {
  JSCContext* context = jsc_context_new();
  const char* prelude =
      "var seen = []; var injected = false;"
      "function CustomEvent(name, init) { this.type = name; this.detail = init.detail; }"
      "var window = { dispatchEvent: function (e) { seen.push([e.type, e.detail]); return true; } };";
  g_object_unref(jsc_context_evaluate(context, prelude, -1));
  g_object_unref(jsc_context_evaluate(context, script.c_str(), -1));
  Dispatched out;
  if (JSCException* exception = jsc_context_get_exception(context)) {
    // Copied into the result before the clear, because the message string belongs to the exception
    // object.
    out.exception = jsc_exception_get_message(exception);
    jsc_context_clear_exception(context);
  }
  // Serialized inside the context and parsed again here, so the tests compare JSON values rather
  // than script objects.
  JSCValue* seen = jsc_context_evaluate(context, "JSON.stringify(seen)", -1);
  char* text = jsc_value_to_string(seen);
  out.events = Json::parse(text);
  g_free(text);
  g_object_unref(seen);
  JSCValue* injected = jsc_context_evaluate(context, "injected", -1);
  out.injected = jsc_value_to_boolean(injected);
  g_object_unref(injected);
  g_object_unref(context);
  return out;
}

TEST(PageEvents, TheEventArrivesExactlyAsRaisedWhateverItCarries) {
  // Each text attacks the literal in its own way. In the fourth, a backslash precedes the quote:
  // escaping only the quote would give two backslashes and a bare quote, which ends the literal,
  // so the backslash must be escaped too.
  const std::string breakouts[] = {
      "kelvane_tables_changed",
      "\"); injected = true; (\"",
      "'); injected = true; ('",
      "\\\"); injected = true; //",
      "</script><script>injected = true</script>",
      "line\u2028separator\u2029paragraph",
      "caf\u00e9 \xf0\x9f\x92\x8a",
      "tab\there\nnewline\r\x01",
  };
  for (const std::string& text : breakouts) {
    SCOPED_TRACE(text);
    Json detail = {{"updatedTables", Json::array({"products", text})}, {"note", text}, {"count", 3}};
    Dispatched run = evaluate(eventScript(text, detail));
    EXPECT_EQ(run.exception, "");
    EXPECT_FALSE(run.injected);
    // Comparing the whole list also catches a second dispatch.
    EXPECT_EQ(run.events, Json::array({Json::array({text, detail})}));
  }
}

TEST(PageEvents, InvalidUtf8IsReplacedNotThrown) {
  std::string broken = "stock \xff\xfe count";
  Dispatched run = evaluate(eventScript("kelvane_tables_changed", {{"note", broken}}));
  EXPECT_EQ(run.exception, "");
  ASSERT_EQ(run.events.size(), 1u);
  // The bytes FF and FE are each invalid alone, so each becomes its own U+FFFD (EF BF BD), with
  // the text around them kept.
  EXPECT_EQ(run.events[0][1]["note"], "stock \xef\xbf\xbd\xef\xbf\xbd count");
}

TEST(PageEvents, NullAndScalarDetailsArriveAsThemselves) {
  for (const Json& detail : {Json(nullptr), Json(true), Json(1.5), Json("text"), Json::array(), Json::object()}) {
    Dispatched run = evaluate(eventScript("vossil_sync_completed", detail));
    // Must stop the case on a missing event: indexing a non-const JSON array past its end fills it
    // with nulls, so the null detail would then compare equal.
    ASSERT_EQ(run.events.size(), 1u) << detail;
    EXPECT_EQ(run.events[0][1], detail);
  }
}

}  // namespace
}  // namespace kelvane::host::gtk
