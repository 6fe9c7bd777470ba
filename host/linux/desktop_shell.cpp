#include "host/linux/desktop_shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host/linux/app_icon.h"
#include "host/linux/app_uri.h"
#include "host/linux/dialogs.h"
#include "host/linux/instance_guard.h"
#include "host/linux/main_thread.h"
#include "host/linux/main_window.h"
#include "host/linux/page_events.h"
#include "host/linux/rendering.h"
#include "host/linux/scheme_handler.h"
#include "host/linux/startup_trace.h"
#include "host/linux/system_theme.h"
#include "host/linux/script_bridge.h"
#include "host/linux/worker_pool.h"
#include "platform/log.h"
#include "platform/native/native_ports.h"

namespace kelvane::host {

namespace gtk {
namespace {

// Decided before the toolkit starts; read on the main thread afterwards.
Rendering chosenRendering = Rendering::Gpu;

}  // namespace
}  // namespace gtk

bool openDisplay(int& argc, char**& argv) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland)) return false;
  gtk::chosenRendering = gtk::detectRendering();
  gtk::prepareToolkitEnvironment(gtk::chosenRendering);
  return gtk_init_check(&argc, &argv) == TRUE;
}

namespace gtk {
namespace {

constexpr size_t kWorkerThreads = 4;
// A page whose web process keeps dying is not reloaded forever.
constexpr int kMaxWebProcessRestarts = 3;

// The origin of a URI without its path, query or fragment, for logs (a
// refused URI may carry a code or a token).
std::string originForLog(const char* uri) {
  std::string text = uri ? uri : "";
  size_t scheme = text.find("://");
  if (scheme == std::string::npos) return text.substr(0, text.find(':'));
  size_t end = text.find_first_of("/?#", scheme + 3);
  return text.substr(0, end);
}

class LinuxShell final : public DesktopShell {
 public:
  explicit LinuxShell(ShellOptions options)
      : options_(std::move(options)),
        window_([this](const std::string& name, const nlohmann::json& detail) { emitEvent(name, detail); }),
        dialogs_([this] { return window_.gtkWindow(); }) {}

  ~LinuxShell() override { pool_.stop(); }

  WindowPort& window() override { return window_; }
  DialogPort& dialogs() override { return dialogs_; }

  void emitEvent(const std::string& name, const nlohmann::json& detail) override {
    std::string script = eventScript(name, detail);
    postToMainThread([this, script] {
      if (!view_ || !pageShown_) return;
      webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  }

  int run(Bridge& bridge) override;

 private:
  static void onActivate(GApplication* app, gpointer self);
  static gboolean onStopSignal(gpointer app);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static void onTestEvalDone(GObject* view, GAsyncResult* result, gpointer self);
  static gboolean onTestEvalSignal(gpointer self);
  void runTestEval();
  void createWindow(GtkApplication* app);
  void showExistingWindow();

  ShellOptions options_;
  WorkerPool pool_{kWorkerThreads};
  MainWindow window_;
  GtkDialogs dialogs_;
  Bridge* bridge_ = nullptr;
  std::unique_ptr<BundleScheme> scheme_;
  std::unique_ptr<ScriptBridge> scriptBridge_;
  std::unique_ptr<InstanceGuard> guard_;
  WebKitWebView* view_ = nullptr;  // main thread only
  bool pageShown_ = false;         // main thread only: the app's page is committed
  bool testEvalStarted_ = false;   // main thread only
  int webProcessRestarts_ = 0;     // main thread only
};

int LinuxShell::run(Bridge& bridge) {
  bridge_ = &bridge;
  markMainThread();
  std::string appId = applicationIdFor(options_.instanceKey);
  GtkApplication* app = gtk_application_new(appId.c_str(), G_APPLICATION_DEFAULT_FLAGS);

  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
    log::warn(std::string("[Host] Could not register on the session bus: ") + (error ? error->message : "unknown"));
    g_clear_error(&error);
  }
  traceStartup("application registered");
  if (g_application_get_is_remote(G_APPLICATION(app))) {
    // Another instance owns the name on the session bus: it receives the
    // activation and shows its window; this launch ends here.
    log::info("[Host] Kelvane is already running; handing over to it");
    int status = g_application_run(G_APPLICATION(app), 0, nullptr);
    g_object_unref(app);
    return status;
  }

  // The socket guard also runs when a bus exists, so a launch from a session
  // without the bus still finds this instance.
  InstanceGuard::Outcome outcome = InstanceGuard::Outcome::Unguarded;
  guard_ = InstanceGuard::acquire(instanceSocketName(appId), [this] { showExistingWindow(); }, outcome);
  if (outcome == InstanceGuard::Outcome::HandedOver) {
    log::info("[Host] Kelvane is already running; handing over to it");
    g_object_unref(app);
    return 0;
  }
  if (outcome == InstanceGuard::Outcome::NoAnswer) {
    std::fprintf(stderr, "Kelvane is already running but does not answer.\n");
    g_object_unref(app);
    return 1;
  }

  traceStartup("instance guard taken");
  if (options_.onPrimary) options_.onPrimary();
  g_signal_connect(app, "activate", G_CALLBACK(onActivate), this);
  guint term = g_unix_signal_add(SIGTERM, onStopSignal, app);
  guint interrupt = g_unix_signal_add(SIGINT, onStopSignal, app);
  // Test hook: SIGUSR2 evaluates the test script again.
  guint again = options_.testEval.empty() ? 0 : g_unix_signal_add(SIGUSR2, onTestEvalSignal, this);
  int status = g_application_run(G_APPLICATION(app), 0, nullptr);
  g_source_remove(term);
  g_source_remove(interrupt);
  if (again) g_source_remove(again);

  // The loop is over: workers waiting for the main thread get their
  // fallbacks, then the workers finish what they run and are joined.
  stopMainThreadCalls();
  pool_.stop();
  guard_.reset();
  g_object_unref(app);
  return status;
}

void LinuxShell::onActivate(GApplication* app, gpointer self) {
  auto* shell = static_cast<LinuxShell*>(self);
  if (shell->window_.gtkWindow()) {
    log::info("[Host] Another launch handed over; showing the window");
    shell->showExistingWindow();
    return;
  }
  shell->createWindow(GTK_APPLICATION(app));
}

gboolean LinuxShell::onStopSignal(gpointer app) {
  g_application_quit(G_APPLICATION(app));
  return G_SOURCE_CONTINUE;
}

void LinuxShell::showExistingWindow() {
  // No window `main` (still starting, or already closed): nothing to show.
  window_.unminimizeAndFocusNow();
}

void LinuxShell::createWindow(GtkApplication* app) {
  traceStartup("activate");
  setDefaultWindowIcon();
  followSystemTheme();
  WebKitWebContext* context = webkit_web_context_get_default();
  configureWebContext(context);
  traceStartup("web context ready");
  scheme_ = std::make_unique<BundleScheme>(pool_, bridge_->nonce(), bridge_->injectedScript(Transport::Window, ""));
  scheme_->registerOn(context);

  WebKitSettings* settings = webkit_settings_new();
  // Pages without a charset declaration are UTF-8, like everything the
  // bundle holds.
  webkit_settings_set_default_charset(settings, "utf-8");
  configureWebSettings(settings, chosenRendering);
  if (!options_.testEval.empty()) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       "settings", settings, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  scriptBridge_ = std::make_unique<ScriptBridge>(*bridge_, pool_);
  scriptBridge_->attach(webkit_web_view_get_user_content_manager(view_), view_);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);

