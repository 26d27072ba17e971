#!/usr/bin/env python3
# Starts the installed Orca with its debug log written line by line (Orca opens it
# block-buffered), so a test reads each key's speech as soon as Orca speaks it. It keeps the
# interpreter's process name: an Orca started with --replace (in another session of the same user)
# ends every process named "orca", and an Orca of another session does not stop this one, each
# running on its own session's accessibility bus.
# Usage: orca-line-buffered.py --debug-file=FILE [orca options]
import builtins
import importlib.machinery
import importlib.util
import sys

loader = importlib.machinery.SourceFileLoader("orca_launcher", "/usr/bin/orca")
found = importlib.util.spec_from_loader("orca_launcher", loader)
launcher = importlib.util.module_from_spec(found)
loader.exec_module(launcher)


def line_buffered_open(file, mode="r", *args, **kwargs):
    if "w" in mode or "a" in mode:
        kwargs["buffering"] = 1
    return builtins.open(file, mode, *args, **kwargs)


launcher.open = line_buffered_open
# Each event's source is described at length (its path, states, relations: calls into the
# program for each), which leaves Orca seconds behind a busy program; the log keeps the rest.
from orca import debug
debug.printDetails = lambda *args, **kwargs: None
launcher.otherOrcas = lambda: []
launcher.setProcessName = lambda name: False
sys.exit(launcher.main())
