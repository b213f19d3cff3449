"""What the control machine decides before a rollout and after each wave, and the limits of what a device says.

usage: control_test.py
"""

import html
import http.server
import io
import json
import os
import pathlib
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import types
import unittest
import unittest.mock

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent.parent / "fleet"))
from ansible.errors import AnsibleActionFail, AnsibleError  # noqa: E402
from rovu_fleet import gate, link as link_module, settings, terminal, wave  # noqa: E402
from rovu_fleet.frozen import freeze, is_served  # noqa: E402
from rovu_fleet.link import Link, LinkLost, ScriptFailed, without_secrets  # noqa: E402
from rovu_fleet.plan import batches, drawn  # noqa: E402
from rovu_fleet.record import Record  # noqa: E402
from rovu_fleet.task import DeviceAction, FleetAction  # noqa: E402
from rovu_fleet.wave import soak_left, why_stop  # noqa: E402

NEEDED = {"rovu_url": "http://updates.example/update.lua", "rovu_spec": __file__}


class Settings(unittest.TestCase):
    def test_wrong_ones_are_named_with_the_reason(self):
        rows = (
            ({"rovu_heatlh": "true"}, "rovu_heatlh is unknown; did you mean rovu_health?"),
            ({"rovu_waves": []}, "has no wave"),
            ({"rovu_waves": [1, 0]}, "has 0"),
            ({"rovu_waves": "150%"}, "has '150%'"),
            ({"rovu_soak": "ten"}, "is no time"),
            ({"rovu_poll": 0}, "must be more than 0"),
            ({"rovu_poll": True}, "is no time"),
            ({"rovu_attempts": 0}, "must be a whole number"),
            ({"rovu_max_fail": 101}, "from 0 to 100"),
            ({"rovu_retry": "fell"}, "fell_back"),
            ({"rovu_window": "22:00"}, "two times of day"),
            ({"rovu_downloads": -1}, "must be a whole number"),
            ({"rovu_attempts": "http://me:p@ss@host"}, r"http://\*\*\*@host"),
            ({"rovu_records": "records"}, "must be an absolute path"),
            ({"rovu_report": "/none/a.html"}, "folder that does not exist"),
            ({"rovu_pub": "/none"}, "does not exist"),
            ({"rovu_fetch": "maybe"}, "must be true or false"),
            ({"rovu_spec": ""}, "must be set"),
        )
        for variables, words in rows:
            with self.subTest(variables), self.assertRaisesRegex(AnsibleActionFail, words.replace("?", r"\?")):
                settings.read({**NEEDED, **variables})

    def test_times_have_units_and_lists_have_words(self):
        given = {"rovu_soak": "10 minutes", "rovu_poll": "0.5s", "rovu_link_limit": "2h", "rovu_retry": "fell_back,gone"}
        given["rovu_window"] = "22:30 - 5:00"
        found = settings.read({**NEEDED, **given})
        self.assertEqual((found.soak, found.poll, found.link_limit, found.retry), (600, 0.5, 7200, ["fell back", "gone"]))
        self.assertEqual((found.window, found.downloads), ((22.5, 5), 0))

    def test_each_is_documented(self):
        text = (pathlib.Path(__file__).resolve().parents[2] / "docs/fleet.md").read_text(encoding="utf-8")
        named = re.findall(r"`rovu_(\w+)`", "".join(re.findall(r"^\| (`rovu_[^|]*)\|", text, re.MULTILINE)))
        self.assertEqual(sorted(named), sorted(settings.SETTINGS))


