#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures the real program from outside, as a user meets it: the Release
# binary on its own X server (Xvfb) under a window manager (openbox), driven
# by key presses through the XTEST extension. For the switch to Details and
# the three Arrange Icons sorts it prints, for 100,000 and 1,000,000
# contacts, the time from the last key press to the window's last repaint
# (seen through the DAMAGE extension) and the longest time the window took
# to answer a ping (_NET_WM_PING, sent every 5 ms): three rounds, medians.
# Builds into build-bench/ (or $TELVARIO_BENCH_DIR) as scripts/bench.sh does.
# Needs xvfb, openbox and xdotool.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

build=${TELVARIO_BENCH_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELVARIO_TESTS=OFF \
    -DTELVARIO_BENCH=ON >/dev/null
cmake --build "$build" --target telvario views_bench >&2

work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
cleanup() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -ac -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
export DISPLAY=":$(cat "$work/display")"
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
sleep 1

for n in 100000 1000000; do
    mkdir -p "$work/$n/config/telvario"
    "$build/bin/views_bench" --write-phonebook "$work/$n/TELVA.TVD" "$n"
    printf '[Window]\r\nStatus=1\r\nTop=50\r\nLeft=50\r\nWidth=800\r\nHeight=600\r\nArrangement=0\r\nAutoArrange=0\r\nToolbar=1\r\nStatusbar=1\r\nQuickfindbar=1\r\n' \
        >"$work/$n/config/telvario/TELVA.INI"
done

python3 - "$(cd "$build" && pwd)/bin/telvario" "$work" <<'EOF'
import ctypes, ctypes.util, os, statistics, subprocess, sys, time

program, work = sys.argv[1], sys.argv[2]
x = ctypes.CDLL("libX11.so.6")
damage_lib = ctypes.CDLL("libXdamage.so.1")
xtest = ctypes.CDLL("libXtst.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
dpy = ctypes.c_void_p(x.XOpenDisplay(None))
for f in ("XDefaultRootWindow", "XInternAtom", "XStringToKeysym"):
    getattr(x, f).restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XStringToKeysym.argtypes = [ctypes.c_char_p]
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XPending.argtypes = [ctypes.c_void_p]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XConnectionNumber.argtypes = [ctypes.c_void_p]
damage_lib.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
damage_lib.XDamageCreate.restype = ctypes.c_ulong
damage_lib.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

root = x.XDefaultRootWindow(dpy)
WM_PROTOCOLS = x.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
NET_WM_PING = x.XInternAtom(dpy, b"_NET_WM_PING", 0)
CLIENT_MESSAGE = 33
STRUCTURE_NOTIFY = 1 << 17
SUBSTRUCTURE_NOTIFY = 1 << 19
event_base, error_base = ctypes.c_int(), ctypes.c_int()
if not damage_lib.XDamageQueryExtension(dpy, ctypes.byref(event_base), ctypes.byref(error_base)):
    sys.exit("the X server has no DAMAGE extension")
DAMAGE_NOTIFY = event_base.value
# Answers to pings go to the root window, to those that listen for its
# structure.
x.XSelectInput(dpy, root, STRUCTURE_NOTIFY | SUBSTRUCTURE_NOTIFY)

class Window:
    def __init__(self, wid):
        self.wid = wid
        self.last_damage = time.monotonic()
        self.pings = {}          # number -> time sent
        self.worst_answer = 0.0  # longest wait for a ping's answer, seconds
        self.serial = 0
        damage_lib.XDamageCreate(dpy, wid, 0)  # every drawing reported
        x.XSync(dpy, 0)

    def ping(self):
        self.serial += 1
        ev = (ctypes.c_long * 24)()
        ctypes.memset(ev, 0, ctypes.sizeof(ev))
        base = ctypes.addressof(ev)
        ctypes.c_int.from_address(base).value = CLIENT_MESSAGE
        ctypes.c_ulong.from_address(base + 32).value = self.wid
        ctypes.c_ulong.from_address(base + 40).value = WM_PROTOCOLS
        ctypes.c_int.from_address(base + 48).value = 32
        ctypes.c_long.from_address(base + 56).value = NET_WM_PING
        ctypes.c_long.from_address(base + 64).value = self.serial
        ctypes.c_long.from_address(base + 72).value = self.wid
        x.XSendEvent(dpy, self.wid, 0, 0, ev)
        x.XFlush(dpy)
        self.pings[self.serial] = time.monotonic()

    def pump(self):
        now = time.monotonic()
        ev = (ctypes.c_long * 24)()
        while x.XPending(dpy):
            x.XNextEvent(dpy, ev)
            base = ctypes.addressof(ev)
            kind = ctypes.c_int.from_address(base).value
            if kind == DAMAGE_NOTIFY:
                self.last_damage = now
            elif kind == CLIENT_MESSAGE and ctypes.c_long.from_address(base + 56).value == NET_WM_PING:
                sent = self.pings.pop(ctypes.c_long.from_address(base + 64).value, None)
                if sent is not None:
                    self.worst_answer = max(self.worst_answer, now - sent)
        for sent in self.pings.values():  # still unanswered
            self.worst_answer = max(self.worst_answer, now - sent)

    # Pings every 5 ms until nothing was drawn for `quiet` seconds and every
    # ping is answered.
    def settle(self, quiet=0.6, limit=60.0):
        start = time.monotonic()
        while time.monotonic() - start < limit:
            self.ping()
            time.sleep(0.005)
            self.pump()
            if time.monotonic() - self.last_damage > quiet and not self.pings:
                return
        sys.exit("the window did not settle (%d pings unanswered, last drawing %.2f s ago)"
                 % (len(self.pings), time.monotonic() - self.last_damage))

def keycode(name):
    return x.XKeysymToKeycode(dpy, x.XStringToKeysym(name.encode()))

def press(*names):
    codes = [keycode(n) for n in names]
    for c in codes:
        xtest.XTestFakeKeyEvent(dpy, c, 1, 0)
    for c in reversed(codes):
        xtest.XTestFakeKeyEvent(dpy, c, 0, 0)
    x.XFlush(dpy)

# One command: the keys before the last one, then the last one timed to the
# last repaint, with the longest unanswered ping meanwhile.
def measure(win, keys):
    for k in keys[:-1]:
        press(*k)
        win.settle(quiet=0.15)
    win.worst_answer = 0.0
    win.pump()
    t0 = time.monotonic()
    press(*keys[-1])
    win.last_damage = t0
    win.settle()
    return (win.last_damage - t0) * 1000, win.worst_answer * 1000

commands = [
    ("Switch to Details (View > Details)", [("Alt_L", "v"), ("d",)], [[("Alt_L", "v"), ("g",)]]),
    ("Arrange Icons by Name", [("Alt_L", "v"), ("i",), ("n",)], []),
    ("Arrange Icons by Company", [("Alt_L", "v"), ("i",), ("c",)], []),
    # "by C&ategory" shares its letter with "&Auto Arrange": the letter picks
    # it, Return runs it.
    ("Arrange Icons by Category", [("Alt_L", "v"), ("i",), ("a",), ("Return",)], []),
]
results = {}
for n in ("100000", "1000000"):
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, n, "config"),
               XDG_DATA_HOME=os.path.join(work, n, "data"))
    proc = subprocess.Popen([program, os.path.join(work, n, "TELVA.TVD")], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wid = int(subprocess.check_output(["xdotool", "search", "--sync", "--onlyvisible",
                                       "--pid", str(proc.pid), "--name", "Telvario"]).split()[0])
    subprocess.run(["xdotool", "windowactivate", "--sync", str(wid)], check=False)
    win = Window(wid)
    win.settle(quiet=1.0)
    for label, keys, undo in commands:
        rounds = []
        for _ in range(3):
            rounds.append(measure(win, keys))
            for u in undo:
                measure(win, u)
        results[(label, n)] = (statistics.median(r[0] for r in rounds),
                               statistics.median(r[1] for r in rounds))
    proc.terminate()
    proc.wait()

print("| Measure, key press to last repaint | 100,000 | 1,000,000 | Ratio | Longest unanswered ping at 1M |")
print("|---|---|---|---|---|")
for label, _, _ in commands:
    small, large = results[(label, "100000")], results[(label, "1000000")]
    print("| %s | %.0f ms | %.0f ms | %.1fx | %.0f ms |" % (label, small[0], large[0], large[0] / small[0], large[1]))
EOF
