#!/usr/bin/python3
"""The host run behind scripts/run: the unit's programs and the stand-ins of its hardware, started
under a root in the start-up order of hostrun.toml, and stopped leaving nothing behind. The
tests import it for what a run makes (the root's devices and kept files, the table).

usage: hostrun.py [OPTION...]  (scripts/run's options, below)"""

import ctypes
import errno
import fcntl
import json
import os
import re
import secrets
import selectors
import shlex
import shutil
import signal
import socket
import stat
import string
import struct
import subprocess
import sys
import tempfile
import time
import tomllib

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import proctable  # noqa: E402

USAGE = """\
Starts the system on this host under a fresh temporary root (or the kept root of an earlier
run), in its start-up order, and stops it on Ctrl-C, SIGTERM or a hang-up, leaving no
process, shared-memory name or root folder behind, also when its output went away before.
A factory reset asked for on the unit restarts the system as the device's supervisor does:
every program from the broker on stops and starts again, the settings manager and the lens
manager with -r; the stand-ins of the unit's hardware stay.
The web service is served by nginx on 127.0.0.1 (port 8080), the screen is a framebuffer
file in the root. It prints the line that gives another shell the run's HU_ROOT,
HU_IPC_PREFIX and HU_LOG (for introspect), and keeps it in the root's file "env".
  scripts/run [--keep] [--root DIR] [--with DEVICE,...] [--no-build] [--bin-dir DIR]
              [--http-port PORT] [--addon-host] [--arch armhf | --armhf NAME,...] [--armhf-dir DIR]
    --keep        keep the root folder (with its log) after stopping
    --root DIR    start on the files of an earlier run: the root DIR (kept with --keep, or new),
                  which this run keeps too; the unit's files there (home/root: settings, lens
                  files, setups, rings, favourites; var/log, update, media, the time zone)
                  stay, what is the run's own (sockets, FIFOs, ready and pid files,
                  var/volatile, the stand-ins of the hardware, shared memory) is made afresh,
                  the last run's log becomes hu.log.previous; refused while another run holds DIR
    --with DEVICE,...  stand-ins of outside devices attached, each a peer on the run's own
                  sockets that stops with the run: camera (on the CAN bus: it reports its
                  state and settings, records when asked), motors (a knot of focus, iris and
                  zoom motors on the CAN bus that calibrate when asked), radio (the radio
                  modem on the 1-Wire bus's modem branch; the radio module and keeper are
                  in every run), distance (the distance device on dev/ttymxc1 telling its
                  range), addon (the display add-on's host there instead: --addon-host);
                  all: camera, motors, radio and distance.
    --no-build    use what build/native holds already (else only the programs and tools are
                  built, the CMake target host-run)
    --bin-dir DIR take the programs from DIR instead of build/native
    --http-port PORT  where nginx listens instead of 8080
    --addon-host  the display add-on's host on dev/ttymxc1 instead of the distance device:
                  uart-hub runs there in place of range-finder
    --update      instead of the system: the update program alone in a root of its own,
                  applying a signed image with Debian's updater (the screen: dev/fb0)
    --arch armhf  the unit's programs from the device's build (build/armhf), each through
                  qemu-arm-static beside the native stand-ins and tools; those that need what
                  the emulator lacks stay native (ARMHF_NATIVE in tests/support/hostrun.py
                  says which and why)
    --armhf NAME,...  only these programs from the device's build, the others native
    --armhf-dir DIR   take the device's programs from DIR instead of build/armhf
"""

TABLE_PATH = os.path.join(HERE, "hostrun.toml")
# The devices --with knows; the distance device and the add-on's host share a connector.
WITH_DEVICES = ("camera", "motors", "radio", "distance", "addon")
WITH_ALL = ("camera", "motors", "radio", "distance")
# The fixed folders the programs expect under their root.
ROOT_FOLDERS = ("var/volatile", "dev", "sys", "proc", "tmp", "home/root", "media/usb", "update", "etc", "sbin")
STOP_GRACE = 5     # seconds from SIGTERM to SIGKILL
READY_WAIT = 60    # seconds a program gets to give its ready signal
REPORT_LINES = 10  # log records and output lines shown of a program that ended
# The unit's screen: 240 x 400 at 32 bits per pixel, two buffers (apps/gui/common/HostFramebuffer.h).
FRAMEBUFFER = (240, 400, 32, 2)
# Stand-ins of /dev/mem and the eMMC (sparse), large enough for the flag word and the hardware record.
HARDWARE_FILES = (("dev/mem", 0x020CD000), ("dev/mmcblk1", 0x110000))
NGINX_CONF = os.path.join(REPO, "apps/web/service/nginx")
HTTP_PORT = 8080
# The unit's own programs, which --arch armhf takes from the device's build; the stand-ins, peers
# and tools (can-hub, supervisor, await, boardinfo, introspect, ...) are the host's and native.
ARMHF_PROGRAMS = ("event-hub", "config-keeper", "service", "motor-hub", "peripheral-hub", "optics-keeper",
                  "tag-reader", "scale-planner", "diopter", "uart-hub", "range-finder", "battery-keeper", "pan-link",
                  "gui", "firmware-loader")
# The unit's programs that stay native under --arch armhf, and why.
ARMHF_NATIVE = {name: "its serial line needs TCGETS2, which qemu-arm-static lacks"
                for name in ("range-finder", "uart-hub", "firmware-loader")}
# The peers and stand-ins run on Debian's python3, which scripts/install-deps installs with the
# packages they use (python3-dbusmock): a python3 earlier on the search path (a version
# manager's shim) may lack them, and its start can cost more than all the programs' starts.
PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else "python3"
# qemu-arm-static without -L: the armhf programs find their loader and libraries in Debian's
# multiarch packages (-L would mix in the cross compiler's glibc, and fork crashes); -0 keeps
# argv[0], from which a program takes the name it logs under.
QEMU_ARM = "qemu-arm-static"
HOST_UNIT = os.path.join(REPO, "scripts/host-unit")

# The file in a root that the run holding it keeps locked (flock) for its whole life, its
# programs with it: they inherit the descriptor, so a program left over from a run that was
# killed alone still holds the root. It names the holder's pid. Every run makes it, so that a
# root kept with --keep is known as one.
ROOT_LOCK = ".run.lock"
# What a unit keeps when it is switched off: the data partition (settings, lens files, setups,
# rings, favourites), the system log's files, the update partition, the stick, the time zone
# and host name the unit was given; and the log of the last run. Everything else of a root is
# the run's own and made afresh.
ROOT_KEPT = ("home", "var/log", "update", "media", "etc/localtime", "etc/hostname", "hu.log.previous", ROOT_LOCK)
# The kept file that is a link on the unit too.
KEPT_LINK = "etc/localtime"

# The GUI's key banks, power key and touch screen: FIFOs of input records that tools/gui-inject
# writes (apps/gui/common/InputDevices.h).
INPUT_FIFOS = ("dev/input/by-path/platform-gpio-keys1-event", "dev/input/by-path/platform-gpio-keys2-event",
               "dev/input/by-path/platform-20cc000.snvs:snvs-powerkey-event", "dev/input/touchscreen0")