class Waves(unittest.TestCase):
    def test_the_next_one_starts_only_if_nothing_speaks_against_it(self):
        ok, refused = {"outcome": "updated", "counts": False}, {"outcome": "refused", "counts": False}
        failed, off, old = ({"outcome": name, "why": "", "counts": True} for name in ("failed", "unreachable", "fell back"))
        replaced = {"outcome": "replaced", "why": "w", "counts": True, "stops": True}
        tolerant = dict.fromkeys(("max_fail", "max_fell_back", "max_unreachable"), 100)
        rows = (
            ([ok], {}, True, ""),
            ([refused], {}, True, "proves nothing"),
            ([refused], {"canary_may_refuse": True}, True, ""),
            ([refused], {}, False, ""),
            ([{"outcome": "returned", "counts": False}], {}, True, ""),
            ([{"outcome": "returned", "counts": True}, refused], tolerant, True, "proves nothing"),
            ([ok, failed], {"max_fail": 49}, False, "rovu_max_fail"),
            ([ok, failed], {"max_fail": 50}, False, ""),
            ([ok, off], {"max_unreachable": 50}, False, ""),
            ([ok, old], {"max_unreachable": 50, "max_fail": 100}, False, "rovu_max_fell_back"),
            ([ok, {}], {"max_fell_back": 100, "max_fail": 100}, False, "rovu_max_unreachable"),
            ([ok, replaced], tolerant, False, "m1: w"),
            ([failed, off], tolerant, False, "every device of the wave has failed; m0: failed"),
            ([ok, {"outcome": "", "why": "not now", "counts": False}], tolerant, False, "not now"),
        )
        with tempfile.TemporaryDirectory() as folder:
            for results, variables, is_canary, words in rows:
                own = {"records": folder, "window": (), "canary_may_refuse": False, **dict.fromkeys(tolerant, 0), **variables}
                with self.subTest(results=results, variables=variables):
                    said = why_stop({f"m{n}": each for n, each in enumerate(results)}, types.SimpleNamespace(**own), is_canary)
                    self.assertIn(words, said)
                    self.assertEqual(bool(said), bool(words))
            (pathlib.Path(folder) / "stop").touch()
            for is_last in (False, True):
                said = why_stop({"m": ok}, types.SimpleNamespace(**own), False, is_last)
                self.assertEqual("is there" in said, not is_last)

    def test_wave_proves_itself_until_its_last_update_is_old_enough(self):
        for since, soak, left in (([0, 1000], 600, 590), ([400, 0], 600, 0), ([], 600, 0), ([1009], 0, 0)):
            results = {str(n): {"since": each} for n, each in enumerate(since)}
            self.assertEqual(soak_left(results, types.SimpleNamespace(soak=soak), 1010), left, since)

    def test_nothing_is_started_outside_of_the_window_or_after_a_word_of_the_operator(self):
        for window, hour, is_in in (((8, 10), 8, True), ((8, 10), 10, False), ((22, 5), 23, True), ((22, 5), 4.9, True), ((22, 5), 5, False)):
            self.assertEqual(gate.is_open(window, hour), is_in, (window, hour))
        with tempfile.TemporaryDirectory() as folder:
            own = types.SimpleNamespace(records=folder, window=())
            self.assertEqual(gate.why_wait(own), "")
            hour = time.localtime().tm_hour
            own.window = ((hour + 2) % 24, (hour + 3) % 24)
            self.assertIn("rovu_window", gate.why_wait(own))

    def test_no_more_devices_download_than_may(self):
        with tempfile.TemporaryDirectory() as folder:
            first, second, third = (gate.Turn(folder, most) for most in (1, 1, 0))
            self.assertEqual([turn.take() for turn in (first, first, second, third)], [True, True, False, True])
            first.leave()
            self.assertTrue(second.take())

    def test_first_ones_have_each_kind(self):
        look = {"model": "m", "kernel": "1", "rootfs": "1", "active": "0"}
        kinds = {"a1": {}, "a2": {}, "off": None, "b1": {"kernel": "2"}, "c1": {"model": "n"}, "c2": {"model": "n"}, "bad": {"model": ""}}
        results = {name: {"answered": kind is not None, "device": {**look, **(kind or {})}} for name, kind in kinds.items()}
        self.assertEqual(drawn(results), ["a1", "c1", "b1", "a2", "c2", "off", "bad"])

    def test_page_and_last_words_come_in_spite_of_what_cannot_be_written(self):
        with tempfile.TemporaryDirectory() as folder:
            frozen = {"records": f"{folder}/r", "report": f"{folder}/a.html", "digest": "d1", "hosts": ["m1", "m2", "m3"]}
            Record(frozen["records"], "m1", "d0").end("updated", "", [])
            fetch = unittest.mock.Mock(side_effect=AnsibleActionFail("cannot fetch"))
            with unittest.mock.patch.multiple(FleetAction, __init__=lambda _: None, __abstractmethods__=(), result=fetch, create=True), \
                    unittest.mock.patch("ansible.plugins.action.ActionBase.run", lambda *_: {}):
                self.assertIn("stopped cannot fetch", wave.last_words(frozen, FleetAction().run(), ["a"]))
            pathlib.Path(f"{folder}/r/attention.txt").touch()
            said = wave.last_words(frozen, {"stopped": "outside"}, ["a"])
            self.assertFalse(pathlib.Path(f"{folder}/r/attention.txt").exists())
            self.assertIn("3 devices: 3 not reached yet", said)
            for each in ("outside", "0 of 3 devices reached", "<code>d1</code>"):
                self.assertIn(each, pathlib.Path(frozen["report"]).read_text())
            Record(frozen["records"], "m1", "d1").end("gone", "why", [])
            Record(frozen["records"], "m2", "d1").end("updated", "", [])
            command = ["/usr/bin/ansible-playbook", "-e", "rovu_url=http://me:p@ss@host/u?k=1", "rollout.yml"]
            for is_full in (False, True):
                if is_full:
                    os.unlink(f"{folder}/r/rollout")
                    os.mkdir(f"{folder}/r/rollout")
                for judged, words in (({}, "ended amid a wave"), ({"stopped": "in wave 2: <>"}, "in wave 2: <>"), ({"over": True}, "")):
                    said = "\n".join(wave.last_words(frozen, judged, command))
                    page = pathlib.Path(frozen["report"]).read_text()
                    for each in ("3 devices: 1 gone, 1 updated, 1 not reached yet", "attention.txt", *([words] if words else [])):
                        self.assertIn(each, said)
                    self.assertEqual("to go on: ansible-playbook -e 'rovu_url=http://***@host/u?***' rollout.yml" in said, bool(words), said)
                    self.assertIn(html.escape(words), page)
                    self.assertEqual("cannot write" in page and "cannot write" in said, is_full)
                    self.assertEqual(pathlib.Path(f"{folder}/r/attention.txt").read_text(), "m1\n")

    def test_page_is_written_while_a_wave_runs(self):
        with tempfile.TemporaryDirectory() as folder:
            page = pathlib.Path(folder) / "a.html"
            record, hosts = Record(f"{folder}/r", "m1", "d1"), ["m1"]
            frozen = {"records": f"{folder}/r", "report": str(page), "digest": "d1", "hosts": hosts}
            record.on_change = lambda detail=None: DeviceAction.tell(record, frozen, detail)
            record.enter("starting")
            self.assertIn('http-equiv="refresh"', page.read_text())
            rows = ((1, record.enter, ["parsing spec"], True), (1, record.on_change, ["45 %"], False), (11, record.on_change, [""], True))
            rows += ((1, record.end, ["updated", "", []], True), (15, hosts.extend, [["m"] * 5000], False), (15, record.enter, ["x"], False))
            for age, action, words, rewritten in rows:
                page.write_text("")
                os.utime(page, (time.time() - age, time.time() - age))
                action(*words)
                self.assertEqual(bool(page.read_text()), rewritten, (action, words))

    def test_plan_names_who_is_in_which(self):
        # As Ansible divides them: 29 % of 100 are 28 to it.
        for hosts, sizes, numbers in ((20, [1, "10%", "40%"], [1, 2, 8, 8, 1]), (100, ["1", "29%", "70%"], [1, 28, 70, 1]), (3, ["1%"], [1, 1, 1])):
            self.assertEqual([len(each) for each in batches([f"m{n}" for n in range(hosts)], sizes)], numbers)


