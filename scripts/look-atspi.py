#!/usr/bin/python3
# Prints the window's accessible tree as a screen reader sees it on the AT-SPI
# bus: role, name, description and states of every object, and which objects
# claim the focus. Run by scripts/look-atspi.sh inside its own session.
import sys
import time

import pyatspi


def app_named(name, wait=20.0):
    end = time.time() + wait
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and a.name == name:
                return a
        time.sleep(0.2)
    sys.exit("no application named %r on the bus" % name)


def walk(obj, depth, focused, limit):
    if obj is None or depth > 12:
        return
    states = obj.getState()
    names = [pyatspi.stateToString(s) for s in states.getStates()
             if s in (pyatspi.STATE_FOCUSED, pyatspi.STATE_SELECTED, pyatspi.STATE_SHOWING,
                      pyatspi.STATE_EXPANDED, pyatspi.STATE_CHECKED)]
    if states.contains(pyatspi.STATE_FOCUSED):
        focused.append("%s %r" % (obj.getRoleName(), obj.name))
    value = ""
    try:
        value = " text=%r" % obj.queryText().getText(0, -1)
    except NotImplementedError:
        pass
    print("  " * depth + "%s %r desc=%r%s [%s]" % (obj.getRoleName(), obj.name, obj.description, value,
                                                   ",".join(names)))
    for i in range(min(obj.childCount, limit)):
        walk(obj.getChildAtIndex(i), depth + 1, focused, limit)


def find(obj, role, name):
    if obj is None:
        return None
    if obj.getRoleName() == role and obj.name == name:
        return obj
    for i in range(obj.childCount):
        hit = find(obj.getChildAtIndex(i), role, name)
        if hit is not None:
            return hit
    return None


def press(app, role, name):
    obj = find(app, role, name)
    if obj is None:
        sys.exit("no %s %r" % (role, name))
    actions = obj.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i) in ("Press", "press", "click"):
            actions.doAction(i)
            return
    actions.doAction(0)


if __name__ == "__main__":
    app = app_named(sys.argv[1] if len(sys.argv) > 1 else "quorbit")
    if "--run" in sys.argv:
        # As a screen reader user would: press Disk Usage, then the Results tab.
        press(app, "push button", "Disk Usage")
        time.sleep(3)
        press(app, "page tab", "Results")
        time.sleep(1)
    focused = []
    walk(app, 0, focused, 40)
    print("focused:", focused)
