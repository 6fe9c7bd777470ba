#include "host/linux/rendering.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace kelvane::host::gtk {
namespace {

bool isSocket(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

Rendering chooseRendering(const std::string& driDirectory, const std::string& override) {
  if (override == "on") return Rendering::Gpu;
  if (override == "off") return Rendering::Cpu;
  std::error_code error;
  for (std::filesystem::directory_iterator it(driDirectory, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().rfind("renderD", 0) == 0) return Rendering::Gpu;
  }
  return Rendering::Cpu;
}

Rendering detectRendering() { return chooseRendering("/dev/dri", env("KELVANE_GPU")); }

bool sessionBusMissing() {
  if (!env("DBUS_SESSION_BUS_ADDRESS").empty()) return false;
  std::string runtime = env("XDG_RUNTIME_DIR");
  return runtime.empty() || !isSocket(runtime + "/bus");
}

void prepareToolkitEnvironment(Rendering rendering) {
  // GDK looks for GLX visuals when it opens the display, which loads the
  // software rasteriser although nothing of this window draws with GDK's GL.
  // A value the user set is left alone.
  if (rendering == Rendering::Cpu) setenv("GDK_GL", "disable", 0);
  // Without a session bus GLib starts one through dbus-launch for the first
  // caller (the application's registration, the accessibility bridge), which
  // costs a tenth of a second of start-up and leaves a daemon behind that
  // outlives the program. The single-instance guard has its socket for these
  // sessions, and the keyring falls back to its file, so no bus is started.
  if (sessionBusMissing()) setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

void configureWebContext(WebKitWebContext* context) {
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

void configureWebSettings(WebKitSettings* settings, Rendering rendering) {
  // With a GPU, WebKit's own policy stays.
  if (rendering == Rendering::Cpu) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // One page that never navigates away keeps nothing for going back to.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  webkit_settings_set_enable_encrypted_media(settings, FALSE);
  webkit_settings_set_enable_mediasource(settings, FALSE);
}

}  // namespace kelvane::host::gtk