class Terminal(unittest.TestCase):
    def test_each_device_at_work_has_a_line_below_what_is_printed(self):
        with unittest.mock.patch.multiple(terminal, shared=bytearray(terminal.SLOT * terminal.SLOTS), at_work={}):
            for host in ("m1", "m2", "m3"):
                terminal.enter(host)
            terminal.tell("m1", "downloading images", "45 %\x1b[2J")
            terminal.tell("m2", "verifying")
            terminal.leave("m3")
            real = io.StringIO()
            screen = terminal.Screen(real)
            screen.draw()
            self.assertEqual(re.findall(r"(m\d) .*\[(#*)\.*\] .* {2}(.*)\n", real.getvalue()),
                             [("m1", 10 * "#", "downloading images 45 %[2J"), ("m2", 20 * "#", "verifying")])
            drawn_once = real.getvalue()
            screen.write("ok: [m3]\n")
            self.assertEqual(real.getvalue(), drawn_once + "\x1b[2A\x1b[Jok: [m3]\n")
            self.assertEqual([line[:5] for line in terminal.lines(6, 1)], ["and 2"])

    def test_second_interrupt_ends_what_the_first_one_does_not(self):
        self.addCleanup(signal.signal, signal.SIGINT, signal.getsignal(signal.SIGINT))
        with unittest.mock.patch.multiple(terminal, shared=None, at_work={}), unittest.mock.patch("sys.stdout") as stdout, tempfile.TemporaryFile() as err:
            stdout.isatty.return_value = True
            with unittest.mock.patch("os.write", lambda _, text: err.write(text)):
                terminal.start()
                os.kill(os.getpid(), signal.SIGINT)
            self.assertTrue(terminal.interrupted())
            self.assertIn("Ctrl-C was pressed", gate.why_wait(None))
            with self.assertRaises(KeyboardInterrupt):
                os.kill(os.getpid(), signal.SIGINT)
            terminal.stop()
            self.assertEqual(signal.getitimer(signal.ITIMER_REAL), (0, 0))


