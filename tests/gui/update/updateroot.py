"""A temporary root for the update program: framebuffer file, input FIFOs, hardware record,
the stand-ins of the outside programs, and Debian's updater behind a wrapper that runs it
inside the root. Used by the tests and by scripts/run --update."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "main"))
from pngfile import read_png  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import hostrun  # noqa: E402

WIDTH, HEIGHT, _, BUFFERS = hostrun.FRAMEBUFFER
INPUTS = hostrun.INPUT_FIFOS
POWER_KEY = INPUTS[2]

# The updater inside the root: its temporary folder (and so its progress socket) is the root's
# tmp, and the device paths among its arguments are the root's. The image reaches it through a
# FIFO only once a client listens on the progress socket, so no progress record goes unseen.
# With UPDATE_FEED_PAUSE=N in its environment the first N bytes go, then tmp/feed-paused
# appears and the rest waits for tmp/feed-go. Its exit status ends up in tmp/updater.status.
# Its first byte goes only once its installer has begun (the installer makes its scratch folder
# tmp/scripts, then waits for the image): the updater passes the image on to the installer
# through its own control socket, then asks for the status until it reads idle, and an image
# small enough to lie whole in that socket could be read to its end before an installer woken
# late (on a busy machine) had begun. The updater then took idle for the end of the update and
# ended with status 1, while the installer went on to apply the image. An image larger than the
# socket holds, as the unit's are, is never read to its end before the installer takes from it.
# With UPDATE_PRELOAD=LIB the updater runs with that library preloaded.
WRAPPER = r"""#!/bin/sh
root="$HU_ROOT"
export TMPDIR="$root/tmp"
args=""
image=""
for a in "$@"; do
  case $a in
    /*) a="$root$a" ;;
  esac
  args="$args
$a"
done
set --
IFS='
'
for a in $args; do set -- "$@" "$a"; done
unset IFS
prev=""
for a in "$@"; do
  [ "$prev" = "-i" ] && image="$a"
  prev="$a"
done
gate="$root/tmp/update-image.fifo"
rm -f "$gate"; mkfifo "$gate"
first=1
for a in "$@"; do
  if [ $first = 1 ]; then set --; first=0; fi
  if [ "$a" = "$image" ]; then set -- "$@" "$gate"; else set -- "$@" "$a"; fi
done
began="$root/tmp/scripts"
rm -rf "$began"
if [ -n "$UPDATE_PRELOAD" ]; then
  LD_PRELOAD="$UPDATE_PRELOAD" /usr/bin/swupdate "$@" &
else
  /usr/bin/swupdate "$@" &
fi
updater=$!
# Until the installer has begun, or the updater has gone.
installer_began() {
  j=0
  while [ ! -d "$began" ] && [ $j -lt 1500 ] && kill -0 $updater 2>/dev/null; do
    sleep 0.02; j=$((j+1))
  done
}
i=0
while [ $i -lt 600 ]; do
  n=$(grep -c " $root/tmp/swupdateprog\$" /proc/net/unix)
  [ "$n" -ge 2 ] && break
  kill -0 $updater 2>/dev/null || break
  sleep 0.05; i=$((i+1))
done
if ! kill -0 $updater 2>/dev/null; then
  # Gone before it read: nobody would ever open the FIFO.
  :
elif [ -n "$UPDATE_FEED_PAUSE" ]; then
  {
    installer_began
    head -c "$UPDATE_FEED_PAUSE" "$image"
    touch "$root/tmp/feed-paused"
    # An updater killed meanwhile ends the feed, and so the wrapper.
    while [ ! -e "$root/tmp/feed-go" ] && kill -0 $updater 2>/dev/null; do sleep 0.05; done
    tail -c +$((UPDATE_FEED_PAUSE + 1)) "$image"
  } > "$gate"
else
  {
    installer_began
    cat "$image"
  } > "$gate"
fi
wait $updater
status=$?
echo $status > "$root/tmp/updater.status"
exit $status
"""

STANDINS = {
    "etc/init.d/swupdate": "#!/bin/sh\necho \"$@\" >> \"$HU_ROOT/tmp/init-script.calls\"\n",
    "sbin/reboot": "#!/bin/sh\ntouch \"$HU_ROOT/tmp/rebooted\"\n",
    "sbin/fsck.ext4": "#!/bin/sh\necho \"fsck $*\"\ntouch \"$HU_ROOT/tmp/fsck-ran\"\n",
    "usr/bin/logger": "#!/bin/sh\ncat >> \"$HU_ROOT/tmp/logger.out\"\n",
}


# In place of the updater when a test's peer plays its progress socket: it notes its arguments,
# writes UPDATER_LINES lines of output or the file UPDATER_OUTPUT when told, notes that, and runs
# until the test writes its exit status into the FIFO tmp/updater.end (Run.end_updater).
UPDATER_STANDIN = """#!/bin/sh
end="$HU_ROOT/tmp/updater.end"
rm -f "$end.new"; mkfifo "$end.new" && mv "$end.new" "$end"
printf '%s\\n' "$@" > "$HU_ROOT/tmp/updater.args"
[ -n "$UPDATER_LINES" ] && seq "$UPDATER_LINES"
[ -n "$UPDATER_OUTPUT" ] && cat "$UPDATER_OUTPUT"
touch "$HU_ROOT/tmp/updater.done"
read status < "$end"
exit "$status"
"""


def make_root(root, boardinfo, hardware_info, updater=True):
    for folder in ("dev/input/by-path", "proc", "tmp", "var/volatile", "update", "etc/swupdate", "etc/init.d", "sbin",
                   "usr/bin"):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    # Root's RAM disk for what only root may write, as on the unit.
    os.chmod(os.path.join(root, "var/volatile"), 0o755)
    hostrun.write_framebuffer(os.path.join(root, "dev/fb0"))
    for name, size in hostrun.HARDWARE_FILES:
        with open(os.path.join(root, name), "wb") as f:
            f.truncate(size)
    for fifo in INPUTS:
        os.mkfifo(os.path.join(root, fifo))
    open(os.path.join(root, "proc/sysrq-trigger"), "w").close()
    open(os.path.join(root, "dev/mmcblk1p2"), "w").close()
    files = dict(STANDINS)
    files["usr/bin/swupdate"] = WRAPPER if updater else UPDATER_STANDIN
    for rel, text in files.items():
        path = os.path.join(root, rel)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)
    env = dict(os.environ, HU_ROOT=root, HU_LOG="-")
    subprocess.run([boardinfo, "-f", hardware_info], env=env, check=True, capture_output=True)


def sign_image(root, work, payload, revision="1.1", key_dir=None):
    """A signed update image at <root>/update/host.swu whose only image is payload written raw
    to the root's data partition; the signer's certificate at <root>/etc/swupdate/public.pem.
    key_dir: sign with another key (the root keeps its own certificate)."""
    os.makedirs(work, exist_ok=True)
    key, cert = os.path.join(work, "key.pem"), os.path.join(work, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=update test", "-addext", "keyUsage=digitalSignature",
                    "-addext", "extendedKeyUsage=emailProtection"], check=True, capture_output=True)
    if not os.path.exists(os.path.join(root, "etc/swupdate/public.pem")):
        shutil.copy(cert, os.path.join(root, "etc/swupdate/public.pem"))
    with open(os.path.join(work, "rootfs.img"), "wb") as f:
        f.write(payload)
    digest = subprocess.run(["sha256sum", os.path.join(work, "rootfs.img")], check=True,
                            capture_output=True, text=True).stdout.split()[0]
    with open(os.path.join(work, "sw-description"), "w") as f:
        f.write('software =\n{\n\tversion = "1.0.0";\n\thardware-compatibility = [ "%s" ];\n'
                '\timages: (\n\t\t{\n\t\t\tfilename = "rootfs.img";\n\t\t\tdevice = "%s";\n'
                '\t\t\ttype = "raw";\n\t\t\tsha256 = "%s";\n\t\t}\n\t);\n}\n'
                % (revision, os.path.join(root, "dev/mmcblk1p2"), digest))
    subprocess.run(["openssl", "cms", "-sign", "-in", "sw-description", "-out", "sw-description.sig", "-signer",
                    cert, "-inkey", key, "-outform", "DER", "-nosmimecap", "-binary"], cwd=work, check=True)
    archive = subprocess.run(["cpio", "-o", "-H", "crc", "--quiet"], cwd=work, check=True, capture_output=True,
                             input=b"sw-description\nsw-description.sig\nrootfs.img\n").stdout
    with open(os.path.join(root, "update/host.swu"), "wb") as f:
        f.write(archive)


def start(program, root, log, extra_env=None):
    env = {k: v for k, v in os.environ.items() if k != "TMPDIR"}
    env.update(HU_ROOT=root, HU_LOG=log, **(extra_env or {}))
    return subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL)


def wait_for_log(log, text, proc, timeout=60.0):
    """Waits until a record of the log holds text; fails when the program ends first."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(log):
            with open(log, errors="replace") as f:
                if text in f.read():
                    return
        if proc.poll() is not None:
            raise AssertionError(f"update ended ({proc.returncode}) before {text!r}")
        time.sleep(0.05)
    raise AssertionError(f"no {text!r} in the log:\n" + (open(log).read() if os.path.exists(log) else ""))


def stop(proc):
    proc.terminate()
    return proc.wait(timeout=10)


class Run:
    """The update program in a fresh root of a test's own, with the helpers that look at its log,
    its screen (tools: fb2png and update-render) and its files, and that cut its power.

    updater: Debian's updater behind the wrapper, else the stand-in that only notes its
    arguments (a test's peer then plays the progress socket)."""

    TOLERANCE = 8
    DEVICE = "UpdateDeviceName=Jq-6-10342"

    def __init__(self, test, program, boardinfo, hardware_info, updater=True, render=None, fb2png=None):
        self.tmp = tempfile.TemporaryDirectory()
        test.addCleanup(self.tmp.cleanup)
        test.addCleanup(self.power_cut)
        self.root = os.path.join(self.tmp.name, "root")
        make_root(self.root, boardinfo, hardware_info, updater=updater)
        self.program, self.render, self.fb2png = program, render, fb2png
        self.env = dict(os.environ, HU_ROOT=self.root, HU_LOG="-")
        self.proc, self.log, self.starts = None, None, 0

    def start(self, env=None):
        """Starts the program, with a log of this start's own."""
        self.starts += 1
        self.log = os.path.join(self.tmp.name, f"log{self.starts}")
        self.proc = start(self.program, self.root, self.log, env)

    def stop(self):
        """Ends the program as the system stops it; its exit status. It leaves no watch behind."""
        status = stop(self.proc)
        assert "Remove  client" not in self.log_text(), self.log_text()
        return status

    def path(self, rel):
        return os.path.join(self.root, rel)

    def write(self, rel, data):
        with open(self.path(rel), "wb") as f:
            f.write(data)

    def read(self, rel):
        with open(self.path(rel), "rb") as f:
            return f.read()

    def exists(self, rel):
        return os.path.lexists(self.path(rel))

    def wait_log(self, text, timeout=60.0):
        wait_for_log(self.log, text, self.proc, timeout)

    def log_text(self):
        with open(self.log, errors="replace") as f:
            return f.read()

    def wait(self, condition, what, timeout=60.0, alive=True):
        """Until condition() holds; alive: the program must not end before."""
        deadline = time.monotonic() + timeout
        while not condition():
            if alive and self.proc.poll() is not None:
                raise AssertionError(f"update ended ({self.proc.returncode}) before {what}")
            if time.monotonic() > deadline:
                raise AssertionError(f"no {what}")
            time.sleep(0.02)

    def screen(self):
        shot = os.path.join(self.tmp.name, "screen.png")
        done = subprocess.run([self.fb2png, shot], env=self.env, capture_output=True, timeout=30)
        return read_png(shot)[2] if done.returncode == 0 else None

    def pixel(self, x, y, rows=None):
        rows = rows or self.screen()
        return tuple(rows[y][x * 3:x * 3 + 3]) if rows else None

    def drawn(self, *args):
        """update-render's image of these arguments, the device line always among them."""
        out = os.path.join(self.tmp.name, "expected.png")
        done = subprocess.run([self.render, "--out", out, self.DEVICE] + list(args), capture_output=True, text=True,
                              timeout=60, env=dict(os.environ, HU_LOG="-"))
        assert done.returncode == 0, done.stderr
        return read_png(out)[2]

    def wait_screen(self, *args):
        """Until the screen is update-render's image of these arguments."""
        want = self.drawn(*args)

        def matches():
            got = self.screen()
            return got is not None and all(abs(p - q) <= self.TOLERANCE for a, b in zip(got, want)
                                           for p, q in zip(a, b))
        self.wait(matches, f"screen as update-render draws {args}")

    def processes(self):
        """The processes that run in this root: the program and what it started."""
        mark = f"\0HU_ROOT={self.root}\0".encode()
        found = []
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                with open(f"/proc/{name}/environ", "rb") as f:
                    if mark in b"\0" + f.read():
                        found.append(int(name))
            except OSError:
                pass
        return found

    def end_updater(self, status):
        """The stand-in updater ends with this exit status."""
        self.wait(lambda: self.exists("tmp/updater.end"), "the updater")
        with open(self.path("tmp/updater.end"), "w") as f:
            f.write(f"{status}\n")

    def updater_processes(self):
        return [pid for pid in self.processes() if not self.proc or pid != self.proc.pid]

    def power_cut(self, spare=()):
        """Everything in the root stops at once, as in a power cut, then goes; the pids in
        spare run on. The root's tmp and var/volatile are RAM disks on the unit: they go too."""
        stopped = set()
        while True:
            # Stopped first, so none of them sees another one go.
            running = set(self.processes()) - stopped - set(spare)
            if not running:
                break
            for pid in running:
                try:
                    os.kill(pid, signal.SIGSTOP)
                except ProcessLookupError:
                    pass
            stopped |= running
        for pid in stopped:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.proc and self.proc.pid in stopped:
            self.proc.wait(timeout=30)
        self.wait(lambda: not set(self.processes()) & stopped, "the end of every process of the root",
                  alive=False)
        if not spare:
            clear_folder(self.path("tmp"))
            clear_folder(self.path("var/volatile"))


def clear_folder(folder):
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.remove(path)


def say_the_end(proc, log, rebooted):
    """Says once that the update has ended, with its result, and when the program asked for the
    restart (the root's reboot stand-in ran); returns when the program ends."""
    said = set()
    while proc.poll() is None:
        text = open(log, errors="replace").read() if os.path.exists(log) else ""
        for record, line in (("Update succeeded", "update: ended: the update succeeded"),
                             ("Update FAILED: ", "update: ended: the update failed")):
            at = text.find(record)
            if at >= 0 and record not in said:
                said.add(record)
                reason = text[at + len(record):].split("\n", 1)[0] if record.endswith(": ") else ""
                print(line + (" (%s)" % reason if reason else "") + "; Ctrl-C stops the program", flush=True)
        if os.path.exists(rebooted) and "reboot" not in said:
            said.add("reboot")
            print("update: the program asked for the restart (the root's sbin/reboot ran)", flush=True)
        time.sleep(0.2)


def host_run(program, boardinfo, hardware_info, keep=False):
    """scripts/run --update: a fresh root with a signed image of 8 MiB, the program on its own
    framebuffer file until Ctrl-C; the screen is <root>/dev/fb0 (tools/fb2png draws it)."""
    base = tempfile.mkdtemp(prefix="hu-update.")
    root = os.path.join(base, "root")
    make_root(root, boardinfo, hardware_info)
    sign_image(root, os.path.join(base, "image"), os.urandom(8 << 20))
    log = os.path.join(base, "log")
    print(f"update: HU_ROOT={root} HU_LOG={log}; the screen is {root}/dev/fb0", flush=True)
    proc = start(program, root, log)
    signal.signal(signal.SIGTERM, lambda *_: proc.terminate())
    try:
        say_the_end(proc, log, os.path.join(root, "tmp", "rebooted"))
        proc.wait()
    except KeyboardInterrupt:
        proc.terminate()
        proc.wait()
    if keep:
        print(f"update: root kept in {base}")
    else:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    import sys
    host_run(sys.argv[1], sys.argv[2], sys.argv[3], "--keep" in sys.argv[4:])