IIO = "sys/bus/iio/devices"
# The board's ADC with its ten channels: the force pad at rest, and at positions 5, 7 and 9
# the supplies of a unit on its battery (counts of 10.63 mV): no VLink supply, a 12 V pack,
# the 5 V rail.
ADC = IIO + "/iio:device0"
ADC_COUNTS = (2048, 2048, 2048, 2048, 2048, 0, 2048, 1129, 2048, 470)
# The hardware controller's LEDs, by their class names.
LEDS = ("run_b", "run_g", "run_r", "key-top", "key-bottom", "display", "led_r", "led_w", "led_b", "led_g")
# The service's FastCGI socket in the root (a root whose path is too long for a socket's gets a
# TCP port instead).
SERVICE_SOCKET = "service.socket"
# The shortest a unix socket's path must stay below.
SOCKET_PATH_MAX = 107

# The logs stay bounded, as the device's does (there the kernel's ring buffer, the system
# logger's rotation and the user's log cleanup bound it): once one holds more than LOG_BOUND
# bytes, all but its last LOG_KEPT are punched out of the file. The file keeps its size, so a
# reader's byte offset (await --from, a test's position) stays right and the writers' appending
# descriptors go on; what was punched out reads as zero bytes, which only a reader more than
# LOG_KEPT behind meets. No test run comes near the bound. The run's log and the bus log of
# can-hub are bounded alike (a busy bus logs several times what the programs do); the
# environment's HU_RUN_LOG_BOUND, HU_RUN_LOG_KEPT (bytes) and HU_RUN_LOG_LOOK (seconds) take
# the place of the defaults.
LOG_BOUND = 16 << 20
LOG_KEPT = 8 << 20
LOG_LOOK = 10.0
FALLOC_FL_KEEP_SIZE, FALLOC_FL_PUNCH_HOLE = 1, 2


class Row:
    """A row of the start-up table."""

    FIELDS = {"name", "needs", "ready", "run", "run_with", "reset", "env", "for", "fifo", "input", "input_with", "with",
              "without", "beside", "requires", "write", "says", "hook"}

    def __init__(self, fields):
        self.name = fields["name"]
        unknown = set(fields) - self.FIELDS
        if unknown:
            raise ValueError("%s: no field %s in a row of the start-up table" % (self.name, ", ".join(sorted(unknown))))
        self.needs = tuple(fields.get("needs", ()))
        ready = fields.get("ready")
        self.ready = tuple(ready.split(" ", 1)) if ready else None
        if self.ready and self.ready[0] not in ("path", "output", "log"):
            raise ValueError("%s: a ready signal is a path, an output or a log record, not %s" % (self.name, ready))
        self.run = tuple(fields.get("run", ("{program}",)))
        self.run_with = fields.get("run_with", {})
        self.reset = tuple(fields.get("reset", ()))
        self.env = fields.get("env", {})
        self.only_for = tuple(fields.get("for", ()))
        self.fifo = fields.get("fifo", False)
        self.input = tuple(fields.get("input", ()))
        self.input_with = fields.get("input_with", {})
        self.with_device = fields.get("with")
        self.without_device = fields.get("without")
        self.beside = fields.get("beside")
        self.requires = tuple(fields.get("requires", ()))
        self.write = fields.get("write")
        self.says = fields.get("says")
        self.hook = fields.get("hook")


def load_table(path=TABLE_PATH):
    """The rows of the start-up table in their order; a need that names no row is refused."""
    with open(path, "rb") as f:
        rows = [Row(fields) for fields in tomllib.load(f)["row"]]
    names = {row.name for row in rows}
    for row in rows:
        for need in row.needs:
            if need not in names:
                raise ValueError("%s needs %s, which no row of %s starts" % (row.name, need, path))
        for need in row.requires:
            if need not in row.needs:
                raise ValueError("%s requires %s, which it does not need (%s)" % (row.name, need, path))
    return rows


