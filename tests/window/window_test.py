#!/usr/bin/env python3
"""The real-window test: kelvane under its own Xvfb display.

    window_test.py path/to/kelvane

For each way a session can be set up (no D-Bus session bus, then a private
session bus) it starts kelvane on a fresh data directory and checks:

  * a bridge round trip from the page (system.ping through the script message
    handler and through the page's invoke(), a malformed request refused), the
    page's size (1200 x 800) and that it is a secure context;
  * a window resize reaches the page as an event;
  * the page's colour scheme follows the desktop's light/dark preference, at
    start and when it changes;
  * the screenshot of the window is not blank (more than one colour);
  * a second launch, while the window is unmapped (as a window manager does
    to a minimized window) and the focus is elsewhere, exits with status 0,
    the first instance maps and focuses its window again, and one window and
    one kelvane process remain;
  * SIGTERM ends the first instance with status 0;
  * without a session bus, none was started on demand (dbus-launch).

Then, without the session bus: the native dialogs from the page (a file
outside the scope becomes readable once picked in the open dialog; save
returns the chosen path; cancel returns null), answered with XTest key
presses; no display gives the fixed message and status 1, and a data
directory that cannot be created gives status 101.

The page side uses the host's test hook KELVANE_TEST_EVAL (off unless set).
Only the standard library is used; X11 calls go through ctypes and libX11.
"""

import ctypes
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

NO_DISPLAY_MESSAGE = ("Kelvane needs a display to open its window. "
                      "Run `kelvane --serve` to use it from a browser instead.")
CONTEXT_FAILED_MESSAGE = "Kelvane could not start: its application context could not be built."
HANDOVER_LOG = "Another launch handed over; showing the window"

# The page's half of the checks, the body of an async function. The host runs
# it once the page has loaded and again on each SIGUSR2: the first run makes
# the bridge calls and starts listening for resize events, a later run reports
# the resizes seen (waiting a while for the one the test makes).
PROBE = r"""
const dark = () => window.matchMedia('(prefers-color-scheme: dark)').matches;
if (!window.__kelvaneProbe) {
  const probe = window.__kelvaneProbe = {resizes: []};
  window.addEventListener('kelvane_window_resized', (e) => probe.resizes.push(e.detail));
  const post = (text) => window.webkit.messageHandlers.bridge.postMessage(text);
  const raw = JSON.parse(await post(JSON.stringify({command: 'system.ping', args: {}})));
  const viaInvoke = await window.__KELVANE_NATIVE__.invoke('system.ping', {});
  const malformed = JSON.parse(await post('not json'));
  const maximized = await window.__KELVANE_NATIVE__.invoke('plugin:window|is_maximized', {});
  return {raw, viaInvoke, malformed, maximized, size: [window.innerWidth, window.innerHeight],
          secure: window.isSecureContext, dark: dark()};
}
const deadline = Date.now() + 20000;
const expectDark = %s;
while ((!window.__kelvaneProbe.resizes.some((d) => d.width === 900) || dark() !== expectDark) &&
       Date.now() < deadline) {
  await new Promise((r) => setTimeout(r, 50));
}
return {resizes: window.__kelvaneProbe.resizes, dark: dark()};
"""


# Native dialogs from the page: a file outside the scope cannot be read until
# the user picks it in the open dialog; the save dialog returns the chosen
# path; a cancelled dialog returns null. The test answers each dialog with
# the keyboard.
DIALOG_PROBE = r"""
const folder = __FOLDER__;
const invoke = window.__KELVANE_NATIVE__.invoke;
const attempt = async (command, args) => {
  try { return {ok: await invoke(command, args)}; } catch (e) { return {error: {message: e.message, code: e.code}}; }
};
const file = folder + '/backup.klv';
const before = await attempt('plugin:fs|read_text_file', {path: file});
const picked = await attempt('plugin:dialog|open', {options: {title: 'Pick the backup', defaultPath: file,
  filters: [{name: 'Kelvane Backup', extensions: ['klv']}]}});
const after = await attempt('plugin:fs|read_text_file', {path: file});
const saved = await attempt('plugin:dialog|save', {options: {title: 'Save the copy', defaultPath: folder + '/copy.klv'}});
const cancelled = await attempt('plugin:dialog|open', {options: {title: 'Cancel me'}});
return {before, picked, after, saved, cancelled};
"""


def fail(message):
    raise AssertionError(message)


def check(condition, message):
    if not condition:
        fail(message)