class Device:
    """A device whose shell is this machine's."""

    _connection = types.SimpleNamespace(reset=lambda: None)

    def __init__(self, command=None):
        self.command, self.runs, self.commands = command, 0, ""

    def _low_level_execute_command(self, command, in_data, executable):
        self.runs, self.commands = self.runs + 1, self.commands + command
        if self.command == "become":
            raise AnsibleError("Timeout (12s) waiting for privilege escalation prompt")
        done = subprocess.run([executable, "-c", self.command or command], input=in_data, capture_output=True, check=False)
        return {"rc": done.returncode, "stdout": done.stdout.decode(), "stderr": done.stderr.decode()}


class Limits(unittest.TestCase):
    def test_device_that_hangs_or_never_ends_its_answer_is_given_up(self):
        for command, fault in (("exec sleep 60", LinkLost), ("exec yes =", ScriptFailed), ("exit 255", LinkLost), ("become", LinkLost)):
            with self.subTest(command), unittest.mock.patch.object(link_module, "LARGEST", 8 * 1024):
                started, device = time.monotonic(), Device(command)
                with self.assertRaises(fault):
                    link, waits = Link(device, 0.1, 0.1, 1), []
                    link.on_wait = lambda: waits.append(1)
                    link.run("health", tries=2, limit=60, COMMAND="true")
                self.assertEqual(len(waits), 0 if fault is ScriptFailed else 1)
                self.assertLess(time.monotonic() - started, 30)
                self.assertLessEqual(device.runs, 2)

    @unittest.skipUnless(os.geteuid() == 0, "an owner is changed")
    def test_only_a_folder_of_roots_alone_is_used_on_a_device(self):
        with tempfile.TemporaryDirectory() as folder:
            command = ["sh", "-c", '. "$0/run.sh"; is_roots "$1"', link_module.SCRIPTS, folder]
            for mode, owner, good in ((0o755, 0, True), (0o775, 0, False), (0o1777, 0, False), (0o755, 1000, False)):
                with self.subTest(mode=oct(mode), owner=owner):
                    pathlib.Path(folder).chmod(mode)
                    os.chown(folder, owner, -1)
                    self.assertEqual(subprocess.run(command, check=False).returncode == 0, good)

    def test_what_a_script_says_is_cut(self):
        command = "head -c 3000000 /dev/zero | tr '\\0' x; echo; echo http://me:secret@host/a?key=1; exit 3"
        said = Link(Device(), 1).run("health", COMMAND=command)
        self.assertEqual((said["health"], len(said["log"][0]), said["log"][1]), ("3", 500, "http://***@host/a?***"))

    def test_secrets_are_on_no_command_line_and_in_no_record(self):
        url = "http://me:secret@updates.example/u.lua?token=secret"
        device = Device("grep -c secret | sed s/^/state=/")
        self.assertEqual(Link(device, 1).run("start", URL=url)["state"], "1")
        self.assertNotIn("secret", device.commands)
        with tempfile.TemporaryDirectory() as folder:
            Record(f"{folder}/r", "m", "d1", url).note()
            file = pathlib.Path(folder) / "r/m.json"
            self.assertEqual((json.loads(file.read_text())["url"], file.stat().st_mode & 0o77), (without_secrets(url), 0))
            self.assertNotIn("secret", file.read_text())

    FULL = """import contextlib
from rovu_fleet import record, wave
made = record.Record("r", "m", "d1")
made.append("start")
made.note()
with contextlib.suppress(OSError), open("r/filler", "wb", 0) as filler:
    while True: filler.write(bytes(4096))
for action in (lambda: made.append(5000 * "x"), lambda: made.enter("starting"), record.Record("r", "n", "d1").note):
    try: print("written", action())
    except record.AnsibleActionFail as failed: print(failed)
print(*wave.last_words({"records": "r", "report": "r/a.html", "digest": "d1", "hosts": ["m"]}, {}, ["a"]))
"""

    def test_full_disk_is_told_as_that_of_the_control_machine(self):
        with tempfile.TemporaryDirectory() as folder:
            os.mkdir(f"{folder}/r")
            command = ["unshare", "-Urm", "sh", "-c", 'mount -t tmpfs -o size=64k none r && exec "$@"', "sh", sys.executable, "-Bc", self.FULL]
            environment = {**os.environ, "PYTHONPATH": str(link_module.SCRIPTS.parent)}
            said = subprocess.run(command, cwd=folder, env=environment, capture_output=True, text=True, check=False)
            *lines, words = said.stdout.splitlines() or [said.stderr]
            self.assertEqual(lines, 3 * ["the control machine cannot write its records in r: No space left on device"], said)
            self.assertRegex(words, "cannot write r/a.html: No space left.* stopped")

    def test_record_that_cannot_be_read_is_no_fault_of_the_device(self):
        with tempfile.TemporaryDirectory() as folder:
            (pathlib.Path(folder) / "m.json").write_text("{")
            self.assertRaisesRegex(AnsibleActionFail, "cannot be read", Record, folder, "m", "d1")


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *_):
        pass