  window_.create(app, kMainWindow, GTK_WIDGET(view_));
  // Closing `main` ends the program, even while a dialog of the page is
  // still open (that dialog would otherwise keep the application running).
  g_signal_connect_swapped(window_.gtkWindow(), "destroy", G_CALLBACK(g_application_quit), app);
  traceStartup("window shown");
  webkit_web_view_load_uri(view_, startUriFor(options_.testStartPath).c_str());
  traceStartup("load requested");
}

gboolean LinuxShell::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's own handling
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The window shows the application's own pages and nothing else: a page of
  // another origin would get the bridge. New windows are never opened.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && isAppUri(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    log::warn("[Host] Refused to open " + originForLog(uri) + " in the window");
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void LinuxShell::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* shell = static_cast<LinuxShell*>(self);
  if (event == WEBKIT_LOAD_STARTED) {
    traceStartup("load started");
    shell->pageShown_ = false;
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(view);
    shell->pageShown_ = uri && isAppUri(uri);
    traceStartup("load committed");
  } else if (event == WEBKIT_LOAD_FINISHED) {
    traceStartup("load finished");
  }
  if (event == WEBKIT_LOAD_FINISHED && !shell->options_.testEval.empty() && !shell->testEvalStarted_) {
    shell->testEvalStarted_ = true;
    shell->runTestEval();
  }
}

gboolean LinuxShell::onTestEvalSignal(gpointer self) {
  auto* shell = static_cast<LinuxShell*>(self);
  if (shell->view_ && shell->testEvalStarted_) shell->runTestEval();
  return G_SOURCE_CONTINUE;
}

void LinuxShell::runTestEval() {
  webkit_web_view_call_async_javascript_function(view_, options_.testEval.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, onTestEvalDone, this);
}

void LinuxShell::onTestEvalDone(GObject* view, GAsyncResult* result, gpointer) {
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

void LinuxShell::onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* shell = static_cast<LinuxShell*>(self);
  shell->pageShown_ = false;
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED              ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                                                                         : "was ended";
  log::error(std::string("[Host] The page's web process ") + why);
  // A blank window helps no one: show the application again, a few times.
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API && shell->webProcessRestarts_ < kMaxWebProcessRestarts) {
    ++shell->webProcessRestarts_;
    webkit_web_view_load_uri(view, startUriFor(shell->options_.testStartPath).c_str());
  }
}

// Application ids are dot-separated elements of [A-Za-z0-9_-], none starting
// with a digit, at least two elements, at most 255 characters.
bool validApplicationId(const std::string& id) { return g_application_id_is_valid(id.c_str()) == TRUE; }

}  // namespace

std::string applicationIdFor(const std::string& instanceKey) {
  if (!instanceKey.empty() && validApplicationId(instanceKey)) return instanceKey;
  return platform::kBundleId;
}

}  // namespace gtk

std::unique_ptr<DesktopShell> createDesktopShell(ShellOptions options) {
  return std::make_unique<gtk::LinuxShell>(std::move(options));
}

}  // namespace kelvane::host
