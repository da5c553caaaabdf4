#!/usr/bin/python3
"""Starts a program and prints its accessibility tree as a screen reader reads it over AT-SPI.

Usage: accessibility_tree.py PROGRAM. Run inside a D-Bus session (dbus-run-session) on an X
display. Prints one line per node, "role<TAB>name<TAB>description", then "exit <code>" after
asking the program to end with SIGTERM. Exits 1 when the program never showed up on the bus.
"""
import os
import signal
import subprocess
import sys
import time

import pyatspi


def find_application(pid, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for application in desktop:
            try:
                if application is not None and application.get_process_id() == pid:
                    if application.childCount > 0:
                        return application
            except Exception:  # an application that went away while being listed
                pass
        time.sleep(0.2)
    return None


def walk(node):
    name = (node.name or "").replace("\n", "\\n")
    description = (node.description or "").replace("\n", "\\n")
    print(f"{node.getRoleName()}\t{name}\t{description}", flush=True)
    for child in node:
        if child is not None:
            walk(child)


def main():
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    program = subprocess.Popen([sys.argv[1]], env=env)
    application = find_application(program.pid, 20)
    if application is None:
        program.kill()
        program.wait()
        print("the program never showed up on the accessibility bus", file=sys.stderr)
        return 1
    walk(application)
    program.send_signal(signal.SIGTERM)
    print(f"exit {program.wait(timeout=10)}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
