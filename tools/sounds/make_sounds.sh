#!/usr/bin/env bash
# Makes the game's sound effects and its two music loops with SoX, into assets/sounds/.
# Everything is synthesised here from sine, triangle and plucked tones, so the clips carry no
# outside licence. Run again after a change and commit the .ogg files; needs the sox package.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="$root/assets/sounds"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

rate=22050

# tone FILE SECONDS WAVE FREQ [START_DELAY] [GAIN_DB]: one soft note with a quick attack and a
# long fade, padded at the front so several notes can be mixed into a chord or an arpeggio.
tone() {
  local file=$1 len=$2 wave=$3 freq=$4 delay=${5:-0} gain=${6:-0}
  sox -n -r "$rate" -c 1 "$file" synth "$len" "$wave" "$freq" \
    fade q 0.004 "$len" "$(awk "BEGIN{print $len*0.85}")" gain "$gain" pad "$delay" 0
}

# mix OUT IN...: the inputs laid over each other, peak-normalised to PEAK_DB (default -6).
mix() {
  local target=$1
  shift
  # -m scales each input down by their count, so nothing clips before the normalising gain.
  if [ "$#" -eq 1 ]; then
    sox "$1" -b 32 "$work/mixed.wav"
  else
    sox -m "$@" -b 32 "$work/mixed.wav"
  fi
  sox "$work/mixed.wav" -C 4 "$target" gain -n "${PEAK_DB:--6}"
}

# A soft click: a short plucked tone, high and quiet.
tone "$work/t1.wav" 0.06 pluck 1760
tone "$work/t2.wav" 0.05 sine 2637 0 -12
PEAK_DB=-9 mix "$out/tap.ogg" "$work/t1.wav" "$work/t2.wav"

# A word found: a rising major third and fifth, bell-like.
tone "$work/f1.wav" 0.45 sine 1046.5
tone "$work/f2.wav" 0.45 sine 1318.5 0.08
tone "$work/f3.wav" 0.55 sine 1568 0.16
tone "$work/f4.wav" 0.5 triangle 2093 0.16 -14
mix "$out/findword.ogg" "$work/f1.wav" "$work/f2.wav" "$work/f3.wav" "$work/f4.wav"

# A word found again: two low, muted notes going down.
tone "$work/r1.wav" 0.22 triangle 659.3 0 -2
tone "$work/r2.wav" 0.3 triangle 523.3 0.12 -2
PEAK_DB=-9 mix "$out/repeatedword.ogg" "$work/r1.wav" "$work/r2.wav"

# A word that is not one: a short, dull double buzz going down, unlike the softer repeat.
tone "$work/x1.wav" 0.1 square 233.1 0 -10
tone "$work/x2.wav" 0.16 square 196 0.11 -10
tone "$work/x3.wav" 0.26 triangle 98 0 -2
PEAK_DB=-10 mix "$out/wrongword.ogg" "$work/x1.wav" "$work/x2.wav" "$work/x3.wav"

# A coin: the classic two-step ding, bright and short.
tone "$work/c1.wav" 0.09 sine 1975.5
tone "$work/c2.wav" 0.4 sine 2637 0.07
tone "$work/c3.wav" 0.35 sine 5274 0.07 -20
PEAK_DB=-8 mix "$out/coin.ogg" "$work/c1.wav" "$work/c2.wav" "$work/c3.wav"

# A bonus: a quick sparkle of four plucked notes upwards.
tone "$work/b1.wav" 0.3 pluck 1318.5
tone "$work/b2.wav" 0.3 pluck 1568 0.05
tone "$work/b3.wav" 0.3 pluck 2093 0.10
tone "$work/b4.wav" 0.45 pluck 2637 0.15
tone "$work/b5.wav" 0.45 sine 2637 0.15 -12
mix "$out/bonus.ogg" "$work/b1.wav" "$work/b2.wav" "$work/b3.wav" "$work/b4.wav" "$work/b5.wav"

# A win: an arpeggio of the major chord ending on a held octave.
tone "$work/w1.wav" 0.5 sine 523.3
tone "$work/w2.wav" 0.5 sine 659.3 0.12
tone "$work/w3.wav" 0.5 sine 784 0.24
tone "$work/w4.wav" 1.1 sine 1046.5 0.36
tone "$work/w5.wav" 1.1 triangle 523.3 0.36 -8
tone "$work/w6.wav" 1.1 pluck 1568 0.36 -6
mix "$out/win.ogg" "$work/w1.wav" "$work/w2.wav" "$work/w3.wav" "$work/w4.wav" "$work/w5.wav" "$work/w6.wav"

