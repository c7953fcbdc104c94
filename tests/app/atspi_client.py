# The AT-SPI client of atspi-whole-program.sh: finds the program's main window on the
# accessibility bus and checks what a screen reader would read and do there.
import sys, time
import pyatspi

def find_app():
    end = time.time() + 20
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and "korvalis" in (app.name or "").lower():
                for frame in app:
                    if frame is not None and frame.name == "KORVALIS Control Center" and frame.childCount > 0:
                        return app, frame
        time.sleep(0.2)
    sys.exit("the program's window never appeared on the accessibility bus")

def walk(node, depth=0, seen=None):
    seen = [] if seen is None else seen
    seen.append((depth, node))
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, seen)
    return seen

app, frame = find_app()
nodes = walk(frame)
print("accessible nodes under the main window: %d" % len(nodes))
assert len(nodes) > 40, len(nodes)
by_name = {}
for depth, n in nodes:
    by_name.setdefault(n.name, []).append(n)

def one(name, role):
    found = [n for n in by_name.get(name, []) if n.getRole() == role]
    assert found, "no %s named %r; names seen: %s" % (role, name, sorted(k for k in by_name if k))
    return found[0]

close = one("Close to the tray", pyatspi.ROLE_PUSH_BUTTON)
states = close.getState()
assert states.contains(pyatspi.STATE_FOCUSABLE), "buttons take the focus"
assert states.contains(pyatspi.STATE_VISIBLE) and states.contains(pyatspi.STATE_SHOWING)
one("Previous device", pyatspi.ROLE_PUSH_BUTTON)
one("KORVALIS Control Center", pyatspi.ROLE_LABEL)
one("Got it", pyatspi.ROLE_PUSH_BUTTON)
# Hidden controls are in the tree, marked as not showing.
restore = [n for n in by_name.get("", []) + sum(by_name.values(), []) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON
           and not n.getState().contains(pyatspi.STATE_SHOWING)]
assert restore, "the hidden restore button is there and not showing"
ext = close.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
assert ext.width == 40 and ext.height == 32, (ext.width, ext.height)
# Pressing through AT-SPI does what a click does: "Settings" opens the settings dialog, whose
# close button, pressed the same way, closes it again.
def press(node):
    action = node.queryAction()
    names = [action.getName(i).lower() for i in range(action.nActions)]
    assert "press" in names, names
    action.doAction(names.index("press"))

def dialogs():
    return [w for w in app if w is not None and w.getRole() == pyatspi.ROLE_DIALOG and w.childCount > 0]

assert not dialogs()
press(one("Settings", pyatspi.ROLE_PUSH_BUTTON))
end = time.time() + 10
while not dialogs():
    assert time.time() < end, "pressing Settings through AT-SPI opened no dialog"
    time.sleep(0.1)
dialog = dialogs()[0]
inside = walk(dialog)
print("accessible nodes in the settings dialog: %d" % len(inside))
closers = [n for d, n in inside if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == "Close"]
assert closers, sorted(set(n.name for d, n in inside if n.name))
press(closers[0])
end = time.time() + 10
while dialogs():
    assert time.time() < end, "the dialog's close button pressed through AT-SPI did not close it"
    time.sleep(0.1)
print("AT-SPI: tree, names, roles, states, extents and the press action seen")
