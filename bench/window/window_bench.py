#!/usr/bin/env python3
"""Window benchmarks: kelvane under its own Xvfb display. Reports, asserts nothing.

    bench/window/window_bench.py path/to/kelvane [--runs N] [--floor path/to/window_floor]
                                 [--compare path/to/other/kelvane] [--settings]

  * usable window: from spawning the process to the first frame on the screen
    that shows the title bar and the sign-in card as they are once the page
    has settled. The screen is read with XGetImage every few milliseconds and
    each frame's checksum kept; the frame that counts is the first one equal
    to the settled frame, which must show the title bar and a card that are not
    blank. Reported beside it: the page's own signal (two animation frames
    after both elements exist), which can run ahead of the screen when
    compositing is slow. Medians of N launches, each on a new database:
      - warm: the user's caches kept between launches (after one launch that
        fills them);
      - first launch: every launch with empty caches (a new home).
  * memory of each process (host, web, network) on the settled sign-in
    screen: RSS, and PSS, which counts shared pages once.
  * the floor, in the same run: window_floor (next to kelvane by default), a
    bare GTK window and web view with the same rendering settings showing a
    static title bar and card; each figure is reported with kelvane / floor.
  * --compare: another kelvane binary measured the same way in the same run
    (before/after); --settings: kelvane again with each start-up setting
    undone (GPU compositing forced on, a D-Bus session started on demand),
    to show what each buys; --bus: every binary again on a private session
    bus whose Secret Service is activatable but never answers (the keyring
    probe then runs into its time-out), with the accessibility bus as a
    desktop has it.
"""

import ctypes
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import shutil
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "window"))
from window_test import Output, base_env, start_xvfb, toplevel_windows  # noqa: E402

WIDTH, HEIGHT = 1200, 800  # the window's initial size; it opens at the top-left of a bare X server
SETTLE_SECONDS = 1.0

# The page's signal. The start-path hook opens the sign-in page directly; a
# binary without the hook opens its start page, and the script moves to the
# sign-in page itself (costing that binary a client-side navigation).
SIGNAL = r"""
if (document.getElementById('root') && location.pathname !== '/login') {
  history.pushState(null, '', '/login');
  window.dispatchEvent(new PopStateEvent('popstate'));
}
const bar = () => document.querySelector('.host-titlebar');
const card = () => document.querySelector('.auth-card');
while (!(bar() && card())) await new Promise((r) => setTimeout(r, 2));
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
const at = performance.timeOrigin + performance.now();
const box = (e) => { const r = e.getBoundingClientRect(); return [r.x, r.y, r.width, r.height].map(Math.round); };
return {at, origin: performance.timeOrigin, bar: box(bar()), card: box(card())};
"""


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Screen:
    """Reads a rectangle of the root window, fast enough to poll."""

    def __init__(self, display):
        self.lib = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.lib.XGetImage.restype = ctypes.POINTER(XImage)
        self.lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.lib.XFree.argtypes = [ctypes.c_void_p]
        self.dpy = self.lib.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + display)
        self.root = self.lib.XDefaultRootWindow(self.dpy)

    def grab(self, x, y, width, height):
        """RGB bytes of the rectangle, 4 bytes a pixel (BGRX), row by row."""
        image = self.lib.XGetImage(self.dpy, self.root, x, y, width, height, ctypes.c_ulong(0xFFFFFFFF), 2)  # ZPixmap
        if not image:
            raise RuntimeError("XGetImage failed")
        data = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * height)
        self.lib.XFree(image.contents.data)
        self.lib.XFree(image)
        return data

    def close(self):
        self.lib.XCloseDisplay(ctypes.c_void_p(self.dpy))


