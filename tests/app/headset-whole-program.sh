#!/bin/sh
# The real program in the demo (the simulated headset and the simulated audio library): every
# control of the voice and effects tabs is used through the automation socket and the library's
# values are read back after each ("audio" command); the program is then started again and gives
# the stored equaliser and voice effect back to the headset.
#   headset-whole-program.sh <program> <devsim> <data folder>
set -eu
program=$1
devsim=$2
data=$3
work=$(mktemp -d)
pid=""
simpid=""
trap 'kill $pid $simpid 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/run" "$work/config" "$work/data"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export QT_QPA_PLATFORM=offscreen KORVALIS_DATA_DIR="$data" LANG=en_US.UTF-8
export KORVALIS_SIM_SOCKET="$work/devsim.sock"
unset KORVALIS_AUDIO_LIBRARY KORVALIS_AUDIO_SIM_DEVICES
"$devsim" serve --headset 2>"$work/devsim.log" &
simpid=$!
for _ in $(seq 50); do [ -S "$KORVALIS_SIM_SOCKET" ] && break; sleep 0.1; done
sock="$work/run/automation.sock"

run() { # one start of the program and one part of the script
    rm -f "$sock"
    KORVALIS_AUTOMATION="$sock" "$program" 2>>"$work/app.log" &
    pid=$!
    python3 - "$sock" "$work/data" "$1" <<'PY'
import glob, json, os, socket, sys, time
sock_path, data, part = sys.argv[1:4]
end = time.time() + 15
while not os.path.exists(sock_path):
    assert time.time() < end, "the program did not start"
    time.sleep(0.05)
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM); s.connect(sock_path); f = s.makefile("rw")
def ask(**cmd):
    f.write(json.dumps(cmd) + "\n"); f.flush()
    return json.loads(f.readline())
def controls(node):
    yield node
    for child in node.get("children", []):
        yield from controls(child)
def shown(name):
    for c in controls(ask(cmd="tree", window="MainWnd")["tree"]):
        if c["name"] == name and c["visible"]:
            return c
    return None
def wait(what, done, seconds=10):
    end = time.time() + seconds
    while not done():
        assert time.time() < end, what
        time.sleep(0.1)
def held(prop, device="input", **extra):
    answer = ask(cmd="audio", property=prop, device=device, **extra)
    assert answer["ok"], answer
    return answer["text"]
def expect(what, prop, value, device="input", **extra):
    wait(what + ": " + prop + " = " + value, lambda: held(prop, device, **extra) == value, 5)
def click(name):
    answer = ask(cmd="click", window="MainWnd", control=name)
    assert answer["ok"], (name, answer)
def stored():
    files = glob.glob(os.path.join(data, "*", "HD", "*.Json"))
    assert len(files) == 1, files
    with open(files[0], encoding="utf-8") as fh:
        return json.load(fh)["Device"][0]

