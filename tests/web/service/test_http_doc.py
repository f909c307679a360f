"""Every example of docs/http.md, run as it stands against the real service behind nginx with
the real broker and settings manager (tests/peers/webservice.py): each `sh` block runs in a
shell of its own with the test's address in place of the host run's, and what it prints must
be the `text` block after it, where "..." stands for any text. An update.cgi example names
in its comment what another shell does while it waits; the test does that once the service
holds the request."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "peers"))
from webservice import WebService  # noqa: E402

DOC = os.path.join(HERE, "..", "..", "..", "docs", "http.md")
EXAMPLE = re.compile(r"```sh\n(.*?)```\n```text\n(.*?)```", re.S)
MEANWHILE = re.compile(r"#.*then in another shell: introspect (\S+)")
# What log.cgi shows of a host run's log: the broker's ready line.
# A variable no example uses, changed before an update.cgi example (see drain).
SENTINEL = "MemTestautomation.ManualKnobValue"
KERNEL_LOG = "[    5.000000]            event-hub  LogLight                main.cpp:  29 Ready.\n"


def examples():
    with open(DOC) as f:
        return EXAMPLE.findall(f.read())


def matches(expected, answer):
    """Whether the answer is the documented one; a last line of "..." may also stand for none."""
    expected, answer = expected.rstrip("\n"), answer.rstrip("\n")
    tail = ""
    if expected.endswith("\n..."):
        expected, tail = expected[:-4], "(\n.*)?"
    pattern = ".*?".join(re.escape(piece) for piece in expected.split("...")) + tail
    return re.fullmatch(pattern, answer, re.S) is not None


class HttpDoc(unittest.TestCase):
    def drain(self, web, updates):
        """Lets update requests of the test's own take what the examples before changed, until
        one holds a change the test made after them: what the example's request then finds
        changed is the example's own change alone. The count of update requests so far."""
        marked = False
        while True:
            updates += 1
            waiting = subprocess.Popen(["curl", "-s", web.url("/api/v1/update.cgi")], stdout=subprocess.PIPE)
            web.wait_for_request("/api/v1/update.cgi", updates)
            if not marked:
                web.introspect("-s%s=0.%d" % (SENTINEL, updates % 9 + 1))
                marked = True
            answer = waiting.communicate(timeout=60)[0].decode(errors="replace")
            if '"%s"' % SENTINEL.split(".")[1] in answer:
                return updates

    def test_every_example_answers_as_documented(self):
        self.assertGreater(len(examples()), 20, "the examples were not found in " + DOC)
        self.assertIsNotNone(shutil.which("curl"), "curl is missing: scripts/install-deps installs it")
        work = tempfile.mkdtemp(prefix="hu-http-doc-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        # DebugMost shows each request arrive, so the test knows when update.cgi waits.
        with WebService(log_level="DebugMost") as web:
            web.feed_kernel_log(KERNEL_LOG)
            # The host run's 1-Wire tool, where scripts/run puts it.
            tools = os.path.join(web.root, "usr", "bin")
            os.makedirs(tools, exist_ok=True)
            shutil.copy(os.path.join(HERE, "..", "..", "..", "scripts", "host-unit", "w1-util.py"), tools)
            # The examples name the web interface as the run's line does (HU_HTTP).
            env = dict(os.environ, PATH=os.path.dirname(web.programs["INTROSPECT"]) + ":" + os.environ["PATH"],
                       HU_HTTP=web.url())
            updates = 0
            for command, expected in examples():
                with self.subTest(command=command.strip()):
                    meanwhile = MEANWHILE.search(command)
                    if meanwhile:
                        updates = self.drain(web, updates)
                    shell = subprocess.Popen(["sh", "-c", command], cwd=work, env=env, stdout=subprocess.PIPE,
                                             stderr=subprocess.PIPE)
                    if meanwhile:
                        updates += 1
                        web.wait_for_request("/api/v1/update.cgi", updates)
                        web.introspect(meanwhile.group(1))
                    out, err = shell.communicate(timeout=60)
                    self.assertEqual(shell.returncode, 0, err.decode())
                    answer = out.decode(errors="replace").replace("\r\n", "\n")
                    # Whether the last line has a line end is no matter of the documentation.
                    self.assertTrue(matches(expected, answer),
                                    "answer:\n%s\ndocumented:\n%s" % (answer, expected))


if __name__ == "__main__":
    unittest.main()