class Frozen(unittest.TestCase):
    PACK = """#!/bin/sh
    case $1 in inspect) echo '{"kind": "spec", "script_url": null, "images": [{"kind": "kernel", "url": "URL", "most_bytes": 9}]}' ;;
    check) for folder; do grep -qs good "$folder/k.tar" && good=1; done
        echo '{"findings": [{"severity": "'${good:+info}${good:-error}'", "why": "tar"}]}' ;; esac
    """

    def test_server_spec_and_tars_must_agree_before_anything_starts(self):
        with tempfile.TemporaryDirectory() as name:
            folder = pathlib.Path(name)
            server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), lambda *words: Quiet(*words, directory=name))
            self.addCleanup(server.server_close)
            self.addCleanup(server.shutdown)
            threading.Thread(target=server.serve_forever, daemon=True).start()
            base = f"http://127.0.0.1:{server.server_address[1]}"
            (folder / "own.lua").write_text("spec")
            (folder / "pack").write_text(self.PACK.replace("URL", f"{base}/k.tar"))
            (folder / "pack").chmod(0o755)
            given = {"url": f"{base}/served.lua", "spec": f"{name}/own.lua", "pack": f"{name}/pack", "records": f"{name}/r"}
            own = settings.read({f"rovu_{key}": value for key, value in given.items()})
            rows = (("x", "", "cannot fetch"), ("served.lua", "other", "another spec"), ("served.lua", "spec", "k.tar"))
            for file, text, words in (*rows, ("k.tar", "bad", "rovu-pack check: tar")):
                (folder / file).write_text(text)
                self.assertRaisesRegex(AnsibleActionFail, words, freeze, own)
            (folder / "k.tar").write_text("good")
            found = freeze(own)
            (folder / "own.lua").write_text("later")
            self.assertEqual(pathlib.Path(found["copy"]).read_text(), "spec")
            self.assertTrue(is_served(own, found["digest"]))
            (folder / "served.lua").write_text("later")
            self.assertFalse(is_served(own, found["digest"]))