def colours(frame, box):
    """Distinct pixel values inside box (x, y, w, h) of a WIDTH-wide frame."""
    x, y, w, h = box
    seen = set()
    for row in range(max(y, 0), min(y + h, HEIGHT)):
        start = (row * WIDTH + max(x, 0)) * 4
        line = frame[start:start + min(w, WIDTH - x) * 4]
        seen.update(line[i:i + 3] for i in range(0, len(line), 4))
        if len(seen) > 16:
            break
    return len(seen)


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def memory_of(pid):
    """(name, RSS MB, PSS MB) of the process and its descendants."""
    rows = []
    for p in descendants(pid):
        try:
            name = open(f"/proc/{p}/comm").read().strip()
            rss = pss = 0
            for line in open(f"/proc/{p}/smaps_rollup"):
                if line.startswith("Rss:"):
                    rss = int(line.split()[1])
                elif line.startswith("Pss:"):
                    pss = int(line.split()[1])
            rows.append((name, rss / 1024, pss / 1024))
        except OSError:
            pass
    return rows


def stop(process):
    process.terminate()
    try:
        process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def launch(binary, display, screen, home, extra_env, measure_memory):
    """One launch on a new database: seconds to the page's signal and to the
    settled frame on the screen, and the memory rows once settled."""
    root = tempfile.mkdtemp(prefix="kelvane-bench-")
    try:
        env = dict(base_env(home, display, None), KELVANE_DATA_DIR=os.path.join(root, "db"),
                   KELVANE_TEST_EVAL=SIGNAL, KELVANE_TEST_START_PATH="/login")
        for key, value in extra_env.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        spawned = time.time()
        process = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        out = Output(process.stdout)
        try:
            frames, signal, done_at = [], None, None
            while time.time() - spawned < 60:
                frames.append((time.time(), zlib.crc32(screen.grab(0, 0, WIDTH, HEIGHT))))
                if signal is None:
                    line = out.find("KELVANE_EVAL")
                    if line:
                        if not line.startswith("KELVANE_EVAL "):
                            raise RuntimeError("the page's signal failed: " + line)
                        signal = json.loads(line.split(" ", 1)[1])
                        done_at = time.time()
                elif time.time() - done_at > SETTLE_SECONDS:
                    break
                if process.poll() is not None:
                    raise RuntimeError(f"{binary} exited with {process.returncode}")
                time.sleep(0.004)
            if signal is None:
                raise RuntimeError("no signal from the page within 60 s")
            settled = screen.grab(0, 0, WIDTH, HEIGHT)
            # The settled frame must show what is being timed.
            if colours(settled, signal["bar"]) < 3 or colours(settled, signal["card"]) < 3:
                raise RuntimeError("the settled frame shows no title bar or no card")
            final = zlib.crc32(settled)
            shown = next((t for t, crc in frames if crc == final), None)
            if shown is None:
                raise RuntimeError("the settled frame never appeared while polling")
            memory = []
            if measure_memory:
                time.sleep(2)
                memory = memory_of(process.pid)
            return signal["at"] / 1000 - spawned, shown - spawned, memory
        finally:
            stop(process)
    finally:
        shutil.rmtree(root, ignore_errors=True)


BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <servicedir>{services}</servicedir>
  <standard_session_servicedirs/>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
    <allow own="*"/></policy>
