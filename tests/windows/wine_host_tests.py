#!/usr/bin/env python3
"""Runs the cross-built Windows host under Wine against the stand-in engine and checks it.

Subcommands, one ctest each (Wine starts slowly, so each groups several runs):
  prefix        make a fresh Wine prefix (the fixture the others need), bounded in time
  command-line  WideToUtf8 and CommandLineArguments, through tests/windows/standins/command_line_test
  window        mirevale_app.exe itself, started and watched by host_runner.exe
  stop          end the prefix's wineserver

The program runs on an Xvfb of its own, as the Linux host's test does: both look for a window
titled "mirevale_app".
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

PLUGINS = ["file_selector", "secure_storage", "text_to_speech", "video_libraries",
           "video_output", "audio_recorder"]
WM_DESTROY, WM_SHOWWINDOW, WM_FONTCHANGE, WM_DWMCOLORIZATIONCOLORCHANGED = 0x2, 0x18, 0x1D, 0x320
ECHO_ANSWER = 0x5A17          # stub_messages.h: kStubEchoAnswer
DPI_RECT = "40,30,1111x666"   # stub_messages.h: kStubDpiRect


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok, what, detail=""):
        if ok:
            self.passed += 1
            print(f"ok - {what}")
        else:
            self.failed += 1
            print(f"not ok - {what}" + (f"\n    {detail}" if detail else ""))
        return ok

    def equal(self, actual, expected, what):
        return self.check(actual == expected, what, f"expected {expected!r}, got {actual!r}")

    def finish(self):
        print(f"{self.passed} passed, {self.failed} failed")
        sys.stdout.flush()
        return 0 if self.failed == 0 else 1


def windows_path(path):
    """Wine's Z: drive is the Unix root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Wine:
    def __init__(self, args):
        self.wine = args.wine
        self.wineserver = args.wineserver
        self.prefix = os.path.abspath(args.prefix)
        self.xvfb = None
        self.env = dict(os.environ)
        self.env.pop("DISPLAY", None)
        self.env.update({
            "WINEPREFIX": self.prefix,
            "WINEDEBUG": "-all",
            # No Mono or Gecko: nothing here needs them, and their installers would ask.
            "WINEDLLOVERRIDES": "mscoree=;mshtml=",
            "WINEARCH": "win64",
        })

    def need_display(self):
        # -displayfd picks a free display and says which once the server takes connections.
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1200x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            raise SystemExit("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number

    def run(self, arguments, timeout, env=None, cwd=None, stdout_path=None, stderr_path=None):
        """Runs a Wine program; its output goes to files, never to pipes that Wine's own
        long-lived processes could hold open. Returns (exit code or None on time-out, out, err)."""
        full_env = dict(self.env)
        full_env.update(env or {})
        with tempfile.TemporaryDirectory() as scratch:
            out_path = stdout_path or os.path.join(scratch, "out")
            err_path = stderr_path or os.path.join(scratch, "err")
            with open(out_path, "wb") as out, open(err_path, "wb") as err:
                process = subprocess.Popen([self.wine] + arguments, env=full_env, cwd=cwd,
                                           stdin=subprocess.DEVNULL, stdout=out, stderr=err)
                try:
                    code = process.wait(timeout=timeout)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
                    code = None
            with open(out_path, "rb") as f:
                out_text = f.read().decode("utf-8", "replace")
            with open(err_path, "rb") as f:
                err_text = f.read().decode("utf-8", "replace")
        return code, out_text, err_text

    def server(self, *arguments, timeout=60):
        try:
            subprocess.run([self.wineserver] + list(arguments), env=self.env, timeout=timeout,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            return False
        return True

    def stop(self):
        """Ends every Wine process of the prefix, so that none outlives the test or its display."""
        self.server("-k", timeout=30)
        self.server("-w", timeout=30)
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()


def make_prefix(args):
    wine = Wine(args)
    if os.path.exists(wine.prefix):
        # A wineserver of an earlier run may still serve the old prefix.
        wine.server("-k", timeout=30)
        shutil.rmtree(wine.prefix)
    os.makedirs(os.path.dirname(wine.prefix), exist_ok=True)
    started = time.monotonic()
    code, out, err = wine.run(["wineboot", "--init"], timeout=240)
    if code != 0:
        print(f"wineboot --init ended with {code}:\n{out}\n{err}")
        return 1
    # No window manager runs on Xvfb: Wine then waits two seconds for each hidden window
    # unless its windows are unmanaged.
    code, out, err = wine.run(["reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed",
                               "/t", "REG_SZ", "/d", "N", "/f"], timeout=60)
    if code != 0:
        print(f"reg add ended with {code}:\n{out}\n{err}")
        return 1
    if not wine.server("-w", timeout=60):
        print("the prefix's wine processes did not end")
        wine.server("-k")
        return 1
    print(f"Wine prefix {wine.prefix} made in {time.monotonic() - started:.1f} s")
    return 0


def stop_prefix(args):
    if os.path.exists(args.prefix):
        Wine(args).stop()
    return 0


def run_command_line(args):
    wine = Wine(args)
    checks = Checks()
    tool = os.path.join(args.tools, "command_line_test.exe")
    try:
        code, out, err = wine.run([tool], timeout=60)
        print("".join("    " + line + "\n" for line in out.splitlines()), end="")
        checks.equal(code, 0, "WideToUtf8 cases pass")
        checks.check("argument_count=0" in out, "no arguments give an empty list", out)

        arguments = ["中文", "", "two words", 'quote"d', "back\\slash\\", "ü"]
        code, out, err = wine.run([tool] + arguments, timeout=60)
        checks.equal(code, 0, "WideToUtf8 cases pass again")
        expected = [f"argument {i} hex=[{a.encode().hex()}]" for i, a in enumerate(arguments)]
        lines = [line for line in out.splitlines() if line.startswith("argument")]
        checks.equal(lines, [f"argument_count={len(arguments)}"] + expected,
                     "each argument arrives in order as its UTF-8, an empty one empty")
    finally:
        wine.stop()
    return checks.finish()


class Run:
    """One start of mirevale_app.exe through host_runner.exe."""

    def __init__(self, values, stderr, log):
        self.values = values
        self.stderr = stderr
        self.log = log

    def get(self, key):
        return self.values.get(key)

    def entries(self, prefix):
        return [line for line in self.log if line.startswith(prefix)]

    def index(self, prefix):
        for i, line in enumerate(self.log):
            if line.startswith(prefix):
                return i
        return -1

    def messages(self, message, wparam=None):
        """Indexes of the top-level messages the stand-in engine was offered."""
        key = f"message 0x{message:04x} "
        return [i for i, line in enumerate(self.log) if line.startswith(key)
                and (wparam is None or f"wparam=0x{wparam:x} " in line)]

    def fields(self, prefix):
        """key=value pairs of the first log entry with this prefix."""
        line = next(iter(self.entries(prefix)), "")
        return dict(part.split("=", 1) for part in line.split() if "=" in part)


class Host:
    def __init__(self, wine, args):
        self.wine = wine
        self.tools = args.tools
        self.work = os.path.abspath(args.work)
        self.count = 0

    def install(self, name, without=(), extra=()):
        """A copy of the program's folder (engine, plug-ins, data) under a folder name with
        spaces and Chinese letters."""
        folder = os.path.join(self.work, name)
        if os.path.exists(folder):
            shutil.rmtree(folder)
        shutil.copytree(self.bin, folder)
        for file in without:
            os.remove(os.path.join(folder, file))
        for file in extra:
            shutil.copy(file, folder)
        return folder

    def start(self, folder, arguments=(), cwd=None, env=None, runner=()):
        self.count += 1
        log = os.path.join(self.work, f"run{self.count}.log")
        if os.path.exists(log):
            os.remove(log)
        run_env = {"TAVOLT_STUB_LOG": windows_path(log)}
        run_env.update(env or {})
        command = [os.path.join(self.tools, "host_runner.exe"),
                   "--exe", windows_path(os.path.join(folder, "mirevale_app.exe"))]
        if cwd:
            command += ["--cwd", windows_path(cwd)]
        command += list(runner) + ["--"] + list(arguments)
        code, out, err = self.wine.run(command, timeout=90, env=run_env)
        values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        if code != 0:
            values.setdefault("runner_failed", str(code))
        lines = []
        if os.path.exists(log):
            with open(log, encoding="utf-8", errors="replace") as f:
                # Each entry starts with the stand-in's milliseconds; the test reads the rest.
                lines = [line.split(None, 1)[1] if " " in line.strip() else line.strip()
                         for line in f.read().splitlines() if line.strip()]
        return Run(values, err, lines)


def check_started_and_closed(c, run, what):
    c.equal(run.get("runner_failed"), None, f"{what}: the runner ran")
    c.equal(run.get("shown"), "1", f"{what}: the window is shown")
    c.equal(run.get("exit"), "0", f"{what}: closing the window exits 0")
    c.equal(len(run.entries("view_controller_destroy")), 1,
            f"{what}: the view controller is deleted once")


def run_window(args):
    wine = Wine(args)
    wine.need_display()
    host = Host(wine, args)
    host.bin = args.bin
    os.makedirs(host.work, exist_ok=True)
    c = Checks()
    started = time.monotonic()
    try:
        check_window(c, host)
    finally:
        wine.stop()
    print(f"{host.count} runs in {time.monotonic() - started:.1f} s")
    return c.finish()


def check_window(c, host):
    # --- Started from another folder, with arguments, then driven and closed -----------------
    folder = host.install("安装 目录 (x64)")
    other = os.path.join(host.work, "other working directory")
    if os.path.exists(other):
        shutil.rmtree(other)
    # The working directory has a data folder and a library of its own; neither may be used.
    os.makedirs(os.path.join(other, "data", "tavolt_assets"))
    for name in ("app.so", "icudtl.dat"):
        open(os.path.join(other, "data", name), "w").close()
    shutil.copy(os.path.join(host.bin, "file_selector_plugin.dll"),
                os.path.join(other, "mirevale_probe.dll"))
    arguments = ["中文", "", "a\\uD800b", "\\uDC00", "plain", "two words"]
    expected_arguments = ["中文", "", "", "", "plain", "two words"]
    run = host.start(folder, arguments, cwd=other, env={"TAVOLT_STUB_PROBE": "mirevale_probe.dll"},
                     runner=["--interact"])
    what = "started from another folder"
    check_started_and_closed(c, run, what)
    c.equal(run.stderr, "", f"{what}: nothing on the standard error stream")

    # Created hidden, shown after the engine's first frame, once, in its normal state.
    c.equal(run.fields("set_next_frame_callback").get("toplevel_visible"), "0",
            "the window is hidden while the engine starts")
    c.equal(run.fields("frame n=1").get("toplevel_visible"), "0",
            "the window is still hidden when the first frame is drawn")
    c.equal(run.fields("after_next_frame_callback").get("toplevel_visible"), "1",
            "the next-frame callback shows the window")
    shows = run.messages(WM_SHOWWINDOW, 1)
    c.equal(len(shows), 1, "the window is shown once")
    c.check(shows and shows[0] > run.index("frame n=1"), "the window is shown after the first frame",
            f"show at {shows}, frame at {run.index('frame n=1')}")
    c.check(run.index("force_redraw") > run.index("set_next_frame_callback") >= 0,
            "the redraw is forced after the callback is set")
    c.equal(run.get("show_command"), "1", "the window is shown in its normal state")
    c.equal(run.get("title"), "mirevale_app", "the title")

    # The window class and style.
    window_class = run.fields("window_class")
    c.equal(window_class.get("class"), "TAVOLT_RUNNER_WIN32_WINDOW", "the window class name")
    c.equal(window_class.get("class_style"), "3", "class styles: horizontal and vertical redraw")
    c.equal(window_class.get("class_icon_is_resource_101"), "1", "the class icon is resource 101")
    c.equal(window_class.get("class_cursor_is_arrow"), "1", "the class cursor is the arrow")
    c.equal(window_class.get("class_background"), "0", "no background brush")
    c.equal(window_class.get("overlapped_window_style"), "1", "an overlapped window")
    c.equal(window_class.get("has_parent"), "0", "a top-level window")

    # Size at 96 DPI: the window at (10, 10) with 1280 x 720, the view filling the client area.
    c.equal(run.get("window"), "10,10,1280x720", "at 96 DPI the window is at (10, 10), 1280 x 720")
    dpi = run.fields("dpi_for_monitor")
    c.equal((dpi.get("monitor"), dpi.get("dpi")), ("1", "96"), "the engine is asked the monitor's DPI")
    client = run.get("client") or ""
    c.equal(run.get("content"), client, "the engine's view fills the client area")
    size = client.split(",")[-1]
    created = run.fields("view_controller_create")
    c.equal(f"{created.get('width')}x{created.get('height')}", size,
            "the view controller is made with the client area's size in pixels")
    c.equal(run.fields("frame n=1").get("view_parent_is_toplevel"), "1",
            "the view is a child of the window")
    c.equal(run.fields("frame n=1").get("focus_on_view"), "1", "the view has the keyboard focus")

    # The engine project: absolute paths into the program's own data folder.
    data = windows_path(os.path.join(folder, "data"))
    for name, file, directory in (("assets", "tavolt_assets", "1"), ("icu", "icudtl.dat", "0"),
                                  ("app", "app.so", "0")):
        entry = run.fields(f"project_path {name} ")
        # The path is the entry's last field and may hold spaces.
        path = next(iter(run.entries(f"project_path {name} ")), "path=").split("path=", 1)[1]
        c.equal((path, entry.get("exists"), entry.get("directory")),
                (data + "\\" + file, "1", directory),
                f"the project's {name} path is the program's data\\{file}, not the working directory's")
    c.equal(run.entries("project_entry_point"), ["project_entry_point name=[]"],
            "the default entry point (empty name)")
    c.equal(run.entries("project_argument "),
            [f"project_argument index={i} hex=[{a.encode().hex()}]"
             for i, a in enumerate(expected_arguments)],
            "arguments reach the engine in order as UTF-8; empty and unpaired-surrogate ones empty")

    # Libraries: the search path leaves out the working directory.
    c.equal(run.entries("probe"), ["probe by_name loaded=0", "probe by_working_directory_path loaded=1"],
            "a library that lies only in the working directory is not found by name")

    # The six plug-ins, in order, each from its own library with its registrar.
    c.equal(run.entries("registrar name="), [f"registrar name={p}" for p in PLUGINS],
            "the plug-ins' registrars are asked for in order")
    c.equal(run.entries("publish"),
            [f"publish registrar={p} interface=stub.plugin service={p}_plugin.dll" for p in PLUGINS],
            "each plug-in library registers with its own registrar")
    c.check(run.index("publish registrar=audio_recorder") < run.index("set_next_frame_callback"),
            "the plug-ins are registered before the window waits for a frame")

    # Top-level messages go to the engine first.
    c.equal(run.get("echo"), str(ECHO_ANSWER), "the engine answers a top-level message first")
    c.equal((run.get("focus_cleared_on_view"), run.get("focus_after_activate"),
             run.get("focus_after_deactivate")), ("0", "1", "1"),
            "activation and deactivation give the keyboard focus back to the view")
    c.equal(run.get("resized_window"), "10,10,900x650", "the window is resized")
    c.equal(run.get("resized_content"), run.get("resized_client"),
            "after resizing the view still fills the client area")
    c.equal(run.get("dpi_changed_window"), DPI_RECT,
            "a DPI change moves the window to the suggested rectangle")
    c.equal(run.get("dpi_changed_content"), run.get("dpi_changed_client"),
            "after a DPI change the view still fills the client area")
    fonts = run.messages(WM_FONTCHANGE)
    reload_at = run.index("reload_system_fonts engine=1")
    c.check(fonts and reload_at > fonts[0], "a font change makes the engine reload its fonts",
            f"font change at {fonts}, reload at {reload_at}")
    destroyed = run.messages(WM_DESTROY)
    c.check(destroyed and run.index("view_controller_destroy") > destroyed[0],
            "the view controller is deleted when the window is destroyed")
    c.equal(run.entries("resync_output_streams"), [],
            "without a debugger no console is made and the output streams are left alone")

    # --- A stand-in engine that refuses the view ---------------------------------------------
    run = host.start(folder, env={"TAVOLT_STUB_FAIL_VIEW": "1"})
    c.equal(run.get("exit"), "1", "a refused view exits 1")
    c.equal(run.stderr.strip(), "Failed to create view controller.",
            "a refused view leaves its line on the standard error stream")
    c.equal(run.get("shown"), "0", "a refused view shows no window")
    c.equal(run.messages(WM_SHOWWINDOW, 1), [], "a refused view never shows the window")
    c.equal(run.entries("registrar"), [], "a refused view registers no plug-in")
    c.equal(run.entries("view_controller_destroy"), ["view_controller_destroy engine=0"],
            "the failed view controller is deleted once")

    # --- Monitor DPI ---------------------------------------------------------------------------
    for dpi, expected in ((120, "12,12,1600x900"), (144, "15,15,1920x1080")):
        run = host.start(folder, runner=["--dpi", str(dpi)])
        check_started_and_closed(c, run, f"at {dpi} DPI")
        c.equal(run.fields("dpi_for_monitor").get("dpi"), str(dpi), f"the engine reports {dpi} DPI")
        c.equal(run.get("window"), expected, f"at {dpi} DPI the window is {expected}")
        created = run.fields("view_controller_create")
        c.equal(f"{created.get('width')}x{created.get('height')}",
                (run.get("client") or "").split(",")[-1],
                f"at {dpi} DPI the view controller gets the client area's pixels")
        c.equal(run.get("content"), run.get("client"), f"at {dpi} DPI the view fills the client area")

    # --- Title bar: the user's light or dark setting ---------------------------------------------
    # A recording dwmapi.dll beside the program stands in for the system's.
    themed = host.install("themed", extra=[os.path.join(host.tools, "dwmapi.dll")])
    recorder = {"WINEDLLOVERRIDES": host.wine.env["WINEDLLOVERRIDES"] + ";dwmapi=n"}
    run = host.start(themed, env=recorder, runner=["--theme", "dark", "--theme-after", "light"])
    check_started_and_closed(c, run, "dark, then light")
    dwm = run.entries("dwm_set_window_attribute")
    c.equal(dwm[:1], ["dwm_set_window_attribute attribute=20 value=1 size=4"],
            "apps in dark mode: the window gets the dark title bar")
    colour = run.messages(WM_DWMCOLORIZATIONCOLORCHANGED)
    later = [line for i, line in enumerate(run.log)
             if colour and i > colour[0] and line.startswith("dwm_set_window_attribute")]
    c.equal(later, ["dwm_set_window_attribute attribute=20 value=0 size=4"],
            "a colourisation change applies the new light setting")

    run = host.start(themed, env=recorder, runner=["--theme", "light"])
    check_started_and_closed(c, run, "light")
    c.equal(run.entries("dwm_set_window_attribute"),
            ["dwm_set_window_attribute attribute=20 value=0 size=4"],
            "apps in light mode: the window gets the light title bar")

    run = host.start(themed, env=recorder, runner=["--theme", "absent", "--theme-after", "absent"])
    check_started_and_closed(c, run, "no theme setting")
    c.check(run.messages(WM_DWMCOLORIZATIONCOLORCHANGED) != [], "the colourisation change arrived")
    c.equal(run.entries("dwm_set_window_attribute"), [],
            "without the setting the title bar is left as the system draws it")

    # --- A library missing beside the program is not taken from the working directory ---------
    missing = host.install("missing plug-in", without=["video_output_plugin.dll"])
    everything = os.path.join(host.work, "all libraries")
    if os.path.exists(everything):
        shutil.rmtree(everything)
    shutil.copytree(host.bin, everything)
    run = host.start(missing, cwd=everything)
    c.equal(run.get("exit"), "1", "a missing plug-in library exits 1")
    c.equal(run.stderr.strip(),
            f"Failed to load {windows_path(os.path.join(missing, 'video_output_plugin.dll'))}.",
            "the missing library is named on the standard error stream")
    c.equal(run.get("window_found"), "0", "with a library missing no window is made")
    c.equal(run.entries("view_controller_create"), [], "with a library missing the engine is not started")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["prefix", "command-line", "window", "stop"])
    parser.add_argument("--wine", required=True)
    parser.add_argument("--wineserver", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--bin")
    parser.add_argument("--tools")
    args = parser.parse_args()
    sys.stdout.reconfigure(line_buffering=True)
    if args.command == "prefix":
        return make_prefix(args)
    if args.command == "stop":
        return stop_prefix(args)
    if args.command == "command-line":
        return run_command_line(args)
    return run_window(args)


if __name__ == "__main__":
    sys.exit(main())
