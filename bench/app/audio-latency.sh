#!/bin/sh
# End-to-end latency of the keyboard's music lighting, sound to keys (run by hand):
#   bench/app/audio-latency.sh [rounds=5] [build folder=build]
# On a private sound server (session bus, PipeWire, WirePlumber, pipewire-pulse, a null sink as
# the default output) the program runs against korvalis-devsim with the keyboard, starts its audio
# companion and draws the music effect's row bars. Each round plays 100 Hz, 1 kHz and 8 kHz out of
# silence. A tone's latency ends at the first complete host frame on the keyboard's wire whose
# widest bar is in the rows that tone lights when it plays steadily; it is counted from the tone
# heard on the default output's monitor (parec, 5 ms of latency asked for: the sound as played) and,
# the whole way, from the player's first samples of the tone (the player asks for 20 ms of stream
# latency and keeps at most a pipe page, about 40 ms, ahead). Both ends are stamped as the harness
# reads them. Prints the rows, then median, min and max per tone, over all tones, and the whole way.
# The whole chain lives in tests/app/audio_lighting_chain.py.
set -eu
rounds=${1:-5}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${2:-$root/build}" && pwd)
exec python3 "$root/tests/app/audio_lighting_chain.py" bench \
  "$build/apps/korvalis-control-center/korvalis-control-center" "$build/apps/korvalis-devsim/korvalis-devsim" \
  "$build/apps/korvalis-audio-capture/korvalis-audio-capture" "$root/data" "$rounds"
