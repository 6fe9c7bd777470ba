// The floor of the window benchmark: the plainest program that puts the same
// frame on the screen. A GTK window of the same size without decorations, one
// web view with the same rendering choice and settings as kelvane, and a
// static page holding a title bar and a sign-in card, with no core, no
// database, no bridge and no framework. Like kelvane's test hook, it runs
// KELVANE_TEST_EVAL in the page once loaded and prints "KELVANE_EVAL <json>".
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/linux/rendering.h"

namespace {

using namespace kelvane::host::gtk;

constexpr const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Kelvane</title><style>
body { margin: 0; font: 15px system-ui, sans-serif; background: #f3f4f6; color: #111827; }
.host-titlebar { height: 40px; display: flex; align-items: center; gap: 8px; padding: 0 12px;
  background: #fff; border-bottom: 1px solid #e5e7eb; font-weight: 600; }
.mark { width: 18px; height: 18px; border-radius: 4px; background: #2563eb; }
.host-titlebar .spacer { flex: 1; }
.auth-card { width: 390px; margin: 120px auto 0; padding: 24px; background: #fff; border-radius: 12px;
  box-shadow: 0 1px 3px rgba(0,0,0,.15); text-align: center; }
.auth-card button { padding: 10px 16px; border-radius: 6px; border: 1px solid #d1d5db; background: #fff; }
.auth-card .primary { background: #2563eb; color: #fff; border-color: #2563eb; }
</style></head><body>
<header class="host-titlebar"><span class="mark"></span>Kelvane<span class="spacer"></span>&#8211; &#9633; &#215;</header>
<section class="auth-card"><h1>No Local Accounts Found</h1>
<p>This device hasn't been set up yet. Would you like to create a new store or restore from a backup?</p>
<button>Restore from Cloud</button> <button class="primary">Setup New Store</button></section>
</body></html>)";

std::string testEval;

void onEvalDone(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    std::printf("KELVANE_EVAL_ERROR %s\n", error ? error->message : "unknown error");
    g_clear_error(&error);
  } else {
    char* json = jsc_value_to_json(value, 0);
    std::printf("KELVANE_EVAL %s\n", json ? json : "null");
    g_free(json);
    g_object_unref(value);
  }
  std::fflush(stdout);
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED || testEval.empty()) return;
  webkit_web_view_call_async_javascript_function(view, testEval.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 onEvalDone, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  Rendering rendering = detectRendering();
  prepareToolkitEnvironment(rendering);
  if (!gtk_init_check(&argc, &argv)) return 1;
  if (const char* script = std::getenv("KELVANE_TEST_EVAL")) testEval = script;

  WebKitWebContext* context = webkit_web_context_get_default();
  configureWebContext(context);
  WebKitSettings* settings = webkit_settings_new();
  configureWebSettings(settings, rendering);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  g_object_unref(settings);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Kelvane");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "kelvane-floor://page/");
  gtk_main();
  return 0;
}
