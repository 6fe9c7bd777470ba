/*
 * Decodes the embedded PNG with a GdkPixbufLoader and gives GTK the result; if no image comes out,
 * the default icon stays as it was.
 */
#include "host/linux/app_icon.h"

#include <gtk/gtk.h>

namespace kelvane::host::gtk {

void setDefaultWindowIcon() {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return;
  if (gdk_pixbuf_loader_write(loader, kAppIconPng, kAppIconPngSize, nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    // The loader owns this pixbuf, so it is released last.
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(icon);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

}  // namespace kelvane::host::gtk
