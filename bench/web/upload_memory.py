"""Peak memory of the web service while the companion app uploads a large update file.

Starts the real system behind nginx in a temporary root (webservice.WebService from
tests/peers), uploads a file with curl -F as the app does, and prints the service's resident
memory before and its high-water mark after the upload, with the bound it must stay under
whatever the upload's size. Exits 1 when the bound is passed or the upload is refused.

    upload_memory.py [MiB]    (default 200)
"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "peers"))

from webservice import WebService  # noqa: E402

BOUND_MIB = 48


def status_kib(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError("no %s for %d" % (field, pid))


def main():
    size_mib = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    work = tempfile.mkdtemp(prefix="hu-upload-bench-")
    source = os.path.join(work, "update.xjq")
    block = bytes(range(256)) * 4096
    with open(source, "wb") as f:
        for _ in range(size_mib):
            f.write(block)
    try:
        with WebService() as web:
            pid = web.processes["service"].pid
            before = status_kib(pid, "VmRSS")
            result = subprocess.run(["curl", "-sS", "--max-time", "600", "-F", "deviceid=motor-1-2",
                                     "-F", "file=@" + source, web.url("/zrmapp/v1/device/update")],
                                    capture_output=True, timeout=660)
            peak = status_kib(pid, "VmHWM")
            stored = os.path.getsize(os.path.join(web.root, "update", "client.xjq")) \
                if os.path.exists(os.path.join(web.root, "update", "client.xjq")) else -1
    finally:
        subprocess.run(["rm", "-rf", work])
    answer = result.stdout.decode(errors="replace").strip()
    print("upload of %d MiB: answer %s, stored %d bytes" % (size_mib, answer, stored))
    print("service resident before: %.1f MiB, peak during the upload: %.1f MiB (bound %d MiB)"
          % (before / 1024, peak / 1024, BOUND_MIB))
    ok = result.returncode == 0 and "taskid" in answer and stored == size_mib * 1024 * 1024 \
        and peak < BOUND_MIB * 1024
    print("within the bound" if ok else "FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