# A handshake: two soft wooden knocks.
tone "$work/h1.wav" 0.08 pluck 392
tone "$work/h2.wav" 0.08 pluck 587.3 0.14
tone "$work/h3.wav" 0.12 sine 196 0 -6
tone "$work/h4.wav" 0.12 sine 293.7 0.14 -6
mix "$out/handshake.ogg" "$work/h1.wav" "$work/h2.wav" "$work/h3.wav" "$work/h4.wav"

# A loss: three notes sinking in a minor key, gently.
tone "$work/l1.wav" 0.35 triangle 659.3
tone "$work/l2.wav" 0.35 triangle 587.3 0.22
tone "$work/l3.wav" 0.8 triangle 493.9 0.44
tone "$work/l4.wav" 0.8 sine 246.9 0.44 -8
PEAK_DB=-8 mix "$out/lose.ogg" "$work/l1.wav" "$work/l2.wav" "$work/l3.wav" "$work/l4.wav"

# An alert: two clear pings.
tone "$work/a1.wav" 0.18 sine 1760
tone "$work/a2.wav" 0.3 sine 1760 0.2
tone "$work/a3.wav" 0.3 sine 3520 0.2 -16
PEAK_DB=-8 mix "$out/alert.ogg" "$work/a1.wav" "$work/a2.wav" "$work/a3.wav"

# A message sent: a short upward swoosh.
sox -n -r "$rate" -c 1 "$work/s1.wav" synth 0.16 sine 600-1800 fade q 0.01 0.16 0.1
tone "$work/s2.wav" 0.12 pluck 2349 0.12 -4
PEAK_DB=-9 mix "$out/sendmessage.ogg" "$work/s1.wav" "$work/s2.wav"

# A message received: a bubbly downward blip followed by a soft note.
sox -n -r "$rate" -c 1 "$work/m1.wav" synth 0.12 sine 1800-900 fade q 0.005 0.12 0.08
tone "$work/m2.wav" 0.35 sine 1174.7 0.1
tone "$work/m3.wav" 0.35 sine 1568 0.1 -8
PEAK_DB=-8 mix "$out/recivemessage.ogg" "$work/m1.wav" "$work/m2.wav" "$work/m3.wav"

# Music: calm pads of four chords, four seconds each, with a few plucked notes above. The
# sequence is laid three times end to end through a reverb and the middle pass kept, so the
# loop's end flows into its start with the tails of the pass before.
music() {
  local target=$1 melody=$2
  shift 2
  local chord=0 parts=()
  for notes in "$@"; do
    local start
    start=$(awk "BEGIN{print $chord*4}")
    for f in $notes; do
      local p="$work/pad_${chord}_${f}.wav"
      sox -n -r "$rate" -c 1 "$p" synth 4.4 sine "$f" synth 4.4 sine fmod "$(awk "BEGIN{print $f*1.003}")" \
        tremolo 0.25 25 fade t 1.2 4.4 1.6 gain -14 pad "$start" 0
      parts+=("$p")
    done
    chord=$((chord + 1))
  done
  local i=0
  for item in $melody; do
    local at=${item%@*} f=${item#*@}
    sox -n -r "$rate" -c 1 "$work/mel_$i.wav" synth 1.6 pluck "$f" fade q 0.005 1.6 1.3 gain -12 pad "$at" 0
    parts+=("$work/mel_$i.wav")
    i=$((i + 1))
  done
  sox -m "${parts[@]}" -b 32 "$work/pass.wav" gain -n -6
  # Passes overlap by their tails (the last chord rings past 16 s into the next pass's start).
  sox "$work/pass.wav" "$work/pass16.wav" pad 16 0
  sox "$work/pass.wav" "$work/pass32.wav" pad 32 0
  sox -m "$work/pass.wav" "$work/pass16.wav" "$work/pass32.wav" -b 32 "$work/three.wav"
  sox "$work/three.wav" -b 32 "$work/wet.wav" gain -6 reverb 60 50 90 gain -n -3
  sox "$work/wet.wav" -C 3 "$target" trim 16 16
}

# A calm, bright loop in C major: C, A minor, F, G.
music "$out/music1.ogg" \
  "0.5@784 1.5@659.3 2.5@523.3 4.5@880 5.5@784 6.5@659.3 8.5@698.5 9.5@880 10.5@1046.5 12.5@987.8 13.5@784 14.5@587.3" \
  "261.6 329.6 392" "220 261.6 329.6" "174.6 220 261.6" "196 246.9 293.7"

# A softer, dreamier loop in A minor: A minor, F, C, G.
music "$out/music2.ogg" \
  "1@659.3 3@523.3 5@698.5 7@659.3 9@784 11@659.3 13@587.3 15@493.9" \
  "220 261.6 329.6" "174.6 220 261.6" "261.6 329.6 392" "196 246.9 293.7"

ls -l "$out"