class X11:
    """The few Xlib calls the test needs."""

    def __init__(self, display):
        self.lib = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        handle = self.lib.XOpenDisplay(display.encode())
        check(handle, "cannot open display " + display)
        self.dpy = ctypes.c_void_p(handle)

    def focus(self):
        window, revert = ctypes.c_ulong(), ctypes.c_int()
        self.lib.XGetInputFocus(self.dpy, ctypes.byref(window), ctypes.byref(revert))
        return window.value

    def focus_root(self):
        self.lib.XSetInputFocus(self.dpy, ctypes.c_ulong(1), ctypes.c_int(1), ctypes.c_ulong(0))  # PointerRoot
        self.lib.XSync(self.dpy, 0)

    def unmap(self, window):
        self.lib.XUnmapWindow(self.dpy, ctypes.c_ulong(window))
        self.lib.XSync(self.dpy, 0)

    def resize(self, window, width, height):
        self.lib.XResizeWindow(self.dpy, ctypes.c_ulong(window), ctypes.c_uint(width), ctypes.c_uint(height))
        self.lib.XSync(self.dpy, 0)

    def focus_window(self, window):
        self.lib.XSetInputFocus(self.dpy, ctypes.c_ulong(window), ctypes.c_int(1), ctypes.c_ulong(0))
        self.lib.XSync(self.dpy, 0)

    def press(self, key):
        """Presses and releases a key, as a user would, through XTest."""
        xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
        self.lib.XStringToKeysym.restype = ctypes.c_ulong
        self.lib.XStringToKeysym.argtypes = [ctypes.c_char_p]
        keycode = self.lib.XKeysymToKeycode(self.dpy, ctypes.c_ulong(self.lib.XStringToKeysym(key.encode())))
        for down in (1, 0):
            xtst.XTestFakeKeyEvent(self.dpy, ctypes.c_uint(keycode), ctypes.c_int(down), ctypes.c_ulong(0))
            self.lib.XSync(self.dpy, 0)
            time.sleep(0.05)

    def close(self):
        self.lib.XCloseDisplay(self.dpy)


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    fail("timed out waiting for " + what)


def free_display():
    for number in range(90, 400):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            return number
    fail("no free display number")


def start_xvfb():
    for _ in range(5):
        number = free_display()
        xvfb = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and xvfb.poll() is None:
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                return xvfb, f":{number}"
            time.sleep(0.05)
        xvfb.kill()
        xvfb.wait()
    fail("Xvfb did not start")


def toplevel_windows(display, title="Kelvane"):
    """Ids of the root's children whose name is `title`."""
    tree = subprocess.run(["xwininfo", "-display", display, "-root", "-children"],
                          capture_output=True, text=True, check=True).stdout
    ids = []
    for line in tree.splitlines():
        match = re.match(r'\s*(0x[0-9a-f]+) "(.*)": \(', line)
        if match and match.group(2) == title:
            ids.append(int(match.group(1), 16))
    return ids


def window_info(display, window):
    text = subprocess.run(["xwininfo", "-display", display, "-id", hex(window)],
                          capture_output=True, text=True, check=True).stdout
    info = {}
    for line in text.splitlines():
        key, _, value = line.strip().partition(":")
        info[key.strip()] = value.strip()
    return info


def distinct_colours(display, window):
    """Distinct colours inside the window on a screenshot of the whole screen."""
    info = window_info(display, window)
    x, y = int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"])
    width, height = int(info["Width"]), int(info["Height"])
    shot = subprocess.run(["import", "-display", display, "-window", "root", "-depth", "8", "ppm:-"],
                          capture_output=True, check=True).stdout
    # Binary PPM: "P6", width, height, maxval, then RGB triples.
    fields, at = [], 0
    while len(fields) < 4:
        while shot[at:at + 1].isspace():
            at += 1
        end = at
        while not shot[end:end + 1].isspace():
            end += 1
        fields.append(shot[at:end])
        at = end
    at += 1
    screen_width = int(fields[1])
    check(fields[0] == b"P6" and fields[3] == b"255", "unexpected screenshot format")
    colours = set()
    for row in range(y, y + height):
        start = at + (row * screen_width + x) * 3
        line = shot[start:start + width * 3]
        colours.update(line[i:i + 3] for i in range(0, len(line), 3))
        if len(colours) > 16:
            break
    return len(colours)


def kelvane_processes(binary):
    target = os.path.realpath(binary)
    count = 0
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                if os.path.realpath(f"/proc/{pid}/exe") == target:
                    count += 1
            except OSError:
                pass
    return count


