#!/bin/sh
# Sound to keys: on a private sound server, tones played into the default output reach the
# simulated keyboard as host frames of the music effect, and 100 Hz, 1 kHz and 8 kHz light
# different rows (see audio_lighting_chain.py). Ends with 77 (skipped) and the reason when the
# sound server's programs are not installed.
#   audio-lighting-whole-program.sh <program> <devsim> <companion> <data folder>
set -eu
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/audio_lighting_chain.py" check "$@"