class Playbooks(unittest.TestCase):
    """Of three devices, of which none answers."""

    def test_what_cannot_be_meant_ends_before_anything_starts(self):
        wrong, late = {"rovu_poll": "5x"}, {"ansible_port": "{{ 9 if rovu_look_result is not defined else none_such }}"}
        rows = (
            ("rollout", {"rovu_hosts": "mats"}, {}, "no device is of the pattern"),
            ("rollout", {"rovu_waves": []}, {"rovu_heatlh": "x"}, "did you mean rovu_health"),
            ("rollout", {}, {"hosts": {"m": {}, "n": wrong}}, "rovu_poll ('5x')"),
            ("plan", {"rovu_hosts": "n"}, {"hosts": {"m": wrong, "n": {}}}, "no device answered"),
            ("back", {"rovu_waves": []}, {"ansible_connection": "local"}, "no device"),
            ("plan", {}, {"rovu_waves": 1}, "must be given with -e"),
            ("plan", {}, {}, "no device answered"),
            ("rollout", {"rovu_waves": [2, 1], "rovu_max_unreachable": 50}, {"hosts": {"m": {}, "n": late, "o": {}}}, "2 of 2 devices, more"),
        )
        fleet = link_module.SCRIPTS.parent
        with tempfile.TemporaryDirectory() as name:
            folder = pathlib.Path(name)
            (folder / "pack").write_text(Frozen.PACK)
            (folder / "pack").chmod(0o755)
            given = {"rovu_pack": f"{name}/pack", "rovu_records": f"{name}/r", "rovu_report": f"{name}/a.html", "rovu_fetch": False, "rovu_look_limit": 0.1}
            for book, variables, inventory, words in rows:
                with self.subTest(words):
                    hosts = inventory.pop("hosts", {"m": {}})
                    everywhere = {"ansible_host": "127.0.0.1", "ansible_port": 9, **inventory}
                    (folder / "inventory.yml").write_text(json.dumps({"all": {"hosts": hosts, "vars": everywhere}}))
                    done = subprocess.run(
                        ["ansible-playbook", "-i", f"{name}/inventory.yml", fleet / f"{book}.yml", "-e", json.dumps({**NEEDED, **given, **variables})],
                        env={**os.environ, "ANSIBLE_CONFIG": f"{fleet}/ansible.cfg"}, capture_output=True, text=True, check=False,
                    )
                    self.assertIn(words, done.stdout)
                    self.assertNotEqual(done.returncode, 0)
                    self.assertNotIn("exception occurred", done.stdout)
                    self.assertEqual("Work and verify" in done.stdout, "2 of 2" in words)


if __name__ == "__main__":
    unittest.main()