</busconfig>
"""


def start_slow_keyring_bus(folder):
    """A session bus on which activating the Secret Service starts a process
    that never takes the name. Returns (daemon, address)."""
    services = os.path.join(folder, "services")
    os.makedirs(services)
    with open(os.path.join(services, "org.freedesktop.secrets.service"), "w") as f:
        f.write("[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/sleep 20\n")
    config = os.path.join(folder, "bus.conf")
    with open(config, "w") as f:
        f.write(BUS_CONFIG.format(services=services))
    daemon = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return daemon, daemon.stdout.readline().strip()


def measure(binary, display, screen, runs, extra_env):
    """Warm and first-launch medians and the settled memory of one binary."""
    result = {"warm_signal": [], "warm_shown": [], "first_signal": [], "first_shown": [], "memory": []}
    warm_home = tempfile.mkdtemp(prefix="kelvane-bench-home-")
    try:
        launch(binary, display, screen, warm_home, dict(extra_env), False)  # fills the caches
        for i in range(runs):
            signal, shown, memory = launch(binary, display, screen, warm_home, dict(extra_env), i == 0)
            result["warm_signal"].append(signal)
            result["warm_shown"].append(shown)
            if memory:
                result["memory"] = memory
    finally:
        shutil.rmtree(warm_home, ignore_errors=True)
    for _ in range(runs):
        home = tempfile.mkdtemp(prefix="kelvane-bench-home-")
        try:
            signal, shown, _ = launch(binary, display, screen, home, dict(extra_env), False)
            result["first_signal"].append(signal)
            result["first_shown"].append(shown)
        finally:
            shutil.rmtree(home, ignore_errors=True)
    return result


def ms(values):
    return f"{statistics.median(values) * 1000:6.0f} ms"


def report(label, result, floor):
    print(f"{label}")
    for key, text in (("warm_shown", "warm, title bar and card on the screen"),
                      ("warm_signal", "warm, the page's signal            "),
                      ("first_shown", "first launch, on the screen        "),
                      ("first_signal", "first launch, the page's signal    ")):
        ratio = f"   x{statistics.median(result[key]) / statistics.median(floor[key]):.2f} of the floor" if floor else ""
        runs = ", ".join(f"{v * 1000:.0f}" for v in result[key])
        print(f"  {text} median {ms(result[key])}{ratio}   (runs: {runs})")
    total_rss = sum(r[1] for r in result["memory"])
    total_pss = sum(r[2] for r in result["memory"])
    for name, rss, pss in result["memory"]:
        print(f"  memory {name:<18} RSS {rss:7.1f} MB   PSS {pss:7.1f} MB")
    ratio = ""
    if floor:
        ratio = (f"   x{total_rss / sum(r[1] for r in floor['memory']):.2f} / "
                 f"x{total_pss / sum(r[2] for r in floor['memory']):.2f} of the floor")
    print(f"  memory total              RSS {total_rss:7.1f} MB   PSS {total_pss:7.1f} MB{ratio}")


def main():
    args = sys.argv[1:]
    if not args or args[0].startswith("-"):
        print(__doc__)
        return 2

    def option(name, default=None):
        return args[args.index(name) + 1] if name in args else default

    binary = os.path.abspath(args[0])
    runs = int(option("--runs", "5"))
    floor_binary = option("--floor", os.path.join(os.path.dirname(binary), "window_floor"))
    compare = option("--compare")
    xvfb, display = start_xvfb()
    screen = Screen(display)
    try:
        floor = None
        if floor_binary and os.path.exists(floor_binary):
            floor = measure(os.path.abspath(floor_binary), display, screen, runs, {})
            report(f"floor: {floor_binary}", floor, None)
        report(f"kelvane: {binary}", measure(binary, display, screen, runs, {}), floor)
        if compare:
            report(f"compared: {compare}", measure(os.path.abspath(compare), display, screen, runs, {}), floor)
        if "--bus" in args:
            folder = tempfile.mkdtemp(prefix="kelvane-bench-bus-")
            daemon, address = start_slow_keyring_bus(folder)
            try:
                # A desktop session: a bus, and the accessibility bridge on.
                env = {"DBUS_SESSION_BUS_ADDRESS": address, "NO_AT_BRIDGE": None}
                for path in [binary] + ([os.path.abspath(compare)] if compare else []):
                    report(f"{path} on a session bus with a Secret Service that never answers",
                           measure(path, display, screen, runs, env), floor)
            finally:
                daemon.terminate()
                daemon.wait()
                shutil.rmtree(folder, ignore_errors=True)
        if "--settings" in args:
            for label, env in (("with GPU compositing forced on (KELVANE_GPU=on)", {"KELVANE_GPU": "on"}),
                               ("with a session bus started on demand (autolaunch)",
                                {"DBUS_SESSION_BUS_ADDRESS": "autolaunch:"})):
                report(f"kelvane {label}", measure(binary, display, screen, runs, env), floor)
    finally:
        screen.close()
        xvfb.terminate()
        xvfb.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
