#!/bin/sh
# Renders the chat emoji (emoji_0 … emoji_24) and the guide's hand from Twemoji's SVGs.
# Needs npm and rsvg-convert (librsvg2-bin). The list order is the emoji
# number that travels to the opponent ("Sticker:N"), so only append to it.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-"$here/../../assets/pictures"}
version=15.0.0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && npm pack --silent "@twemoji/svg@$version" >/dev/null && tar xzf twemoji-svg-$version.tgz)

# number  code point  what it shows
list='
0 1f602 laughing
1 1f60a smile
2 1f609 wink
3 1f60d heart-eyes
4 1f914 thinking
5 1f60e cool
6 1f62d crying
7 1f620 angry
8 1f62e surprised
9 1f44d thumbs-up
10 1f44e thumbs-down
11 1f44f clap
12 1f64f pray
13 1f525 fire
14 1f389 party
15 2764 heart
16 1f494 broken-heart
17 2b50 star
18 1f3c6 trophy
19 1f680 rocket
20 1f4af hundred
21 1f44c ok-hand
22 1f44b wave
23 1f634 sleeping
24 1f4aa muscle
'

echo "$list" | while read -r n code name; do
    [ -n "$n" ] || continue
    rsvg-convert -w 128 -h 128 -o "$out/emoji_$n.png" "$work/package/$code.svg"
    echo "emoji_$n.png  U+$code  $name"
done

# Not a chat emoji: the hand of the first-time guide, pointing up with its fingertip at the top.
rsvg-convert -w 160 -h 160 -o "$out/guide_hand.png" "$work/package/1f446.svg"
echo "guide_hand.png  U+1f446  backhand index pointing up"

# In the encoding of the other pictures, which the game decodes fastest.
/usr/bin/python3 "$here/make_pictures.py" --recode "$out"/emoji_*.png "$out/guide_hand.png"