def write_framebuffer(path, width=FRAMEBUFFER[0], height=FRAMEBUFFER[1], bits=FRAMEBUFFER[2],
                      buffers=FRAMEBUFFER[3]):
    """The framebuffer file of the host's display, showing the first of its buffers."""
    with open(path, "wb") as f:
        f.write(b"HUFB" + struct.pack("<6I", width, height, bits, height * buffers, 0, 0))
        f.truncate(4096 + width * height * buffers * bits // 8)


def crc16_ccitt(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021 if crc & 0x8000 else crc << 1) & 0xFFFF
    return crc


def shm_names(prefix):
    """The shared-memory and semaphore names under the prefix, as files of /dev/shm."""
    try:
        entries = os.listdir("/dev/shm")
    except FileNotFoundError:
        return []
    return sorted("/dev/shm/" + e for e in entries if e.startswith(prefix) or e.startswith("sem." + prefix))


def free_prefix(pid):
    """The run's shared-memory prefix: hu<pid>., or when names under it are there already (a run
    left over from another root, which a pid of an ended process held), hu<pid>-<n>. for the
    first n that no name uses. The two forms never prefix each other."""
    prefix = "hu%d." % pid
    n = 0
    while shm_names(prefix):
        n += 1
        prefix = "hu%d-%d." % (pid, n)
    return prefix


PREFIX_WORD = re.compile(r"^HU_IPC_PREFIX=(hu([0-9]+)(?:-[0-9]+)?\.)$")


class Refused(Exception):
    """A start that is refused before the run holds anything: the message and the exit status."""

    def __init__(self, message, status=2):
        super().__init__(message)
        self.status = status


class Ends(Exception):
    """The run ends (cleaned up first) with this status."""

    def __init__(self, status):
        super().__init__(status)
        self.status = status


def hold_root(root):
    """Takes the root's lock, or refuses when another run holds it. The lock is a plain file of
    the root: opened without following a link and without waiting for a FIFO's reader, and
    checked for what it is; the pid goes through the descriptor that holds the lock."""
    lock = os.path.join(root, ROOT_LOCK)
    refusal = "%s is no plain file (a link, a FIFO or a folder): the root is not taken" % lock
    try:
        fd = os.open(lock, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC, 0o644)
    except OSError as e:
        if e.errno in (errno.ELOOP, errno.EISDIR, errno.ENXIO, errno.EWOULDBLOCK):
            raise Refused(refusal) from None
        raise
    if not stat.S_ISREG(os.fstat(fd).st_mode):
        os.close(fd)
        raise Refused(refusal)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        holder = os.pread(fd, 32, 0).decode(errors="replace").strip()
        os.close(fd)
        raise Refused("the root %s is held by another run%s: stop it first, or start without --root"
                      % (root, " (pid %s)" % holder if holder else ""), 1) from None
    os.ftruncate(fd, 0)
    os.pwrite(fd, b"%d\n" % os.getpid(), 0)
    return fd


def refuse_linked_kept(root):
    """Refuses a root whose kept folders and files, or the folders that hold them, are links: the
    unit's data would be written wherever they lead. The time zone alone is a link, as on the
    unit."""
    for kept in ROOT_KEPT:
        step = ""
        for part in kept.split("/"):
            step = step + "/" + part if step else part
            if step != KEPT_LINK and os.path.islink(os.path.join(root, step)):
                raise Refused("%s/%s is a link: the unit's files are kept in the root itself, the root is not taken"
                              % (root, step))


def clear_run_state(root):
    """Removes what the root holds of the run's own. It goes by descriptors from the opened root,
    so a folder swapped for a link meanwhile leads nowhere outside it: what changed under the
    walk refuses the root."""
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        clear_folder(fd, "")
    except OSError as e:
        raise Refused("%s changed while the last run's files were cleared (%s): the root is not taken"
                      % (root, e)) from None
    finally:
        os.close(fd)


def clear_folder(fd, rel):
    """clear_run_state of the root's folder rel, opened as fd."""
    for name in os.listdir(fd):
        path_rel = rel + "/" + name if rel else name
        if path_rel in ROOT_KEPT:
            continue
        if not stat.S_ISDIR(os.stat(name, dir_fd=fd, follow_symlinks=False).st_mode):
            os.unlink(name, dir_fd=fd)
        elif any(kept.startswith(path_rel + "/") for kept in ROOT_KEPT):
            folder = os.open(name, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC, dir_fd=fd)
            try:
                clear_folder(folder, path_rel)
            finally:
                os.close(folder)
        else:
            # By a descriptor, rmtree removes only the folder it looked at.
            shutil.rmtree(name, dir_fd=fd)


def running(pid):
    """Whether the process runs (an ended one not yet reaped does not)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(") ", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def exit_status(returncode):
    """A status as the shell gives it: 128 plus the signal for a program a signal ended."""
    return 128 - returncode if returncode < 0 else returncode


def parse_options(argv, caller):
    options = {"keep": False, "root": None, "with": [], "build": True, "bin_dir": None, "http_port": HTTP_PORT,
               "addon_host": False, "update": False, "armhf": [], "armhf_dir": os.path.join(REPO, "build/armhf")}
    args = list(argv)

    def value(option, what):
        if not args:
            raise Refused("scripts/run: %s needs %s" % (option, what))
        return args.pop(0)

    def folder(path):
        return path if os.path.isabs(path) else os.path.join(caller, path)

    while args:
        option = args.pop(0)
        if option == "--keep":
            options["keep"] = True
        elif option == "--no-build":
            options["build"] = False
        elif option == "--bin-dir":
            options["bin_dir"] = folder(value(option, "a folder"))
        elif option == "--http-port":
            port = value(option, "a port")
            if not port.isdigit() or not 0 < int(port) < 65536:
                raise Refused("scripts/run: --http-port needs a port, not %s" % port)
            options["http_port"] = int(port)
        elif option == "--addon-host":
            options["addon_host"] = True
        elif option == "--update":
            options["update"] = True
        elif option == "--arch":
            if value(option, "armhf") != "armhf":
                raise Refused("scripts/run: --arch knows armhf only")
            options["armhf"] = list(ARMHF_PROGRAMS)
        elif option == "--armhf":
            options["armhf"] = value(option, "program names").split(",")
        elif option == "--armhf-dir":
            options["armhf_dir"] = folder(value(option, "a folder"))
        elif option == "--root":
            options["root"] = folder(value(option, "a folder"))
        elif option == "--with":
            options["with"] = value(option, "device names").split(",")
        else:
            raise Refused(USAGE.rstrip("\n"))
    attached = set()
    for device in options["with"]:
        if device == "all":
            attached.update(WITH_ALL)
        elif device in WITH_DEVICES:
            attached.add(device)
        else:
            raise Refused("scripts/run: --with knows %s and all, not %s" % (" ".join(WITH_DEVICES), device))
    if options["addon_host"]:
        attached.add("addon")
    if "addon" in attached and "distance" in attached:
        raise Refused("scripts/run: the distance device and the add-on's host are on the same connector: "
                      "--with one of them")
    options["attached"] = attached
    if options["root"] and options["update"]:
        raise Refused("scripts/run: --update makes a root of its own, without --root")
    for name in options["armhf"]:
        if name not in ARMHF_PROGRAMS:
            raise Refused("scripts/run: %s is not one of the unit's programs (%s)" % (name, " ".join(ARMHF_PROGRAMS)))
    # What comes from the device's build: what was asked for, but what the emulator cannot run.
    options["emulated"] = [name for name in options["armhf"] if name not in ARMHF_NATIVE]
    return options


def built_programs(bin_dir):
    """The built programs by name: those of the folder, or the first executable of each name
    under build/native."""
    found = {}
    if bin_dir:
        for entry in sorted(os.scandir(bin_dir), key=lambda e: e.name):
            if not entry.is_dir() and os.access(entry.path, os.X_OK):
                found[entry.name] = os.path.abspath(entry.path)
        return found
    for parent, folders, files in os.walk(os.path.join(REPO, "build/native")):
        folders[:] = [f for f in folders if f != "CMakeFiles"]
        for name in files:
            path = os.path.join(parent, name)
            try:
                mode = os.lstat(path).st_mode
            except OSError:
                continue
            if stat.S_ISREG(mode) and mode & stat.S_IXUSR:
                found.setdefault(name, path)
    return found


def armhf_programs(wanted, armhf_dir):
    """The device's programs asked for, by name, in a build folder or a folder of links: the first
    executable of that name that is a program (an ELF file, not a script that starts one)."""
    found = {}
    for parent, folders, files in os.walk(armhf_dir, followlinks=True):
        folders[:] = [f for f in folders if f != "CMakeFiles"]
        for name in files:
            if name not in wanted or name in found:
                continue
            path = os.path.join(parent, name)
            try:
                if not (os.path.isfile(path) and os.stat(path).st_mode & stat.S_IXUSR):
                    continue
                with open(path, "rb") as f:
                    if f.read(4) == b"\x7fELF":
                        found[name] = os.path.realpath(path)
            except OSError:
                continue
    return found


def factory_data():
    """The fields of the host unit's factory record (scripts/host-unit/hardware-info), as texts."""
    record = {}
    with open(os.path.join(HOST_UNIT, "hardware-info")) as f:
        for line in f:
            key, sep, value = line.strip().partition("=")
            if sep and not key.startswith("#"):
                record[key] = value
    return record


def knob_travel():
    """The host unit's calibrated knob travel (raw sensor angles): its two ends."""
    record = factory_data()
    return int(record["knob_position_min"]), int(record["knob_position_max"])


def knob_at_rest():
    """The middle of the host unit's calibrated knob travel (a travel through zero has its middle
    half a turn on)."""
    low, high = knob_travel()
    if low > high:
        high += 65536
    return (low + high) // 2 % 65536


def punch(path, start, end):
    """Punches the bytes start..end out of the file, which keeps its size; False when its file
    system cannot."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.fallocate.argtypes = (ctypes.c_int, ctypes.c_int, ctypes.c_int64, ctypes.c_int64)
    fd = os.open(path, os.O_WRONLY | os.O_CLOEXEC)
    try:
        return libc.fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, start, end - start) == 0
    finally:
        os.close(fd)


class HostRun:
    def __init__(self, options):
        self.options = options
        self.attached = options["attached"]
        self.keep = options["keep"]
        self.rows = load_table()
        self.row_of = {row.name: row for row in self.rows}
        self.path_of = built_programs(options["bin_dir"])
        self.armhf_path_of = armhf_programs(set(options["emulated"]), options["armhf_dir"]) \
            if options["emulated"] else {}
        self.started = []         # (name, Popen), in the order of starting
        self.state = {}           # name -> pending, started, ready or absent (not built, not needed)
        self.reaped = {}          # pid -> status, for programs that ended by themselves
        self.pidfds = {}          # pid -> its pidfd while it runs
        self.tail = None
        self.reset_watch = self.reset_fd = None
        self.stopping = False
        self.cleaned = False
        self.factory_reset = False
        self.log_from = 0         # where in the log the records of the current start begin
        self.log_file = None      # the log, read on during the first start-up for ready records
        self.log_rest = b""
        self.logged = set()
        self.lock_fd = None
        self.root = None
        self.wakeup = None
        self.log_bound = int(os.environ.get("HU_RUN_LOG_BOUND", LOG_BOUND))
        self.log_kept = int(os.environ.get("HU_RUN_LOG_KEPT", LOG_KEPT))
        self.log_look = float(os.environ.get("HU_RUN_LOG_LOOK", LOG_LOOK))
        self.punched = {}
        self.await_path = self.path_of.get("await")
        self.prefix = None
        self.log = None

    # ---- what the run prints ---------------------------------------------------------------
    # Its output may go away while it runs (a pipe's reader ended, a terminal closed): from then
    # on it prints to /dev/null, and the run, its cleanup above all, goes on.

    def show(self, *lines):
        data = "".join(line + "\n" for line in lines).encode()
        try:
            while data:
                data = data[os.write(1, data):]
        except OSError:
            null = os.open(os.devnull, os.O_WRONLY)
            os.dup2(null, 1)
            os.close(null)

    def say(self, text):
        self.show("run: " + text)

    # ---- waiting -----------------------------------------------------------------------------

    def on_stop_signal(self, *_):
        self.stopping = True

    def wait_for(self, fds, timeout=None):
        """Until one of the descriptors is readable, a stop signal comes or the timeout (seconds)
        passes: the readable ones."""
        with selectors.DefaultSelector() as selector:
            selector.register(self.wakeup[0], selectors.EVENT_READ)
            for fd in fds:
                selector.register(fd, selectors.EVENT_READ)
            ready = [key.fd for key, _ in selector.select(timeout)]
        if self.wakeup[0] in ready:
            try:
                while os.read(self.wakeup[0], 512):
                    pass
            except BlockingIOError:
                pass
        return [fd for fd in ready if fd != self.wakeup[0]]

    def wait_end(self, process, timeout):
        """Until the process ends or the timeout passes: whether it ended (it is reaped)."""
        deadline = time.monotonic() + timeout
        if process.poll() is not None:
            return True
        try:
            fd = os.pidfd_open(process.pid)
        except ProcessLookupError:  # reaped in between
            return process.poll() is not None
        try:
            while process.poll() is None:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                with selectors.DefaultSelector() as selector:
                    selector.register(fd, selectors.EVENT_READ)
                    selector.select(left)
            return True
        finally:
            os.close(fd)

    # ---- starting and stopping ---------------------------------------------------------------

    def start(self, name, argv, env=None, fifo=False):
        """Starts a row's process in a session of its own, so Ctrl-C at the terminal reaches only
        the run, which then stops the programs one by one, and a program's children go with it.
        Its standard output goes to <root>/<name>.out; a FIFO row reads its FIFO, held open for
        reading and writing (the open waits for no writer). It inherits the root's lock."""
        stdin = os.open(os.path.join(self.root, name + ".in"), os.O_RDWR) if fifo else subprocess.DEVNULL
        try:
            with open(os.path.join(self.root, name + ".out"), "wb") as out:
                process = subprocess.Popen(argv, stdin=stdin, stdout=out, env={**os.environ, **(env or {})},
                                           start_new_session=True, pass_fds=(self.lock_fd,))
        except OSError as e:
            self.say("%s could not be started: %s" % (name, e))
            raise Ends(1) from None
        finally:
            if fifo:
                os.close(stdin)
        self.started.append((name, process))
        self.pidfds[process.pid] = os.pidfd_open(process.pid)
        self.state[name] = "started"
        self.say("started %s (pid %d)" % (name, process.pid))
        return process

    def still_runs_after_term(self, process, seconds):
        try:
            process.send_signal(signal.SIGTERM)
        except ProcessLookupError:
            pass
        return not self.wait_end(process, seconds)

    def stop_one(self, name, process):
        pid = process.pid
        self.close_pidfd(pid)
        if pid in self.reaped:
            self.kill_group(pid)
            return
        if process.poll() is None and self.still_runs_after_term(process, STOP_GRACE):
            self.say("%s did not stop within %d s, killing it" % (name, STOP_GRACE))
            process.kill()
        status = exit_status(process.wait())
        # Whatever the program left running in its group goes too.
        self.kill_group(pid)
        self.say("stopped %s (status %d)" % (name, status))

    @staticmethod
    def kill_group(pid):
        try:
            os.killpg(pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass

    def close_pidfd(self, pid):
        fd = self.pidfds.pop(pid, None)
        if fd is not None:
            os.close(fd)

    def stop_helper(self, what, process):
        """A helper process of the run's own: SIGTERM, then after a second SIGKILL for it and for
        what it started. The run ends whatever a helper does."""
        if self.still_runs_after_term(process, 1):
            self.say("%s did not stop on SIGTERM, killing it" % what)
            for pid, fields in proctable.processes():
                if int(fields[1]) == process.pid:
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
            process.kill()
            process.wait()

    def remove_shared_memory(self, say):
        leftovers = shm_names(self.prefix)
        if leftovers and say:
            self.say("removing leftover shared memory: %s" % " ".join(leftovers))
        for path in leftovers:
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass

    def cleanup(self):
        if self.cleaned:
            return
        self.cleaned = True
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(sig, signal.SIG_IGN)
        if self.reset_watch is not None:
            self.reset_watch.kill()
            self.reset_watch.wait()
        for name, process in reversed(self.started):
            self.stop_one(name, process)
        if self.tail is not None:
            self.stop_helper("the log's copy", self.tail)
        self.remove_shared_memory(True)
        if self.keep:
            self.say("kept the root %s" % self.root)
        else:
            shutil.rmtree(self.root, ignore_errors=True)

    def report_ended(self, name, status):
        """A program that ended while the run goes on: its status, its last records in the log and
        the last lines of its standard output. The programs do not reconnect to what they lose
        (after a broker restart every other program ends), and on the device the outside
        supervisor restarts the whole system: the run says that it is no longer whole rather than
        going on half alive."""
        how = "status %d" % status
        if status > 128:
            try:
                how += ", killed by %s" % signal.Signals(status - 128).name
            except ValueError:
                how += ", killed by %d" % (status - 128)
        self.say("%s ended by itself (%s)" % (name, how))
        record = re.compile(r"^\[ *[0-9]+\.[0-9]+\] +%s  " % re.escape(name[:20]))
        with open(self.log, "rb") as f:
            lines = f.read().decode(errors="replace").split("\n")
        records = [line for line in lines if record.match(line)][-REPORT_LINES:]
        if records:
            self.say("the last log records of %s:" % name)
            self.show(*records)
        else:
            self.say("%s left no log records" % name)
        try:
            with open(os.path.join(self.root, name + ".out"), "rb") as f:
                output = f.read().decode(errors="replace").splitlines()[-REPORT_LINES:]
        except OSError:
            output = []
        if output:
            self.say("the last output of %s:" % name)
            self.show(*output)
        self.say("the run is no longer whole: %s is not started again; Ctrl-C stops the rest, "
                 "a new scripts/run starts all afresh" % name)

    def bound_logs(self):
        for log in (self.log, os.path.join(self.root, "can0.log")):
            if log in self.punched and self.punched[log] is None:
                continue
            try:
                size = os.stat(log).st_size
            except FileNotFoundError:
                continue
            done_to = self.punched.get(log, 0)
            if size - done_to <= self.log_bound:
                continue
            cut = (size - self.log_kept) // 4096 * 4096
            if punch(log, done_to, cut):
                self.punched[log] = cut
            else:
                self.say("the file system of %s cannot punch holes: it grows without a bound" % log)
                self.punched[log] = None

    # ---- the root: the unit's devices and files, made before the first program starts --------

    def path(self, rel):
        return os.path.join(self.root, rel)

    def write(self, rel, text):
        with open(self.path(rel), "w") as f:
            f.write(text)

    def wanted(self, row):
        """Whether the run has the device the row is for, and a program it stands in for."""
        return (row.with_device is None or row.with_device in self.attached) and \
            (row.without_device is None or row.without_device not in self.attached) and \
            (not row.only_for or any(program in self.path_of for program in row.only_for))

    def make_root(self):
        """The root's folders, FIFOs and files. Beside the input FIFOs and the ADC:
        - the hardware controller's devices: the LED class's brightness files, the GPIO chip 0 as
          a folder of line files, the light sensor with its capture FIFO and software trigger (a
          FIFO too: the sensor simulator answers each trigger with a sample), the accelerometer,
          the CPU's thermal zone, the sysrq file, the vibration driver's two nodes and the RTC as
          plain files, ALSA's default PCM playing into the file sound.raw, the time zone linked
          through the root to the machine's tz database (read only; the machine's own zone to
          begin with), the log folder, and stand-ins of the outside scripts it runs
          (scripts/host-unit); the display's SPI node is the sensor simulator's;
        - the power manager's GPIO chips 0, 5 and 6 with the inputs at rest (no USB power fault,
          the gold cap not charging) and the USB-C port's role file, with nothing connected;
        - the GPIO chip folders of the add-on's module-enable line (5), of the 1-Wire branch
          switch and the radio module's control lines (0 and 7), and the two faces of uart-hub's
          text metrics;
        - the ring templates of the scale export, where the device keeps them;
        - the radio module's firmware file that the hardware controller hands to
          firmware-loader, of the version the module runs already (so an update started from
          the menu ends at once with nothing to do);
        - the key the genuine battery packs share with the unit, a setting of the unit: a fresh
          one per run, 16 printable characters, readable by its owner only."""
        folders = [*ROOT_FOLDERS, *(os.path.dirname(f) for f in INPUT_FIFOS)]
        folders += ["%s/in_voltage%d" % (ADC, i) for i in range(len(ADC_COUNTS))]
        folders += ["sys/class/leds/" + led for led in LEDS]
        folders += ["%s/iio:device2/in_accel_%s" % (IIO, axis) for axis in "xyz"]
        folders += ["dev/gpiochip0", "dev/gpiochip5", "dev/gpiochip6", "dev/gpiochip7",
                    "sys/class/thermal/thermal_zone0", IIO + "/iio:device1/buffer", IIO + "/iio:device1/trigger",
                    IIO + "/iio:device1/in_intensity_both", IIO + "/iio:device1/in_intensity_ir", IIO + "/trigger0",
                    IIO + "/iio_sysfs_trigger/trigger0", "sys/bus/i2c/devices/1-0060", "var/log", "bin", "usr/bin",
                    "usr/lib/firmware", "usr/share/fonts/truetype", "etc/init.d", "etc/battery-keeper", "nginx"]
        for folder in folders:
            os.makedirs(self.path(folder), exist_ok=True)
        fifos = [*INPUT_FIFOS, "dev/iio:device1", IIO + "/iio_sysfs_trigger/trigger0/trigger_now"]
        fifos += [row.name + ".in" for row in self.rows if row.fifo and self.wanted(row)]
        for fifo in fifos:
            os.mkfifo(self.path(fifo))

        write_framebuffer(self.path("dev/fb0"))
        for rel, size in HARDWARE_FILES:
            with open(self.path(rel), "wb") as f:
                f.truncate(size)
        image = bytes(range(256)) * 2
        header = {"public": {"AppName": "TELX-4", "Version": "1.22"},
                  "private": {"fileSize": len(image), "fileCRC": crc16_ccitt(image)}}
        with open(self.path("usr/lib/firmware/telx4-app.1.22.module"), "wb") as out:
            out.write(json.dumps(header).encode() + b"\n" + image)
        key = "".join(secrets.choice(string.ascii_letters + string.digits) for _ in range(16))
        with open(os.open(self.path("etc/battery-keeper/auth.key"), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600),
                  "w") as out:
            out.write(key)

        files = {ADC + "/name": "2198000.adc", ADC + "/sampling_frequency": "1000"}
        for i, count in enumerate(ADC_COUNTS):
            files["%s/in_voltage%d/raw" % (ADC, i)] = str(count)
            files["%s/in_voltage%d/scale" % (ADC, i)] = "0.805664062"
            files["%s/in_voltage%d/sampling_frequency" % (ADC, i)] = "1000"
        light = IIO + "/iio:device1"
        files.update({
            "sys/class/thermal/thermal_zone0/temp": "45000",
            light + "/name": "ltr329", light + "/in_intensity_scale": "1",
            light + "/in_intensity_sampling_frequency": "2", light + "/buffer/enable": "0",
            light + "/buffer/length": "1", light + "/trigger/current_trigger": "",
            light + "/in_intensity_both/raw": "0", light + "/in_intensity_ir/raw": "0",
            IIO + "/trigger0/name": "sysfstrig0",
            IIO + "/iio:device2/name": "lis2hh12_accel", IIO + "/iio:device2/in_accel_x/raw": "0",
            IIO + "/iio:device2/in_accel_y/raw": "0", IIO + "/iio:device2/in_accel_z/raw": "16000",
            "dev/gpiochip0/1": "0", "dev/gpiochip5/11": "0", "sys/bus/i2c/devices/1-0060/state": "0",
        })
        for rel, text in files.items():
            self.write(rel, text + "\n")
        for rel in ["sys/class/leds/%s/brightness" % led for led in LEDS] + [
                "proc/sysrq-trigger", IIO + "/iio_sysfs_trigger/add_trigger", IIO + "/iio_sysfs_trigger/remove_trigger",
                "dev/input/event4", "dev/drv260x", "dev/rtc"]:
            self.write(rel, "")
        self.write("etc/asound.conf", 'pcm.!default {\n  type file\n  slave.pcm { type null }\n  file "%s"\n'
                   '  format "raw"\n}\n' % self.path("sound.raw"))
        os.symlink("/usr/share/zoneinfo", self.path("usr/share/zoneinfo"))
        try:
            zone = os.readlink("/etc/localtime").split("zoneinfo/", 1)[-1]
        except OSError:
            zone = ""
        if not zone or not os.path.isfile("/usr/share/zoneinfo/" + zone):
            zone = "Etc/UTC"
        # A kept root keeps the zone the unit was given.
        if not os.path.islink(self.path("etc/localtime")):
            os.symlink(self.path("usr/share/zoneinfo/" + zone), self.path("etc/localtime"))
        for script in ("w1-util.py", "log-bundle.py"):
            shutil.copy(os.path.join(HOST_UNIT, script), self.path("usr/bin/"))
        shutil.copy(os.path.join(HOST_UNIT, "syslog"), self.path("etc/init.d/syslog"))
        if "firmware-loader" in self.path_of:
            os.symlink(self.path_of["firmware-loader"], self.path("usr/bin/firmware-loader"))
        for face in ("HKGroteskPro-Light-1.ttf", "HKGroteskPro-Medium.ttf"):
            os.symlink("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", self.path("usr/share/fonts/truetype/" + face))
        for template in ("custom-ring-template.svg", "custom-ring-template-reverse.svg"):
            shutil.copy(os.path.join(REPO, "apps/scale-planner/templates", template), self.path("usr/share/"))

    def provision_unit(self):
        """What the factory writes into a unit (scripts/host-unit): the hardware-information record
        with its identity and calibrations, and the product information file. The writer stays in
        the root as the unit's own boardinfo, and the unit's log stands in for its kernel log."""
        writer = self.path_of.get("boardinfo")
        if not writer:
            self.say("boardinfo: not built yet, the unit has no factory data")
            return
        os.symlink(writer, self.path("usr/bin/boardinfo"))
        # A blank record is what a factory finds: that goes to its own log, not to the unit's.
        with open(self.path("factory.log"), "wb") as log:
            done = subprocess.run([writer, "-f", os.path.join(HOST_UNIT, "hardware-info")], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=log, env={**os.environ, "HU_LOG": "-"})
        if done.returncode != 0:
            self.say("the factory data could not be written:")
            with open(self.path("factory.log"), "rb") as f:
                sys.stderr.write(f.read().decode(errors="replace"))
            raise Ends(1)
        with open(os.path.join(HOST_UNIT, "product.info")) as f:
            product = f.read().splitlines()
        # The last commit with its date, as the device's build writes it: the system info shows the date.
        done = subprocess.run(["git", "log", "-1", "--format=%h %cs"], cwd=REPO, capture_output=True, text=True)
        commit = done.stdout.strip() if done.returncode == 0 and done.stdout.strip() else product[1]
        self.write("product.info", product[0] + "\n" + commit + "\n")
        shutil.copy(os.path.join(HOST_UNIT, "dmesg"), self.path("bin/dmesg"))
        serial = factory_data().get("serial", "")
        self.say("host unit %s, software %s (%s)" % (serial, product[0], commit))

    def use_armhf_programs(self):
        """The programs taken from the device's build start through the emulator: a launcher in the
        root's folder "armhf" takes each one's place, so its row starts it as it would a native
        one. The run says which program runs how."""
        if not self.options["armhf"]:
            return
        if not shutil.which(QEMU_ARM):
            self.say("%s is missing (scripts/install-deps installs it)" % QEMU_ARM)
            raise Ends(1)
        os.makedirs(self.path("armhf"), exist_ok=True)
        for name in self.options["armhf"]:
            program = self.armhf_path_of.get(name)
            if name in ARMHF_NATIVE:
                self.say("%s: native, %s" % (name, ARMHF_NATIVE[name]))
            elif not program:
                self.say("%s: native, not in the device's build %s" % (name, self.options["armhf_dir"]))
            else:
                launcher = self.path("armhf/" + name)
                with open(launcher, "w") as f:
                    f.write('#!/bin/bash\nexec %s -0 "$0" %s "$@"\n' % (shlex.quote(QEMU_ARM), shlex.quote(program)))
                os.chmod(launcher, 0o755)
                self.path_of[name] = launcher
                self.say("%s: armhf, %s through %s" % (name, program, QEMU_ARM))

    # ---- the rows of the start-up table, started -----------------------------------------------

    def fill(self, row, word):
        """A word of the table with its fields filled in."""
        def field(match):
            kind, arg = match.group(1), match.group(2)
            if kind == "root":
                return self.root
            if kind == "repo":
                return REPO
            if kind == "python":
                return PYTHON
            if kind == "program":
                return self.path_of[row.name]
            if kind == "bin":
                if arg not in self.path_of:
                    self.say("%s needs the %s, which is not built" % (row.name, arg))
                    raise Ends(1)
                return self.path_of[arg]
            if kind == "file":
                with open(self.path(arg)) as f:
                    return f.read().strip()
            if kind == "knob":
                return str(knob_at_rest())
            raise ValueError("%s: no field {%s} in the table" % (row.name, kind))
        return re.sub(r"\{([a-z]+)(?::([^}]*))?\}", field, word)

    def built(self, row):
        """Whether the row's program is built; a row that needs it and has none is skipped, and
        says so."""
        if row.name in self.path_of:
            return True
        self.say("%s: not built yet, skipped" % row.name)
        return False

    def launch_row(self, row):
        """Starts the row if it is wanted: whether it started."""
        if not self.wanted(row):
            return False
        if row.beside and not os.path.exists(self.path(row.beside)):
            return False
        if any(self.state.get(need) != "ready" for need in row.requires):
            return False
        if row.hook:
            return getattr(self, "launch_" + row.hook)(row)
        if row.write:
            with open(self.path(row.write[0]), "a") as f:
                f.write(row.write[1] + "\n")
            return False
        if any("{program}" in word for word in row.run) and not self.built(row):
            return False
        argv = [self.fill(row, word) for word in row.run]
        for device, words in row.run_with.items():
            if device in self.attached:
                argv += [self.fill(row, word) for word in words]
        if self.factory_reset:
            argv += row.reset
        env = {key: self.fill(row, value) for key, value in row.env.items()}
        self.start(row.name, argv, env, fifo=row.fifo)
        if row.fifo:
            # The peer holds its FIFO open: the lines wait there until it reads them.
            lines = list(row.input)
            for device, more in row.input_with.items():
                if device in self.attached:
                    lines += more
            if lines:
                with open(self.path(row.name + ".in"), "w") as f:
                    f.write("".join(line + "\n" for line in lines))
        if row.says:
            self.say(self.fill(row, row.says))
        return True

    def launch_service(self, row):
        """The web service listens on a unix socket in the root, for this user only, so that no
        other user of the machine sets variables past nginx and its bounds; a root whose path is
        too long for a socket's gets a TCP port on 127.0.0.1."""
        if not self.built(row):
            return False
        program = self.path_of[row.name]
        if len(self.root) < SOCKET_PATH_MAX - len(SERVICE_SOCKET):
            self.start(row.name, [program, "-s", self.path(SERVICE_SOCKET)])
        else:
            self.say("the root's path is too long for a socket: the web service listens on a TCP port of 127.0.0.1")
            self.start(row.name, [program, "-p", "0"])
        return True

    def launch_nginx(self, row):
        """nginx in front of the web service, configured from the repository's template and running
        as this user with everything in the root."""
        upstream = None
        with open(self.path("service.out")) as f:
            for line in f:
                word, _, value = line.strip().partition(" ")
                if word == "PORT":
                    upstream = "127.0.0.1:" + value
                    break
                if word == "SOCKET":
                    upstream = "unix:" + value
                    break
        self.say("web service on FastCGI %s" % upstream)
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        if not os.access(nginx, os.X_OK):
            self.say("nginx is missing (scripts/install-deps installs it); the web service runs without it")
            return False
        port = self.options["http_port"]
        with socket.socket() as probe:
            taken = probe.connect_ex(("127.0.0.1", port)) == 0
        if taken:
            self.say("port %d is taken: nginx not started (--http-port chooses another)" % port)
            return False
        folder = self.path("nginx")
        with open(os.path.join(NGINX_CONF, "service.conf")) as f:
            conf = f.read()
        for mark, value in (("@ROOT@", folder), ("@CONF@", NGINX_CONF), ("@LISTEN@", "127.0.0.1:%d" % port),
                            ("@FASTCGI@", upstream)):
            conf = conf.replace(mark, value)
        with open(os.path.join(folder, "nginx.conf"), "w") as f:
            f.write(conf.rstrip("\n") + "\n")
        self.start(row.name, [nginx, "-e", os.path.join(folder, "nginx-error.log"), "-p", folder, "-c",
                              os.path.join(folder, "nginx.conf")])
        return True

    def launch(self, name):
        if not self.launch_row(self.row_of[name]):
            self.state[name] = "absent"
        elif self.row_of[name].ready is None:
            self.state[name] = "ready"

    # ---- ready signals --------------------------------------------------------------------------

    def read_log(self):
        """The rows whose ready record the log holds, read on from where the last look ended, and
        the end of a record not yet written whole."""
        data = self.log_rest + self.log_file.read()
        lines = data.split(b"\n")
        self.log_rest = lines.pop()
        for raw in lines:
            match = re.match(r"^\[ *[0-9]+\.[0-9]+\] +([^ ]+)  (.*)$", raw.decode(errors="replace"))
            if not match:
                continue
            who, rest = match.groups()
            for row in self.rows:
                if row.ready and row.ready[0] == "log" and row.name[:20] == who and row.name not in self.logged \
                        and re.search(row.ready[1], rest):
                    self.logged.add(row.name)

    def given(self, name):
        """Whether the row's ready signal is there already: a look here costs far less than an
        await process, and most rows are ready by the time the start-up gets to them."""
        kind, arg = self.row_of[name].ready
        if kind == "path":
            return os.path.exists(self.path(arg))
        if kind == "output":
            # The first lines are enough for the peers' ready lines; await reads on.
            try:
                with open(self.path(name + ".out"), "rb") as f:
                    lines = f.read(65536).decode(errors="replace").split("\n")[:20]
            except OSError:
                return False
            return any(re.search(arg, line) for line in lines)
        # Only in the first start-up: a restarted program's records are await --from's.
        if self.log_file is None:
            return False
        self.read_log()
        return name in self.logged

    def pid_of(self, name):
        return next(process.pid for started, process in reversed(self.started) if started == name)

    def wait_ready(self, name):
        """Blocks until the started row gives its ready signal; a program that ends first, or misses
        the time, ends the run. A stop signal cuts the wait short."""
        if self.given(name):
            self.state[name] = "ready"
            return
        kind, arg = self.row_of[name].ready
        what = ["--pid", str(self.pid_of(name)), "--timeout", str(READY_WAIT)]
        if kind == "path":
            what.append(self.path(arg))
        elif kind == "output":
            what += [self.path(name + ".out"), arg]
        else:
            what += ["--from", str(self.log_from), self.log, r"^\[ *[0-9]+\.[0-9]+\] +%s  .*%s" % (name[:20], arg)]
        waiter = subprocess.Popen([self.await_path, *what], stdin=subprocess.DEVNULL)
        fd = os.pidfd_open(waiter.pid)
        try:
            while waiter.poll() is None and not self.stopping:
                self.wait_for([fd])
        finally:
            os.close(fd)
        if self.stopping:
            waiter.kill()
            waiter.wait()
            raise Ends(0)
        if waiter.returncode == 0:
            self.state[name] = "ready"
        elif waiter.returncode == 1:
            self.say("gave up waiting for %s: the program ended" % name)
            raise Ends(1)
        else:
            self.say("gave up waiting for %s: no ready signal (%s) within %d s" % (name, " ".join(self.row_of[name].ready),
                                                                                 READY_WAIT))
            raise Ends(1)

    def can_start(self, name):
        """Whether every row this one needs is ready (or not there at all)."""
        return all(self.state.get(need, "absent") in ("ready", "absent") for need in self.row_of[name].needs)

    def next_signal(self, waiting):
        """The first started row that a waiting row needs: what to wait for when nothing can start."""
        for name in waiting:
            for need in self.row_of[name].needs:
                if self.state.get(need, "absent") == "started":
                    return need
        return None

    def run_startup(self):
        pending = [row.name for row in self.rows if self.state[row.name] == "pending"]
        while pending:
            waiting = []
            for name in pending:
                if self.can_start(name):
                    self.launch(name)
                else:
                    waiting.append(name)
            if len(waiting) == len(pending):
                # Nothing could start: wait for the next signal that a waiting row needs.
                need = self.next_signal(waiting)
                if need is None:
                    self.say("the start-up table goes round in a circle: %s" % " ".join(waiting))
                    raise Ends(1)
                self.wait_ready(need)
            pending = waiting
        for row in self.rows:
            if self.state[row.name] == "started":
                self.wait_ready(row.name)

    # ---- a factory reset: the system started again ----------------------------------------------

    def on_broker(self, name):
        """Whether a row is the system's own: the broker and every row that stands on it."""
        return name == "event-hub" or any(self.on_broker(need) for need in self.row_of[name].needs)

    def watch_for_reset(self):
        """Waits in the background for the settings manager's factory-reset request, which its
        supervisor turns into a file; it ends with the supervisor too."""
        self.reset_watch = self.reset_fd = None
        if any(name == "config-keeper" for name, _ in self.started):
            self.reset_watch = subprocess.Popen(
                [self.await_path, "--pid", str(self.pid_of("config-keeper")), "--timeout", "1000000",
                 self.path(".factory-reset")], stdin=subprocess.DEVNULL)
            self.reset_fd = os.pidfd_open(self.reset_watch.pid)

    def restart_after_reset(self):
        """As the device's supervisor answers the request: the system's programs stop, last started
        first, and start again in the start-up order, the settings manager and the lens manager
        with -r; the unit's hardware stand-ins go on."""
        self.say("factory reset asked for: the system starts again, config-keeper and optics-keeper with -r")
        for name, process in reversed(self.started):
            if self.on_broker(name):
                self.stop_one(name, process)
                self.state[name] = "pending"
        self.started = [(name, process) for name, process in self.started if not self.on_broker(name)]
        self.remove_shared_memory(False)
        for rel in (".factory-reset", ".config-keeper.ready", "var/volatile/event-hub.socket"):
            try:
                os.unlink(self.path(rel))
            except FileNotFoundError:
                pass
        self.log_from = os.stat(self.log).st_size
        self.factory_reset = True
        self.run_startup()
        self.factory_reset = False
        self.say("running again after the factory reset: %d programs" % len(self.started))

    # ---- a kept root ------------------------------------------------------------------------------

    def take_root(self, folder):
        """--root DIR: the root of an earlier run, or a new or empty folder. A folder with other files
        is not taken (they would be removed). The shared-memory names the last run left (killed,
        or its machine switched off) go, and so does what else was its own."""
        os.makedirs(folder, exist_ok=True)
        self.root = os.path.realpath(folder)
        if os.listdir(self.root) and not os.path.lexists(self.path(ROOT_LOCK)):
            raise Refused("%s is not the root of a run (it has no %s) and not empty: not taken" % (self.root, ROOT_LOCK))
        self.lock_fd = hold_root(self.root)
        refuse_linked_kept(self.root)
        last_prefix = last_pid = None
        env = self.path("env")
        if os.path.isfile(env) and not os.path.islink(env):
            with open(env) as f:
                for word in f.readline().split():
                    match = PREFIX_WORD.match(word)
                    if match:
                        last_prefix, last_pid = match.group(1), int(match.group(2))
        # The names of the run that held the root last, which is gone (the lock is ours): a prefix
        # whose run still lives is another root's, whatever the file says.
        if last_prefix and os.path.exists("/proc/%d" % last_pid):
            self.say("not removing the shared memory of %s: its run (pid %d) still runs" % (last_prefix, last_pid))
        elif last_prefix:
            for path in shm_names(last_prefix):
                os.unlink(path)
        if os.path.isfile(self.path("hu.log")):
            os.replace(self.path("hu.log"), self.path("hu.log.previous"))
        clear_run_state(self.root)
        self.keep = True

    # ---- the run ------------------------------------------------------------------------------------

    def ended_since(self, readable):
        """The programs that ended (their pidfd readable), each reported once."""
        for name, process in list(self.started):
            fd = self.pidfds.get(process.pid)
            if fd is None or fd not in readable or process.poll() is None:
                continue
            self.close_pidfd(process.pid)
            status = exit_status(process.returncode)
            self.reaped[process.pid] = status
            self.report_ended(name, status)

    def serve(self):
        """Until a stop signal: each program that ends is reported as it ends, a factory reset is
        answered, the logs are bounded."""
        self.watch_for_reset()
        next_look = time.monotonic() + self.log_look
        while not self.stopping:
            watch = list(self.pidfds.values()) + ([self.reset_fd] if self.reset_fd is not None else [])
            readable = self.wait_for(watch, max(0.0, next_look - time.monotonic()))
            if self.stopping:
                break
            # The watcher first: a restart after a reset makes the list of programs anew.
            if self.reset_fd is not None and self.reset_fd in readable:
                status = self.reset_watch.wait()
                os.close(self.reset_fd)
                self.reset_watch = self.reset_fd = None
                if status == 0:
                    self.restart_after_reset()
                    self.watch_for_reset()
                continue
            self.ended_since(readable)
            if time.monotonic() >= next_look:
                self.bound_logs()
                next_look = time.monotonic() + self.log_look

    def main(self):
        if not self.await_path:
            self.say("the ready-signal waiter await is not built (tools/await)")
            return 1
        if self.options["root"]:
            self.take_root(self.options["root"])
        else:
            self.root = tempfile.mkdtemp(prefix="hu-root.", dir=os.environ.get("TMPDIR") or "/tmp")
            self.lock_fd = hold_root(self.root)
        self.prefix = free_prefix(os.getpid())
        self.log = self.path("hu.log")
        os.environ.update(HU_ROOT=self.root, HU_IPC_PREFIX=self.prefix, HU_LOG=self.log)
        # A hang-up (the terminal closed) stops the run as Ctrl-C does. A write to an output that
        # went away must not end the run before its cleanup (SIGPIPE stays ignored here; the
        # programs get the default back).
        self.wakeup = os.pipe2(os.O_NONBLOCK | os.O_CLOEXEC)
        signal.set_wakeup_fd(self.wakeup[1], warn_on_full_buffer=False)
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(sig, self.on_stop_signal)
        try:
            return self.run()
        except Ends as end:
            return end.status
        finally:
            self.cleanup()

    def run(self):
        self.make_root()
        open(self.log, "w").close()
        http = "http://127.0.0.1:%d" % self.options["http_port"]
        self.write("env", "export HU_ROOT=%s HU_IPC_PREFIX=%s HU_LOG=%s HU_HTTP=%s\n"
                   % (shlex.quote(self.root), shlex.quote(self.prefix), shlex.quote(self.log), shlex.quote(http)))
        self.say("root %s" % self.root)
        if self.prefix != "hu%d." % os.getpid():
            self.say("shared memory under hu%d. is there already (left by another run): this run's names go under %s"
                     % (os.getpid(), self.prefix))
        self.say("ipc prefix %s" % self.prefix)
        self.say("log %s (shown below)" % self.log)
        self.use_armhf_programs()
        self.provision_unit()
        self.tail = subprocess.Popen(["tail", "-n", "+1", "-F", self.log], stdin=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        for row in self.rows:
            self.state[row.name] = "pending"
        self.log_file = open(self.log, "rb")
        began = time.monotonic()
        self.run_startup()
        took = time.monotonic() - began
        self.log_file.close()
        self.log_file = None
        self.say("ready in %.1f ms: %d programs" % (took * 1000, len(self.started)))
        if self.state.get("nginx") == "ready":
            self.say("web interface: %s/api/v1/all.cgi (screen: /api/v1/screen.cgi, app: /zrmapp/v1/device/info)" % http)
        self.say("to use introspect from another shell, paste this line there (it is also in %s/env):" % self.root)
        with open(self.path("env")) as f:
            self.show(f.read().rstrip("\n"))
        self.say("running %d programs; Ctrl-C stops them" % len(self.started))
        self.serve()
        self.say("stopping")
        return 0


def main(argv):
    caller = os.getcwd()
    try:
        options = parse_options(argv, caller)
    except Refused as refusal:
        sys.stderr.write(str(refusal) + "\n")
        return refusal.status
    os.chdir(REPO)
    if options["build"]:
        for command in (["scripts/install-deps"], ["scripts/build", "native", "host-run"],
                        *([["scripts/build", "armhf", *options["emulated"]]] if options["emulated"] else [])):
            try:
                done = subprocess.run(command)
            except KeyboardInterrupt:
                return 130
            if done.returncode != 0:
                return done.returncode
    if options["update"]:
        programs = built_programs(options["bin_dir"])
        update, writer = programs.get("update"), programs.get("boardinfo")
        if not update or not writer:
            sys.stderr.write("scripts/run --update: update or boardinfo not built\n")
            return 1
        os.execv(PYTHON, [PYTHON, os.path.join(REPO, "tests/gui/update/updateroot.py"), update, writer,
                          os.path.join(HOST_UNIT, "hardware-info"), *(["--keep"] if options["keep"] else [])])
    run = HostRun(options)
    try:
        return run.main()
    except KeyboardInterrupt:
        return 130
    except Refused as refusal:
        sys.stderr.write("scripts/run: " + str(refusal) + "\n")
        return refusal.status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
