/*
 * Mirrors the desktop's colour scheme into GTK's dark theme setting, once at the start and again
 * on each change signal.
 */
#include "host/linux/system_theme.h"

#include <gtk/gtk.h>

namespace kelvane::host::gtk {
namespace {

constexpr const char* kSchema = "org.gnome.desktop.interface";
constexpr const char* kKey = "color-scheme";

void apply(GSettings* settings) {
  // The returned string belongs to the caller, so it is freed after the comparison.
  gchar* value = g_settings_get_string(settings, kKey);
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
               colorSchemePrefersDark(value ? value : "") ? TRUE : FALSE, nullptr);
  g_free(value);
}

void onChanged(GSettings* settings, const gchar*, gpointer) { apply(settings); }

}  // namespace

bool colorSchemePrefersDark(const std::string& colorScheme) { return colorScheme == "prefer-dark"; }

void followSystemTheme() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  // GLib aborts the program when settings are opened for a schema that is not installed, or a
  // missing key is read, so both are looked up first.
  GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
  if (!schema) return;
  bool hasKey = g_settings_schema_has_key(schema, kKey);
  g_settings_schema_unref(schema);
  if (!hasKey) return;
  // Kept for the life of the process: it carries the change signal.
  static GSettings* settings = nullptr;
  // A second call must not connect the handler twice.
  if (settings) return;
  settings = g_settings_new(kSchema);
  g_signal_connect(settings, "changed::color-scheme", G_CALLBACK(onChanged), nullptr);
  // The signal reports later changes only, so the current value is applied here.
  apply(settings);
}

}  // namespace kelvane::host::gtk