class Output:
    """Collects a child's stdout or stderr lines on a thread."""

    def __init__(self, stream):
        import threading
        self.lines = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for line in iter(stream.readline, ""):
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def find(self, needle):
        found = [line for line in self.snapshot() if needle in line]
        return found[0] if found else None

    def starting(self, prefix):
        return [line for line in self.snapshot() if line.startswith(prefix)]

    def snapshot(self):
        with self.lock:
            return list(self.lines)

    def text(self):
        with self.lock:
            return "\n".join(self.lines)


def base_env(root, display, bus):
    env = {k: v for k, v in os.environ.items() if k not in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY")}
    env.update({
        "DISPLAY": display,
        "HOME": os.path.join(root, "home"),
        "XDG_DATA_HOME": os.path.join(root, "data"),
        "XDG_CONFIG_HOME": os.path.join(root, "config"),
        "XDG_CACHE_HOME": os.path.join(root, "cache"),
        "XDG_RUNTIME_DIR": os.path.join(root, "runtime"),
        "KELVANE_DATA_DIR": os.path.join(root, "kelvane"),
        "NO_AT_BRIDGE": "1",  # no accessibility bus here; keeps its warning out of the log
    })
    for key in ("HOME", "XDG_RUNTIME_DIR"):
        os.makedirs(env[key], mode=0o700, exist_ok=True)
    if bus:
        env["DBUS_SESSION_BUS_ADDRESS"] = bus
    return env


def set_colour_scheme(env, scheme):
    """The desktop's light/dark preference, in a settings file of the test's own."""
    folder = os.path.join(env["XDG_CONFIG_HOME"], "glib-2.0", "settings")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "keyfile.tmp"), "w") as f:
        f.write(f"[org/gnome/desktop/interface]\ncolor-scheme='{scheme}'\n")
    os.replace(os.path.join(folder, "keyfile.tmp"), os.path.join(folder, "keyfile"))


