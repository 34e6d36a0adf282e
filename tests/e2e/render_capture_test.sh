#!/usr/bin/env bash
# The renderer of the README's menu picture: the colour forms that tmux writes in a capture
# (16 colours, bright, 256 colours, truecolour, in ';' and ':' form), the pen carried from line
# to line, short lines padded in the pen's colours, and frames drawn as joined strokes.
source "$E2E_LIB"
root=$(cd "$(dirname "$E2E_LIB")/../.." && pwd)

capture="$E2E_TMP/capture"
# Row 1: white on blue A, 256-colour red on blue double line, truecolour blank, reset blank.
# Row 2: no escape at first (the pen of row 1's end), then bright yellow on brown, then the
# ':' forms, then the line ends early. Row 3 is missing altogether.
printf '\e[97m\e[44mA\e[38;5;196m\e[48;5;21m\xe2\x95\x90' >"$capture"
printf '\e[38;2;1;2;3m\e[48;2;200;100;50m \e[0m \n' >>"$capture"
printf 'B\e[1;33;43mC\e[38:2::9:8:7m\e[48:5:232mD\e[7mE\n' >>"$capture"

out=$(/usr/bin/python3 - "$root/tools" "$capture" "$E2E_TMP/out.png" <<'EOF'
import sys
sys.path.insert(0, sys.argv[1])
import render_capture as rc
from PIL import Image

screen = rc.parse(open(sys.argv[2], encoding="utf-8").read(), 6, 3)
blue, brown, black, grey = (0, 0, 170), (170, 85, 0), (0, 0, 0), (170, 170, 170)
expected = [
    [("A", (255, 255, 255), blue), ("\u2550", (255, 0, 0), (0, 0, 255)),
     (" ", (1, 2, 3), (200, 100, 50)), (" ", grey, black), (" ", grey, black), (" ", grey, black)],
    [("B", grey, black), ("C", (255, 255, 85), brown), ("D", (9, 8, 7), (8, 8, 8)),
     ("E", (8, 8, 8), (9, 8, 7)), (" ", (8, 8, 8), (9, 8, 7)), (" ", (8, 8, 8), (9, 8, 7))],
    [(" ", (8, 8, 8), (9, 8, 7))] * 6,
]
for row in range(3):
    for column in range(6):
        if screen[row][column] != expected[row][column]:
            print(f"cell {row},{column}: {screen[row][column]} != {expected[row][column]}")

# Box characters: the arms come from the Unicode names, mixed weights included; others are text.
arms = {"\u2554": "d2 r2", "\u2550": "l2 r2", "\u2552": "d1 r2", "\u256b": "u2 d2 l1 r1",
        "\u2502": "u1 d1", "\u253c": "u1 d1 l1 r1", "A": None, "\u2571": None}
for ch, want in arms.items():
    got = rc.box_arms(ch)
    got = got and " ".join(f"{k}{v}" for k, v in got.items() if v)
    if got != want:
        print(f"arms of U+{ord(ch):04X}: {got} != {want}")

# A corner and a line across a cell join: the strokes of the line in the cell right of a
# top-left corner continue the corner's strokes on the same rows, two for the double frame, one
# for the single frame.
rc.render(rc.parse("\u2554\u2550\u250c\u2500\n\u2551 \u2502 \n", 4, 2), sys.argv[3])
image = Image.open(sys.argv[3]).convert("RGB")
w, h = image.width // 4, image.height // 2
def rows_of(x):  # the rows where column x is drawn in the foreground
    return [y for y in range(h) if image.getpixel((x, y)) == grey]
def strokes(rows):
    return sum(1 for i, y in enumerate(rows) if i == 0 or rows[i - 1] != y - 1)
for corner, want in ((0, 2), (2, 1)):
    right_edge, line_left = rows_of(corner * w + w - 1), rows_of((corner + 1) * w)
    if not line_left or right_edge != line_left:
        print(f"corner {corner}: its strokes {right_edge} do not meet the line's {line_left}")
    if strokes(line_left) != want or rows_of((corner + 1) * w + w // 2) != line_left:
        print(f"corner {corner}: the line is not {want} stroke(s) across its cell: {line_left}")
    if image.getpixel((corner * w + w // 4, h // 4)) != (0, 0, 0):
        print(f"corner {corner} draws outside its arms")
    # Each stroke turns the corner unbroken: as many pieces in the corner's cell as strokes.
    seen, pieces = set(), 0
    for start in ((x, y) for x in range(corner * w, corner * w + w) for y in range(h)):
        if start in seen or image.getpixel(start) != grey:
            continue
        pieces += 1
        todo = [start]
        while todo:
            px, py = todo.pop()
            if (px, py) in seen or not (corner * w <= px < corner * w + w and 0 <= py < h):
                continue
            if image.getpixel((px, py)) != grey:
                continue
            seen.add((px, py))
            todo += [(px + 1, py), (px - 1, py), (px, py + 1), (px, py - 1)]
    if pieces != want:
        print(f"corner {corner} is drawn in {pieces} pieces, not {want}")
EOF
)
expect_eq "the capture is read and drawn as expected" "" "$out"
e2e_finish