wait("the headset page", lambda: shown("hs6533_device_key_light") is not None)
click("6533_voice_Op_tab")
# The picture gives its room to the voice panel.
wait("the voice panel", lambda: shown("6533_eq_option_5") is not None and shown("hs6533_device_key_light") is None)
if part == "first":
    # The headset is read: the default profile's preset 5 is shown.
    wait("the headset read", lambda: shown("6533_eq_option_5")["selected"])
    click("6533_eq_option_5")
    expect("preset 5", "Enable_EQ_GFX", "1", "output")
    for band in range(1, 11):
        expect("preset 5", "EQ_Slider%d" % band, "0", "output")
    wait("preset 5 stored", lambda: stored()["SystemSetStages"]["EqType"] == 5)
    click("6533_eq_option_11")
    expect("preset 11", "EQ_Slider1", "18", "output")
    expect("preset 11", "EQ_Slider6", "-6", "output")
    # A band moved: the panel goes to custom, only that band is written, nothing is stored.
    click("6533_eq_hz_slider_3")
    expect("band 4 moved", "EQ_Slider4", "0", "output")
    ask(cmd="key", window="MainWnd", key="up")
    expect("band 4 one step up", "EQ_Slider4", "1", "output")
    assert shown("6533_eq_option_13")["selected"]
    assert stored()["SystemSetStages"]["EqType"] == 11, stored()["SystemSetStages"]
    # Saved under a name.
    assert ask(cmd="type", window="MainWnd", control="custom_eq_name_edit", text="Studio")["ok"]
    click("hs_EQ_btn_save")
    wait("the custom equaliser stored", lambda: [n["Name"] for n in stored()["CustomEQNameInfo"]] == ["Studio"])
    section = stored()
    assert [b["value"] for b in section["CustomEQHzValueInfo"][0]] == [18, 14, 8, 1, -3, -6, -1, 2, 5, 6], section
    assert section["SystemSetStages"]["EqType"] == 13 and section["SystemSetStages"]["CustomEqSeletIndex"] == 0
    # The same name in other letters is refused with a message.
    assert ask(cmd="type", window="MainWnd", control="custom_eq_name_edit", text="STUDIO")["ok"]
    click("hs_EQ_btn_save")
    wait("the message", lambda: any(w["class"] == "MsgWnd" and w["visible"] for w in ask(cmd="windows")["windows"]))
    texts = [c["text"] for c in controls(ask(cmd="tree", window="MsgWnd")["tree"])]
    assert any("already in use" in t for t in texts), texts
    assert ask(cmd="click", window="MsgWnd", control="confirm_btn")["ok"]
    wait("the message closed", lambda: not any(w["class"] == "MsgWnd" and w["visible"] for w in ask(cmd="windows")["windows"]))
    assert len(stored()["CustomEQNameInfo"]) == 1
    # Microphone level and switch, monitoring switch.
    click("6533_MicIn_slider")
    level = shown("6533_MicIn_slider")["value"]
    expect("microphone level", "VolumeScalarControl", str(level / 100).rstrip("0").rstrip("."), value2=-1)
    wait("the level stored", lambda: stored()["SystemSetStages"]["MicInValue"] == level)
    click("6533_MicIn_option")
    expect("microphone muted", "MuteControl", "1")
    wait("muted stored", lambda: stored()["SystemSetStages"]["MicInSelect"] == 0)
    click("6533_MicMoniter_option")
    expect("monitoring on", "AAMuteControl", "0")
    # Voice effects.
    click("magic_Op_tab")
    wait("the effects panel", lambda: shown("magic_enable_option") is not None)
    click("magic_enable_option")
    expect("effect on", "Enable_MAGICVOICE", "1")
    expect("echo off with it", "Enable_MICECHO", "0")
    click("magic_option_3")
    expect("effect 3", "MagicVoice_Selection", "2")
    wait("effect stored", lambda: stored()["SystemSetStages"]["MagicType"] == 3)
    # The virtual 7.1 tab: the room effect, its room and size, noise reduction.
    click("Virtual7.1_Op_tab")
    wait("the 7.1 tab", lambda: shown("room_enable_option") is not None)
    assert not shown("room_option_layout")["enabled"], "the rooms wait for the room effect"
    click("room_enable_option")
    expect("room effect on", "Enable_RFX_GFX", "1", "output")
    wait("the rooms enabled", lambda: shown("room_option_layout")["enabled"])
    click("room_env_option_3")
    expect("room 3", "RFX_ENVIRONMENT", "2", "output")
    click("room_size_slider")
    size = shown("room_size_slider")["value"]
    expect("room size", "RFX_ROOMSIZE", str(size), "output")
    click("noise_reduction_option")
    expect("noise reduction on", "Enable_ENC_LFX", "1")
else:
    # A new start: the stored equaliser and voice effect reach the headset again.
    wait("the headset read", lambda: shown("6533_eq_option_13")["selected"])
    expect("restored", "EQ_Slider1", "18", "output")
    expect("restored", "EQ_Slider4", "1", "output")
    expect("restored", "Enable_EQ_GFX", "1", "output")
    expect("restored", "Enable_MAGICVOICE", "1")
    expect("restored", "MagicVoice_Selection", "2")
    assert shown("6533_eq_option_13")["selected"]
    assert shown("6533_eq_hz_slider_3")["value"] == 1
    click("magic_Op_tab")
    wait("the effects panel", lambda: shown("magic_option_3") is not None)
    assert shown("magic_option_3")["selected"] and shown("magic_enable_option")["selected"]
assert ask(cmd="menu", window="MainWnd", item="exit")["ok"]
print("headset whole program (%s): ok" % part)
PY
    wait $pid
    pid=""
}
run first
run again
