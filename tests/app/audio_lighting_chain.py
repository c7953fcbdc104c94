#!/usr/bin/env python3
# The whole audio lighting chain, sound to keys: a private sound server (session bus, PipeWire,
# WirePlumber, pipewire-pulse with a null sink as the default output), korvalis-devsim with the
# keyboard on its cable, and the program, which starts its audio companion itself. The keyboard
# page is put on the music effect (29) with the row bars picture (audio mode 5: row r's bar is the
# loudness of band group r, low bands at the top row), tones are played into the default output,
# and the host frames are read off the simulated keyboard's wire.
#
#   audio_lighting_chain.py check PROGRAM DEVSIM COMPANION DATA
#       the test (tests/app/audio-lighting-whole-program.sh): host frames reach the keyboard,
#       the firmware holds the frame streamed last, and 100 Hz, 1 kHz and 8 kHz light keys in
#       rows further down the board as the pitch rises.
#       Exit 77 with the reason when the sound server's programs are missing.
#   audio_lighting_chain.py bench PROGRAM DEVSIM COMPANION DATA [rounds]
#       the latency benchmark (bench/app/audio-latency.sh): time from a tone heard on the
#       default output's monitor to the first host frame on the keyboard whose widest bar is in
#       the tone's rows; median per tone and over all.
import ctypes, json, math, os, shutil, signal, socket, statistics, struct, subprocess, sys, tempfile
import threading, time

SKIP = 77
RATE = 48000
SINK = "korvalis_test.speakers"
MUSIC_EFFECT = 29
ROW_BARS = 5
STREAM_LIGHT = 0x12  # the command code of a live light frame chunk

SERVER_CONFIG = """
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    default.clock.rate = 48000
    link.max-buffers = 16
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-device-factory }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
    { factory = spa-node-factory args = { factory.name = support.node.driver node.name = Dummy-Driver
        node.group = pipewire.dummy priority.driver = 20000 } }
    { factory = spa-node-factory args = { factory.name = support.node.driver node.name = Freewheel-Driver
        priority.driver = 19000 node.group = pipewire.freewheel node.freewheel = true } }
]
"""


def die_with_parent():
    # Children go with this script even when it is killed.
    ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def wait(what, done, seconds=20, step=0.05):
    end = time.monotonic() + seconds
    while True:
        value = done()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("waited %g s for %s" % (seconds, what))
        time.sleep(step)


