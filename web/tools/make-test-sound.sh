#!/usr/bin/env bash
# Makes public/audio/test_speaker.mp3: a spoken phrase padded to about four
# seconds, 44100 Hz, joint stereo, 128 kbit/s constant (MPEG-1 Layer III).
# The result is committed; run this again only to change the phrase.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
espeak-ng -v en-us -s 170 -w "$work/phrase.wav" "Speaker test. If the volume bar moves, your sound works."
# Resample to 44100 Hz stereo and pad or trim to 4.2 s.
ffmpeg -v error -y -i "$work/phrase.wav" -af "aresample=44100,apad=whole_dur=4.2,atrim=0:4.2" \
  -ac 2 -ar 44100 -sample_fmt s16 "$work/stereo.wav"
lame --quiet -b 128 --cbr -m j -q 2 --tt "Speaker test" "$work/stereo.wav" public/audio/test_speaker.mp3
