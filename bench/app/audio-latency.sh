#!/bin/sh
# End-to-end latency of the keyboard's music lighting, sound to keys (run by hand):
#   bench/app/audio-latency.sh [rounds=5] [build folder=build]
# On a private sound server (session bus, PipeWire, WirePlumber, pipewire-pulse, a null sink as
# the default output) the program runs against korvalis-devsim with the keyboard, starts its audio
# companion and draws the music effect's row bars. Each round plays 100 Hz, 1 kHz and 8 kHz out of
# silence; a tone's latency is the time from its first samples reaching the sound server (the
# player keeps 30 ms written ahead and asks for 20 ms of stream latency) to the first complete
# host frame on the keyboard's wire whose widest bar is in the row that tone lights when it plays
# steadily. Prints the rows, then median, min and max per tone and the median of all tones.
# The whole chain lives in tests/app/audio_lighting_chain.py.
set -eu
rounds=${1:-5}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${2:-$root/build}" && pwd)
exec python3 "$root/tests/app/audio_lighting_chain.py" bench \
  "$build/apps/korvalis-control-center/korvalis-control-center" "$build/apps/korvalis-devsim/korvalis-devsim" \
  "$build/apps/korvalis-audio-capture/korvalis-audio-capture" "$root/data" "$rounds"
