// How the window's web view draws, and how much it keeps, decided once at
// start-up.
//
// Compositing through OpenGL is what makes scrolling and animation smooth on a
// machine with a GPU, so it stays on wherever a GPU render node exists. Without
// one (a virtual machine, a kiosk on a plain framebuffer, Xvfb) the same GL
// calls run on the CPU through Mesa's software rasteriser: every process then
// loads the rasteriser and its compiler (about 50 MB resident each), the first
// launch compiles shaders for seconds, and the page's first frames reach the
// screen long after the page drew them. There the view draws without
// compositing and the toolkit is told not to probe GL.
//
// KELVANE_GPU=on or off overrides the detection (a GPU whose driver misbehaves,
// or a render node that only a virtual device provides).
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace kelvane::host::gtk {

enum class Rendering { Gpu, Cpu };

// Gpu when `driDirectory` holds a render node ("renderD<N>"), else Cpu;
// `override` ("on", "off", or empty for detection) wins when set.
Rendering chooseRendering(const std::string& driDirectory, const std::string& override);

// The choice for this machine (/dev/dri and KELVANE_GPU).
Rendering detectRendering();

// Environment the toolkit and WebKit read when they start (GDK's GL probe,
// the D-Bus session bus address). REQUIRES: before gtk_init and before any
// other thread starts (it may call setenv).
void prepareToolkitEnvironment(Rendering rendering);

// The web context's cache model: a single-page application that loads its
// files from memory keeps no back/forward pages and only a small memory cache.
void configureWebContext(WebKitWebContext* context);

// Page settings: compositing per `rendering`, and the features the UI does
// not use switched off (page cache, WebGL, WebAudio, media, plug-ins).
void configureWebSettings(WebKitSettings* settings, Rendering rendering);

// True when no session bus is configured: no DBUS_SESSION_BUS_ADDRESS and no
// socket at $XDG_RUNTIME_DIR/bus.
bool sessionBusMissing();

}  // namespace kelvane::host::gtk