class Processes:
    """Started programs, stopped in reverse order."""

    def __init__(self, folder):
        self.folder = folder
        self.started = []

    def start(self, name, argv, **kw):
        kw.setdefault("stdout", open(os.path.join(self.folder, name + ".log"), "wb"))
        kw.setdefault("stderr", subprocess.STDOUT)
        p = subprocess.Popen(argv, preexec_fn=die_with_parent, **kw)
        self.started.append(p)
        return p

    def stop(self):
        for p in reversed(self.started):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(3)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()

    def log(self, name, lines=30):
        try:
            with open(os.path.join(self.folder, name + ".log"), errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return ""


def missing_programs():
    for program, package in (("dbus-daemon", "dbus-daemon"), ("pipewire", "pipewire-bin"),
                             ("wireplumber", "wireplumber"), ("pipewire-pulse", "pipewire-pulse"),
                             ("pactl", "pulseaudio-utils"), ("pacat", "pulseaudio-utils")):
        if shutil.which(program) is None:
            return ("the private sound server needs %s (Debian package %s; scripts/install-deps.sh "
                    "installs it)" % (program, package))
    return None


def pactl(*args):
    r = subprocess.run(["pactl", *args], capture_output=True, text=True, timeout=10)
    return r.stdout.strip()


def start_sound_server(procs, folder):
    """Session bus, PipeWire, WirePlumber and pipewire-pulse in folder/run, a null sink as the
    default output; the environment of this script (and so of everything it starts) points there."""
    run = os.path.join(folder, "run")
    for sub in ("run", "config", "state", "data"):
        os.makedirs(os.path.join(folder, sub), mode=0o700, exist_ok=True)
    with open(os.path.join(folder, "pipewire.conf"), "w") as f:
        f.write(SERVER_CONFIG)
    os.environ.update({
        "XDG_RUNTIME_DIR": run, "XDG_CONFIG_HOME": os.path.join(folder, "config"),
        "XDG_STATE_HOME": os.path.join(folder, "state"), "XDG_DATA_HOME": os.path.join(folder, "data"),
        "PULSE_RUNTIME_PATH": os.path.join(run, "pulse"), "PULSE_SERVER": "unix:" + os.path.join(run, "pulse/native"),
        "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(run, "bus"), "DISABLE_RTKIT": "1"})
    for name in ("PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR"):
        os.environ.pop(name, None)
    procs.start("dbus", ["dbus-daemon", "--session", "--nofork", "--address=unix:path=" + os.path.join(run, "bus")])
    wait("the private session bus", lambda: os.path.exists(os.path.join(run, "bus")))
    procs.start("pipewire", ["pipewire", "-c", os.path.join(folder, "pipewire.conf")])
    wait("pipewire", lambda: os.path.exists(os.path.join(run, "pipewire-0")))
    procs.start("wireplumber", ["wireplumber"])
    procs.start("pipewire-pulse", ["pipewire-pulse"])
    wait("pipewire-pulse", lambda: os.path.exists(os.path.join(run, "pulse/native")))
    wait("the null sink", lambda: pactl("load-module", "module-null-sink", "sink_name=" + SINK).isdigit())
    def default_is_ours():
        pactl("set-default-sink", SINK)
        return pactl("get-default-sink") == SINK
    wait("the null sink as the default output", default_is_ours)


class TonePlayer:
    """One playback stream on the default output, kept fed: silence, or from the moment tone()
    is called a sine sounding four times a second. The player writes into a pipe of one page, so only a few tens of
    milliseconds of sound wait ahead of the stream and it never runs dry (which would make the
    sound server raise the stream's latency)."""

    BLOCK = RATE // 200  # 5 ms
    PULSE_STEP = 2 * math.pi * 4 / RATE

    def __init__(self, procs):
        self.p = procs.start("pacat", ["pacat", "--playback", "--raw", "--format=s16le", "--rate=%d" % RATE,
                                       "--channels=1", "--latency-msec=20", "--client-name=korvalis-test-tone"],
                             stdin=subprocess.PIPE)
        try:
            import fcntl
            fcntl.fcntl(self.p.stdin.fileno(), 1031, 4096)  # F_SETPIPE_SZ
        except OSError:
            pass
        self.lock = threading.Lock()
        self.hz = 0.0
        self.phase = 0.0
        self.pulse = 0.0
        self.started = None  # when the current tone's first block was written
        self.done = False
        self.thread = threading.Thread(target=self.feed, daemon=True)
        self.thread.start()

    def feed(self):
        while not self.done:
            with self.lock:
                hz = self.hz
                if hz and self.started is None:
                    self.started = time.monotonic()
            step = 2 * math.pi * hz / RATE
            samples = []
            for _ in range(self.BLOCK):
                # The music effects light what changes from one level frame to the next, as the
                # notes of music do: a steady high sine gives nearly the same levels every frame
                # and would light nothing after its onset, so the tone sounds four times a second
                # (175 ms on, 75 ms off).
                on = self.pulse < 1.4 * math.pi
                samples.append(int(16000 * math.sin(self.phase)) if hz and on else 0)
                self.phase = (self.phase + step) % (2 * math.pi)
                self.pulse = (self.pulse + self.PULSE_STEP) % (2 * math.pi)
            try:
                self.p.stdin.write(struct.pack("<%dh" % self.BLOCK, *samples))
                self.p.stdin.flush()
            except (BrokenPipeError, ValueError, OSError):
                return

    def tone(self, hz):
        """Starts hz (0: silence); returns when its first samples were written."""
        with self.lock:
            self.hz = float(hz)
            self.started = None
            self.pulse = 0.0  # a tone starts sounding
        if not hz:
            return time.monotonic()
        return wait("the player to take the tone", lambda: self.started, seconds=5, step=0.001)

    def close(self):
        self.done = True
        try:
            self.p.stdin.close()
        except OSError:
            pass
        self.thread.join(2)


class MonitorEar:
    """What the default output plays, heard on its monitor (parec, 5 ms of latency asked for):
    the times of the 5 ms blocks that are loud."""

    BLOCK = RATE // 200

    def __init__(self, procs):
        self.p = procs.start("parec", ["parec", "--raw", "--format=s16le", "--rate=%d" % RATE, "--channels=1",
                                       "--latency-msec=5", "--device=" + SINK + ".monitor"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.loud = []
        self.lock = threading.Lock()
        threading.Thread(target=self.listen, daemon=True).start()

    def listen(self):
        size = 2 * self.BLOCK
        while True:
            block = self.p.stdout.read(size)
            if len(block) < size:
                return
            if max(abs(v) for v in struct.unpack("<%dh" % self.BLOCK, block)) > 8000:
                with self.lock:
                    self.loud.append(time.monotonic())

    def first_loud_after(self, t):
        with self.lock:
            return next((x for x in self.loud if x >= t), None)


class KeyboardWire:
    """The host frames on the simulated keyboard's wire, read from korvalis-devsim --verbose as
    they cross it: every complete frame with the time it arrived here."""

    def __init__(self, devsim_process):
        self.frames = []  # (monotonic time, bytes)
        self.chunks = 0
        self.cond = threading.Condition()
        self.frame = bytearray(512)
        self.length = 0  # the longest frame seen: its last chunk completes a frame
        self.thread = threading.Thread(target=self.read, args=(devsim_process.stderr,), daemon=True)
        self.thread.start()

    def read(self, stream):
        for raw in stream:
            words = raw.split()
            # "<ms> > keyboard-cable mi_01 <hex>": a report from the host to the keyboard.
            if len(words) != 5 or words[1] != b">" or not words[2].startswith(b"keyboard"):
                continue
            try:
                report = bytes.fromhex(words[4].decode())
            except ValueError:
                continue
            if len(report) < 8 or report[3] != STREAM_LIGHT:
                continue
            n = report[4]
            offset = report[5] | report[6] << 8
            payload = report[8:8 + n]
            if offset + len(payload) > len(self.frame):
                continue
            now = time.monotonic()
            self.frame[offset:offset + len(payload)] = payload
            with self.cond:
                self.chunks += 1
                end = offset + len(payload)
                if end >= self.length:
                    self.length = end
                    self.frames.append((now, bytes(self.frame[:end])))
                    self.cond.notify_all()

    def since(self, t):
        with self.cond:
            return [f for f in self.frames if f[0] >= t]


class Program:
    """The program on the automation socket."""

    def __init__(self, sock_path):
        wait("the program's automation socket", lambda: os.path.exists(sock_path), seconds=30)
        self.s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.s.connect(sock_path)
        self.f = self.s.makefile("rw")

    def ask(self, **cmd):
        cmd.setdefault("window", "MainWnd")
        self.f.write(json.dumps(cmd) + "\n")
        self.f.flush()
        return json.loads(self.f.readline())

    def controls(self):
        def walk(node):
            yield node
            for child in node.get("children", []):
                yield from walk(child)
        return list(walk(self.ask(cmd="tree")["tree"]))

    def control(self, name):
        return next((c for c in self.controls() if c["name"] == name), None)

    def shown(self, name):
        return next((c for c in self.controls() if c["name"] == name and c["visible"]), None)


def keyboard_rows(devsim):
    """Row (0 = top) of every key of the simulated keyboard, from where its firmware puts the
    key's light: 21 light positions to a row of the board."""
    out = subprocess.run([devsim, "dump"], capture_output=True, text=True, check=True).stdout
    positions = bytes.fromhex(json.loads(out)["devices"]["keyboard"]["keyAttributes"])
    rows = {key: position // 21 for key, position in enumerate(positions)}
    return rows, max(rows.values()) + 1


def lit_per_row(frame, rows, row_count):
    """How many keys of each row are lit in frame (three bytes a key, in the keyboard's key
    order): bright (at least half of the brightest
    channel of the frame) rather than fading or dark."""
    values = [max(frame[3 * i:3 * i + 3]) for i in range(len(frame) // 3)]
    peak = max(values, default=0)
    counts = [0] * row_count
    if peak < 32:
        return counts
    for key, v in enumerate(values):
        if v * 2 >= peak and key in rows:
            counts[rows[key]] += 1
    return counts


def bar_row(counts):
    """The row whose bar is widest; None while nothing is lit."""
    best = max(range(len(counts)), key=lambda r: counts[r])
    return best if counts[best] > 0 else None


def start_desk(procs, folder, program, devsim, companion, data):
    """korvalis-devsim with the keyboard, the program on the music effect's row bars; returns
    (program, wire, rows, row count)."""
    os.environ.update({"QT_QPA_PLATFORM": "offscreen", "KORVALIS_DATA_DIR": data, "LANG": "en_US.UTF-8",
                       "KORVALIS_DEBUG": "1", "KORVALIS_SIM_SOCKET": os.path.join(folder, "devsim.sock"),
                       "KORVALIS_AUDIO_CAPTURE": companion})
    sim = procs.start("devsim", [devsim, "serve", "--keyboard", "cable", "--verbose"], stderr=subprocess.PIPE,
                      stdout=subprocess.DEVNULL)
    wire = KeyboardWire(sim)
    wait("the simulator's socket", lambda: os.path.exists(os.environ["KORVALIS_SIM_SOCKET"]))
    sock = os.path.join(folder, "automation.sock")
    procs.start("program", [program], env=dict(os.environ, KORVALIS_AUTOMATION=sock))
    app = Program(sock)
    wait("the keyboard page's lighting tab", lambda: app.shown("light_combo_modeSelect"), seconds=30)
    wait("the keyboard is read", lambda: (app.control("keyboard_onboard_profile") or {"text": ""})["text"].endswith(": 0"),
         seconds=30)
    rows, row_count = keyboard_rows(devsim)
    # The music effect is drawn by the program: the keyboard's own record keeps a code it
    # plays itself, and the page shows the effect with its audio modes.
    def on_music():
        # The page may still be taking the keyboard's own settings: choose again until it holds.
        combo = app.shown("light_combo_modeSelect")
        if combo["text"] == combo["children"][MUSIC_EFFECT]["text"] and app.shown("light_combo_AudiomodeSelectLayout"):
            return True
        r = app.ask(cmd="select", control="light_combo_modeSelect", index=MUSIC_EFFECT)
        assert r["ok"], r
        time.sleep(0.5)
        return False
    wait("the page on the music effect", on_music, seconds=30)
    wait("the audio modes", lambda: app.shown("light_combo_audiomodeSelect"))
    def row_bars():
        combo = app.shown("light_combo_audiomodeSelect")
        if combo["text"] == combo["children"][ROW_BARS]["text"]:
            return True
        r = app.ask(cmd="select", control="light_combo_audiomodeSelect", index=ROW_BARS)
        assert r["ok"], r
        time.sleep(0.5)
        return False
    wait("the row bars chosen", row_bars, seconds=30)
    return app, wire, rows, row_count


def settle(player, wire, rows, row_count, seconds=20):
    """Silence until the keyboard shows no bar (the frames stop or go dark)."""
    player.tone(0)
    def dark():
        time.sleep(0.3)
        recent = wire.since(time.monotonic() - 0.3)
        return not recent or all(bar_row(lit_per_row(f, rows, row_count)) is None for _, f in recent)
    wait("the keyboard dark in silence", dark, seconds=seconds, step=0)


def steady_rows(player, wire, rows, row_count, hz, seconds=3.0):
    """Plays hz and returns, over the frames while it plays (after the first half second), how
    many frames had their widest bar in each row, and the mean of those rows. A tone near the
    edge of a band group may light two neighbouring rows by turns."""
    t0 = player.tone(hz)
    # Frames may be slow to come on a loaded machine: wait for the first, up to 20 s.
    wait("host frames while %g Hz plays" % hz, lambda: len(wire.since(t0)) >= 1, seconds=20)
    end = max(time.monotonic(), t0 + seconds)
    time.sleep(max(0, end - time.monotonic()))
    # A frame equal to the last one is not sent again, and a steady tone may hold one bar for
    # long: the keyboard shows the last frame it was sent, so the frame it shows half a second
    # in counts with every frame after it.
    frames = wire.since(t0)
    shown = [f for f in frames if f[0] >= t0 + 0.5]
    earlier = [f for f in frames if f[0] < t0 + 0.5]
    if earlier:
        shown.insert(0, earlier[-1])
    votes = {}
    for _, f in shown:
        r = bar_row(lit_per_row(f, rows, row_count))
        if r is not None:
            votes[r] = votes.get(r, 0) + 1
    assert votes, "no frame lit a bar while %g Hz played" % hz
    return votes, sum(r * n for r, n in votes.items()) / sum(votes.values())


def check(procs, folder, args):
    program, devsim, companion, data = args
    app, wire, rows, row_count = start_desk(procs, folder, program, devsim, companion, data)
    assert row_count == 6, "the page draws %d rows of keys" % row_count
    player = TonePlayer(procs)
    try:
        settle(player, wire, rows, row_count)
        centre = {}
        for hz in (100, 1000, 8000):
            votes, centre[hz] = steady_rows(player, wire, rows, row_count, hz)
            print("%5d Hz: widest bar in row %.2f on average (frames per row: %s)" % (hz, centre[hz], votes))
            settle(player, wire, rows, row_count)
        print("host frames on the keyboard: %d (%d chunks)" % (len(wire.frames), wire.chunks))
        # In silence the frames come to rest; the keyboard's firmware then holds the last frame
        # the host streamed, and its own wire log shows the stream.
        def resting():
            before = wire.chunks
            time.sleep(0.5)
            return wire.chunks == before
        wait("the frames to rest in silence", resting, step=0)
        dump = json.loads(subprocess.run([devsim, "dump", "--wire", "2000"], capture_output=True, text=True,
                                         check=True).stdout)
        live = bytes.fromhex(dump["devices"]["keyboard"]["liveFrame"])
        assert live[:wire.length] == bytes(wire.frame[:wire.length]), "the keyboard holds another frame"
        assert any(e["dir"] == "out" and e["device"].startswith("keyboard") and
                   int(e["bytes"][6:8], 16) == STREAM_LIGHT for e in dump["wire"]), "no live frame in the wire log"
        low, middle, high = (centre[hz] for hz in (100, 1000, 8000))
        # The band groups of the rows are ordered by pitch: each tone's bar stands at least half a
        # row lower on the board than the bar of the tone below it.
        assert low + 0.5 < middle and middle + 0.5 < high, "the lit rows follow the pitch: %s" % centre
    finally:
        player.close()
    assert app.ask(cmd="menu", item="exit")["ok"]
    print("audio lighting whole chain: ok")


def bench(procs, folder, args):
    program, devsim, companion, data = args[:4]
    rounds = int(args[4]) if len(args) > 4 else 5
    app, wire, rows, row_count = start_desk(procs, folder, program, devsim, companion, data)
    player = TonePlayer(procs)
    ear = MonitorEar(procs)
    tones = (100, 1000, 8000)
    try:
        settle(player, wire, rows, row_count)
        # The rows each tone lights when it plays steadily: those of at least a fifth of the frames.
        expected = {}
        for hz in tones:
            votes = steady_rows(player, wire, rows, row_count, hz)[0]
            expected[hz] = {r for r, n in votes.items() if n * 5 >= sum(votes.values())}
            settle(player, wire, rows, row_count)
        print("rows: " + ", ".join("%d Hz -> %s" % (hz, sorted(expected[hz])) for hz in tones))
        latency = {hz: [] for hz in tones}
        server = {hz: [] for hz in tones}
        total = []
        for _ in range(rounds):
            for hz in tones:
                settle(player, wire, rows, row_count)
                time.sleep(0.2)
                asked = player.tone(hz)
                def reached():
                    for t, f in wire.since(asked):
                        if bar_row(lit_per_row(f, rows, row_count)) in expected[hz]:
                            return t
                    return None
                t = wait("a frame lighting %d Hz's rows" % hz, reached, seconds=20, step=0.002)
                heard = wait("the tone on the output's monitor", lambda: ear.first_loud_after(asked), seconds=5)
                server[hz].append((heard - asked) * 1000)
                latency[hz].append((t - heard) * 1000)
                total.append((t - asked) * 1000)
        def figures(values):
            return "median %6.1f ms  (min %.1f, max %.1f)" % (statistics.median(values), min(values), max(values))
        print("sound to keyboard frame: from the tone heard on the default output's monitor to the first")
        print("host frame on the keyboard lighting its row (%d tones each):" % rounds)
        every = []
        for hz in tones:
            every += latency[hz]
            print("%5d Hz: %s" % (hz, figures(latency[hz])))
        print("all tones: %s" % figures(every))
        print("before that, the test's player to the monitor (the sound server's own buffering): %s" %
              figures([v for hz in tones for v in server[hz]]))
        print("the whole way, from the player's first samples of a tone to the keyboard frame: %s" % figures(total))
    finally:
        player.close()
    app.ask(cmd="menu", item="exit")


def main():
    verb, args = sys.argv[1], sys.argv[2:]
    why = missing_programs()
    if why:
        print("skipped: " + why)
        return SKIP
    folder = tempfile.mkdtemp(prefix="korvalis-chain.")
    procs = Processes(folder)
    try:
        start_sound_server(procs, folder)
        (check if verb == "check" else bench)(procs, folder, args)
        return 0
    except AssertionError as e:
        print("FAILED: %s" % e)
        # Where the chain broke: the companion on the program's bus comes first.
        log = procs.log("program", lines=100000)
        print("the audio companion %s the program's bus" %
              ("connected to" if "KORVALISControlCenterAUDIORECORD connected" in log else "never reached"))
        for name in ("program", "pipewire-pulse", "wireplumber"):
            print("--- %s, last lines\n%s" % (name, procs.log(name)))
        return 1
    finally:
        procs.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