def scenario(binary, display, bus, label, start_dark):
    print(f"-- {label}", flush=True)
    root = tempfile.mkdtemp(prefix="kelvane-window-")
    first = None
    try:
        env = dict(base_env(root, display, bus), GSETTINGS_BACKEND="keyfile")
        set_colour_scheme(env, "prefer-dark" if start_dark else "default")
        probe_script = PROBE % ("false" if start_dark else "true")
        first = subprocess.Popen([binary], env=dict(env, KELVANE_TEST_EVAL=probe_script), stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
        out, err = Output(first.stdout), Output(first.stderr)

        def alive():
            if first.poll() is not None:
                fail(f"the first kelvane exited with {first.returncode}\n{out.text()}\n{err.text()}")
            return True

        def probe_result(number):
            lines = wait_for(lambda: alive() and len(out.starting("KELVANE_EVAL")) >= number and
                             out.starting("KELVANE_EVAL"), 90, f"result {number} of the page's probe")
            line = lines[number - 1]
            check(line.startswith("KELVANE_EVAL "), "the probe failed: " + line)
            return json.loads(line[len("KELVANE_EVAL "):])

        probe = probe_result(1)
        check(probe["viaInvoke"] == {"ok": True}, f"system.ping through invoke(): {probe['viaInvoke']}")
        check(probe["raw"] == {"ok": probe["viaInvoke"]}, f"raw bridge reply: {probe['raw']}")
        check(probe["malformed"] == {"error": {"message": "Malformed bridge request", "code": "invalid_argument"}},
              f"malformed request: {probe['malformed']}")
        check(probe["maximized"] is False, f"is_maximized at start: {probe['maximized']}")
        check(probe["size"] == [1200, 800], f"initial page size {probe['size']}")
        check(probe["secure"] is True, "the page is not a secure context")
        check(probe["dark"] is start_dark, f"the page's colour scheme at start: dark={probe['dark']}")

        windows = toplevel_windows(display)
        check(len(windows) == 1, f"expected one Kelvane window, found {len(windows)}")
        window = windows[0]
        if bus:
            # With a session bus the handover goes through it: the instance
            # owns its application name there.
            names = subprocess.run(["dbus-send", "--bus=" + bus, "--print-reply", "--dest=org.freedesktop.DBus",
                                    "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"],
                                   capture_output=True, text=True, timeout=10).stdout
            check('"com.kelvane.app.db' in names, "the instance owns no application name on the session bus")

        x11 = X11(display)
        try:
            x11.resize(window, 900, 700)
            set_colour_scheme(env, "default" if start_dark else "prefer-dark")
            first.send_signal(signal.SIGUSR2)
            later = probe_result(2)
            check({"width": 900, "height": 700, "maximized": False} in later["resizes"],
                  f"resize events seen by the page: {later['resizes']}")
            check(later["dark"] is not start_dark, f"the colour scheme did not follow the change: dark={later['dark']}")

            # Non-blank is more than one colour; a page with text has many
            # more once it has settled, so give it a moment to get there.
            deadline = time.monotonic() + 10
            colours = distinct_colours(display, window)
            while colours <= 16 and time.monotonic() < deadline:
                time.sleep(0.2)
                colours = distinct_colours(display, window)
            check(colours > 1, "the window is blank")
            print(f"   window painted with {colours if colours <= 16 else 'more than 16'} colours", flush=True)

            # Minimized and unfocused, as far as an X server without a window
            # manager allows: unmapped, with the focus on the root.
            x11.unmap(window)
            wait_for(lambda: window_info(display, window).get("Map State") == "IsUnMapped", 10, "the window to unmap")
            x11.focus_root()
            check(x11.focus() != window, "the focus did not move away")

            started = time.monotonic()
            second = subprocess.run([binary], env=env, capture_output=True, text=True, timeout=30)
            print(f"   second launch handed over in {time.monotonic() - started:.2f} s", flush=True)
            check(second.returncode == 0, f"second launch exited with {second.returncode}: {second.stderr}")
            wait_for(lambda: alive() and err.find(HANDOVER_LOG), 10, "the first instance to take the handover")
            wait_for(lambda: window_info(display, window).get("Map State") == "IsViewable", 10,
                     "the window to be shown again")
            wait_for(lambda: x11.focus() == window, 10, "the window to get the focus")
            check(toplevel_windows(display) == [window], "a second window appeared")
            check(kelvane_processes(binary) == 1, f"{kelvane_processes(binary)} kelvane processes are running")
        finally:
            x11.close()

        first.send_signal(signal.SIGTERM)
        status = first.wait(timeout=20)
        check(status == 0, f"kelvane ended with {status} after SIGTERM\n{err.text()}")
        first = None
        if not bus:
            # Regression: without a session bus, GLib started one through
            # dbus-launch (which names itself on the display), a daemon that
            # outlived the program and cost start-up time.
            atom = subprocess.run(["xprop", "-root", "-display", display, "_DBUS_SESSION_BUS_PID"],
                                  capture_output=True, text=True, timeout=10)
            check("no such atom" in atom.stdout + atom.stderr,
                  f"a session bus was started on demand: {atom.stdout.strip()}")
    finally:
        if first is not None:
            first.kill()
            first.wait()
        shutil.rmtree(root, ignore_errors=True)


def dialogs(binary, display):
    print("-- native dialogs", flush=True)
    root = tempfile.mkdtemp(prefix="kelvane-window-")
    first = None
    try:
        env = base_env(root, display, None)
        folder = os.path.join(root, "documents")
        os.makedirs(folder)
        backup = os.path.join(folder, "backup.klv")
        with open(backup, "w") as f:
            f.write("hello backup")
        script = DIALOG_PROBE.replace("__FOLDER__", json.dumps(folder))
        first = subprocess.Popen([binary], env=dict(env, KELVANE_TEST_EVAL=script), stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
        out, err = Output(first.stdout), Output(first.stderr)
        x11 = X11(display)
        try:
            for title, key in (("Pick the backup", "Return"), ("Save the copy", "Return"), ("Cancel me", "Escape")):
                dialog = wait_for(lambda: first.poll() is None and toplevel_windows(display, title), 60,
                                  f"the dialog {title!r}\n{err.text()}")[0]
                time.sleep(1.0)  # the chooser fills its list and selection after it shows
                x11.focus_window(dialog)
                x11.press(key)
                wait_for(lambda: not toplevel_windows(display, title), 10, f"the dialog {title!r} to close")
        finally:
            x11.close()
        line = wait_for(lambda: out.find("KELVANE_EVAL"), 30, "the dialog probe's result")
        check(line.startswith("KELVANE_EVAL "), "the probe failed: " + line)
        result = json.loads(line[len("KELVANE_EVAL "):])
        check(result["before"] == {"error": {"message": f"The path {backup} is outside the allowed file scope",
                                             "code": "permission_denied"}},
              f"reading before the pick: {result['before']}")
        check(result["picked"] == {"ok": backup}, f"open dialog: {result['picked']}")
        check(result["after"] == {"ok": "hello backup"}, f"reading after the pick: {result['after']}")
        check(result["saved"] == {"ok": os.path.join(folder, "copy.klv")}, f"save dialog: {result['saved']}")
        check(result["cancelled"] == {"ok": None}, f"cancelled dialog: {result['cancelled']}")
        first.send_signal(signal.SIGTERM)
        check(first.wait(timeout=20) == 0, "kelvane did not end cleanly")
        first = None
    finally:
        if first is not None:
            first.kill()
            first.wait()
        shutil.rmtree(root, ignore_errors=True)


def close_from_page(binary, display):
    """The page's close button ends the program cleanly, even while a dialog
    is open and a worker thread waits for its answer."""
    print("-- close from the page", flush=True)
    root = tempfile.mkdtemp(prefix="kelvane-window-")
    try:
        env = base_env(root, display, None)
        script = ("const invoke = window.__KELVANE_NATIVE__.invoke;"
                  "setTimeout(() => { invoke('plugin:dialog|open', {options: {title: 'Left open'}}).catch(() => {});"
                  " setTimeout(() => invoke('plugin:window|close', {}), 300); }, 100);"
                  "return 'closing';")
        run = subprocess.run([binary], env=dict(env, KELVANE_TEST_EVAL=script), capture_output=True, text=True,
                             timeout=60)
        check(run.returncode == 0, f"closing from the page: status {run.returncode}\n{run.stderr}")
        check("KELVANE_EVAL \"closing\"" in run.stdout, f"the page did not run: {run.stdout}")
        check(toplevel_windows(display) == [] and toplevel_windows(display, "Left open") == [],
              "a window is left behind")
    finally:
        shutil.rmtree(root, ignore_errors=True)


def start_failures(binary, display):
    print("-- start-up failures", flush=True)
    root = tempfile.mkdtemp(prefix="kelvane-window-")
    try:
        env = base_env(root, display, None)
        headless = {k: v for k, v in env.items() if k != "DISPLAY"}
        run = subprocess.run([binary], env=headless, capture_output=True, text=True, timeout=30)
        check(run.returncode == 1, f"without a display: status {run.returncode}")
        check(run.stderr.strip() == NO_DISPLAY_MESSAGE, f"without a display: {run.stderr!r}")

        blocker = os.path.join(root, "not-a-directory")
        with open(blocker, "w") as f:
            f.write("x")
        broken = dict(env, KELVANE_DATA_DIR=os.path.join(blocker, "kelvane"))
        for args in ([binary], [binary, "--serve", "--port", "0"]):
            run = subprocess.run(args, env=broken, capture_output=True, text=True, timeout=30)
            check(run.returncode == 101, f"{args[1:]}: unbuildable context gave status {run.returncode}: {run.stderr}")
            check(run.stderr.rstrip("\n").endswith(CONTEXT_FAILED_MESSAGE), f"{args[1:]}: {run.stderr!r}")
    finally:
        shutil.rmtree(root, ignore_errors=True)


def start_bus():
    if not shutil.which("dbus-daemon") or not shutil.which("dbus-send"):
        return None, None
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = daemon.stdout.readline().strip()
    check(address, "dbus-daemon gave no address")
    return daemon, address


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    binary = os.path.abspath(sys.argv[1])
    for tool in ("Xvfb", "xwininfo", "xprop", "import"):
        check(shutil.which(tool), tool + " is not installed")
    xvfb, display = start_xvfb()
    daemon = None
    passed, failed = 0, 0
    try:
        daemon, bus = start_bus()
        runs = [("no session bus", lambda: scenario(binary, display, None, "no session bus", start_dark=True)),
                ("native dialogs", lambda: dialogs(binary, display)),
                ("close from the page", lambda: close_from_page(binary, display)),
                ("start-up failures", lambda: start_failures(binary, display))]
        if bus:
            runs.insert(1, ("session bus", lambda: scenario(binary, display, bus, "session bus", start_dark=False)))
        for name, run in runs:
            try:
                run()
                passed += 1
            except Exception as e:  # an assertion, or a launch that hung past its time-out
                failed += 1
                print(f"FAILED {name}: {e}", flush=True)
    finally:
        if daemon:
            daemon.terminate()
            daemon.wait()
        xvfb.terminate()
        xvfb.wait()
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
