#!/usr/bin/env python3
"""Window benchmarks: kelvane under its own Xvfb display. Reports, asserts nothing.

    bench/window/window_bench.py path/to/kelvane [--runs N]

  * cold start: from spawning the process to the first frame painted after the
    page has loaded (two animation frames after load, seen by the page), and
    to the first non-blank screenshot of the window; median of N new processes,
    each on a new data directory, with the user's caches kept between launches
    (the very first launch, which fills them, is reported on its own);
  * bridge round trip: system.ping from the page through invoke(), sequential
    calls, timed in batches (the page's clock is coarse); median and p95 of the
    per-call time of each batch, plus the bare script-message round trip;
  * resident memory of the host and its web processes once the page settled
    (RSS, and PSS which counts shared pages once).
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import shutil

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "window"))
from window_test import Output, base_env, distinct_colours, start_xvfb, toplevel_windows  # noqa: E402

FIRST_FRAME = r"""
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
return {loadedAtMs: performance.now()};
"""

ROUND_TRIP = r"""
const invoke = window.__KELVANE_NATIVE__.invoke;
const post = (text) => window.webkit.messageHandlers.bridge.postMessage(text);
const request = JSON.stringify({command: 'system.ping', args: {}});
for (let i = 0; i < 200; ++i) await invoke('system.ping', {});  // warm-up
const batches = (fn, count, size) => (async () => {
  const out = [];
  for (let b = 0; b < count; ++b) {
    const start = performance.now();
    for (let i = 0; i < size; ++i) await fn();
    out.push((performance.now() - start) / size);
  }
  return out;
})();
const viaInvoke = await batches(() => invoke('system.ping', {}), 40, 100);
const bare = await batches(() => post(request), 40, 100);
return {viaInvoke, bare};
"""


def read_eval(out, process, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        line = out.find("KELVANE_EVAL")
        if line:
            return line
        if process.poll() is not None:
            raise RuntimeError(f"kelvane exited with {process.returncode}")
        time.sleep(0.002)
    raise RuntimeError("timed out")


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
    rows = []
    for p in descendants(pid):
        try:
            name = open(f"/proc/{p}/comm").read().strip()
            rss = pss = 0
            for line in open(f"/proc/{p}/status"):
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1])
            for line in open(f"/proc/{p}/smaps_rollup"):
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
            rows.append((name, rss / 1024, pss / 1024))
        except OSError:
            pass
    return rows


def start(binary, env, script):
    process = subprocess.Popen([binary], env=dict(env, KELVANE_TEST_EVAL=script), stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    return process, Output(process.stdout)


def stop(process):
    process.terminate()
    try:
        process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def cold_start(binary, display, runs, watch_pixels, home):
    """Seconds from spawn to the page's first frame after load, or (watching
    the screen instead, in separate runs since screenshots compete for the
    CPU) to the first non-blank screenshot. Each run is a new process on a new
    data directory (a new database); the user's home and caches are `home`,
    kept across runs as they are across a user's launches."""
    times = []
    for _ in range(runs):
        root = tempfile.mkdtemp(prefix="kelvane-bench-")
        try:
            env = dict(base_env(home, display, None), KELVANE_DATA_DIR=os.path.join(root, "kelvane"))
            spawned = time.monotonic()
            process, out = start(binary, env, FIRST_FRAME)
            try:
                if watch_pixels:
                    while time.monotonic() - spawned < 60:
                        windows = toplevel_windows(display)
                        if windows and distinct_colours(display, windows[0]) > 1:
                            break
                else:
                    read_eval(out, process, 60)
                times.append(time.monotonic() - spawned)
            finally:
                stop(process)
        finally:
            shutil.rmtree(root, ignore_errors=True)
    return times


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    binary = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv else 5
    xvfb, display = start_xvfb()
    try:
        home = tempfile.mkdtemp(prefix="kelvane-bench-home-")
        try:
            # The very first launch also fills the user's caches (shaders, fonts).
            first = cold_start(binary, display, 1, False, home)[0]
            to_frame = cold_start(binary, display, runs, False, home)
            to_pixels = cold_start(binary, display, runs, True, home)
        finally:
            shutil.rmtree(home, ignore_errors=True)
        print(f"first launch with empty caches, to the first frame after load: {first * 1000:.0f} ms")
        print(f"cold start to the first frame after load: median {statistics.median(to_frame) * 1000:.0f} ms "
              f"(runs: {', '.join(f'{t * 1000:.0f}' for t in to_frame)})")
        print(f"cold start to a non-blank screenshot:     median {statistics.median(to_pixels) * 1000:.0f} ms "
              "(screenshots take tens of ms each, so this is coarse)")

        root = tempfile.mkdtemp(prefix="kelvane-bench-")
        try:
            env = base_env(root, display, None)
            process, out = start(binary, env, ROUND_TRIP)
            try:
                line = read_eval(out, process, 120)
                result = json.loads(line.split(" ", 1)[1])
                for key, label in (("viaInvoke", "invoke('system.ping')"), ("bare", "bare script message")):
                    values = sorted(result[key])
                    p95 = values[int(len(values) * 0.95) - 1]
                    print(f"bridge round trip, {label}: median {statistics.median(values) * 1000:.0f} us, "
                          f"p95 {p95 * 1000:.0f} us per call (40 batches of 100 sequential calls)")
                time.sleep(3)  # let the page settle before reading memory
                rows = memory_of(process.pid)
                for name, rss, pss in rows:
                    print(f"memory {name:<22} RSS {rss:7.1f} MB   PSS {pss:7.1f} MB")
                print(f"memory total                  RSS {sum(r[1] for r in rows):7.1f} MB   "
                      f"PSS {sum(r[2] for r in rows):7.1f} MB")
            finally:
                stop(process)
        finally:
            shutil.rmtree(root, ignore_errors=True)
    finally:
        xvfb.terminate()
        xvfb.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
