#!/usr/bin/env python3
"""Draws a tmux pane capture (capture-pane -e -p -N) as a PNG of a PC text screen: each cell with
its background, foreground and character in the PC's 16 colours, frames drawn as lines so that
they join from cell to cell.

Usage: render_capture.py CAPTURE PNG [COLUMNS ROWS]
"""
import re
import sys
import unicodedata

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
FONT_SIZE = 18

# The PC's colours in ANSI order (ANSI 3 is the PC's brown, not a dark yellow), then the bright
# ones.
PALETTE = [
    (0x00, 0x00, 0x00), (0xAA, 0x00, 0x00), (0x00, 0xAA, 0x00), (0xAA, 0x55, 0x00),
    (0x00, 0x00, 0xAA), (0xAA, 0x00, 0xAA), (0x00, 0xAA, 0xAA), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0xFF, 0x55, 0x55), (0x55, 0xFF, 0x55), (0xFF, 0xFF, 0x55),
    (0x55, 0x55, 0xFF), (0xFF, 0x55, 0xFF), (0x55, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
DEFAULT_FG = 7
DEFAULT_BG = 0


def colour_256(n):
    """An entry of the 256-colour table: the 16 PC colours, the 6 x 6 x 6 cube, the greys."""
    if n < 16:
        return PALETTE[n]
    if n < 232:
        n -= 16
        steps = [0, 95, 135, 175, 215, 255]
        return (steps[n // 36], steps[n // 6 % 6], steps[n % 6])
    grey = 8 + 10 * (n - 232)
    return (grey, grey, grey)


class Pen:
    """The SGR state: colours as palette indexes or RGB triples, None for the default."""

    def __init__(self):
        self.reset()

    def reset(self):
        self.fg = None
        self.bg = None
        self.bold = False
        self.reverse = False

    def colours(self):
        fg = DEFAULT_FG if self.fg is None else self.fg
        bg = DEFAULT_BG if self.bg is None else self.bg
        # As on terminals that show bold as bright: a bold dark colour is its bright twin.
        if self.bold and isinstance(fg, int) and fg < 8:
            fg += 8
        fg = PALETTE[fg] if isinstance(fg, int) else fg
        bg = PALETTE[bg] if isinstance(bg, int) else bg
        return (bg, fg) if self.reverse else (fg, bg)

    def apply(self, params):
        """Applies one SGR sequence's parameters (';' separated; ':' sub-parameters allowed)."""
        fields = [p.split(":") for p in params.split(";")] if params else [["0"]]
        i = 0
        while i < len(fields):
            head = fields[i][0]
            code = int(head) if head.isdigit() else 0
            if code in (38, 48):
                colour, used = self.extended(fields, i)
                if code == 38:
                    self.fg = colour
                else:
                    self.bg = colour
                i += used
                continue
            self.simple(code)
            i += 1

    def simple(self, code):
        table = {0: self.reset, 1: lambda: setattr(self, "bold", True),
                 22: lambda: setattr(self, "bold", False),
                 7: lambda: setattr(self, "reverse", True),
                 27: lambda: setattr(self, "reverse", False),
                 39: lambda: setattr(self, "fg", None), 49: lambda: setattr(self, "bg", None)}
        if code in table:
            table[code]()
        elif 30 <= code <= 37:
            self.fg = code - 30
        elif 40 <= code <= 47:
            self.bg = code - 40
        elif 90 <= code <= 97:
            self.fg = code - 90 + 8
        elif 100 <= code <= 107:
            self.bg = code - 100 + 8
        # Anything else (italic, underline, blink...) changes no colour and is left out.

    @staticmethod
    def extended(fields, i):
        """38/48 colours: returns (colour, fields used), in the ';' and the ':' forms."""
        sub = fields[i][1:]
        if sub:  # 38:5:N or 38:2:[space]:R:G:B
            kind = sub[0]
            rest = [s for s in sub[1:] if s != ""]
            if kind == "5" and rest:
                return colour_256(int(rest[0]) & 255), 1
            if kind == "2" and len(rest) >= 3:
                return tuple(int(v) & 255 for v in rest[-3:]), 1
            return None, 1
        flat = [f[0] for f in fields[i + 1:i + 5]]
        if flat[:1] == ["5"] and len(flat) >= 2:
            return colour_256(int(flat[1]) & 255), 3
        if flat[:1] == ["2"] and len(flat) >= 4:
            return tuple(int(v) & 255 for v in flat[1:4]), 5
        return None, 1 + len(flat[:1])


ESCAPE = re.compile(r"\x1b\[([0-9;:]*)([A-Za-z])|\x1b[^\[]")


def parse(text, columns, rows):
    """The capture as rows of cells (character, foreground, background). The pen carries over
    from line to line, as tmux writes only the changes; short lines are padded with blanks in
    the pen's colours."""
    pen = Pen()
    screen = []
    for line in text.split("\n")[:rows]:
        cells = []
        at = 0
        for match in ESCAPE.finditer(line):
            cells += [(ch,) + pen.colours() for ch in line[at:match.start()]]
            if match.group(2) == "m":
                pen.apply(match.group(1))
            at = match.end()
        cells += [(ch,) + pen.colours() for ch in line[at:]]
        cells = [c for c in cells if unicodedata.combining(c[0]) == 0][:columns]
        cells += [(" ",) + pen.colours()] * (columns - len(cells))
        screen.append(cells)
    while len(screen) < rows:
        screen.append([(" ",) + pen.colours()] * columns)
    return screen


def box_arms(ch):
    """The four arms (up, down, left, right) of a box-drawing character, each 0 (none), 1 (single)
    or 2 (double), read from its Unicode name; None for one that is not made of straight arms."""
    name = unicodedata.name(ch, "")
    if not name.startswith("BOX DRAWINGS "):
        return None
    weights = {"LIGHT": 1, "SINGLE": 1, "DOUBLE": 2}
    directions = {"UP": "u", "DOWN": "d", "LEFT": "l", "RIGHT": "r", "HORIZONTAL": "lr",
                  "VERTICAL": "ud"}
    words = name[len("BOX DRAWINGS "):].split()
    arms = {"u": 0, "d": 0, "l": 0, "r": 0}
    shared = weights.get(words[0]) if words else None
    if shared:  # "DOUBLE DOWN AND RIGHT": one weight for every arm
        words = words[1:]
    for part in " ".join(words).split(" AND "):
        part = part.split()
        weight = shared
        if not shared:  # "DOWN SINGLE AND RIGHT DOUBLE": each part names its weight last
            if not part or part[-1] not in weights:
                return None
            weight = weights[part[-1]]
            part = part[:-1]
        for word in part:
            if word not in directions:
                return None
            for arm in directions[word]:
                arms[arm] = weight
    return arms


def draw_box(draw, x, y, w, h, arms, colour):
    """Straight single and double lines from the cell's centre to its edges. The two strokes of a
    double line turn into each other at a corner and stop at the strokes of a line they meet."""
    t = max(1, round(w / 6))  # stroke width
    g = max(t + 1, round(w / 4))  # distance of a double line's strokes from the centre line
    cx, cy = x + w // 2, y + h // 2
    u, d, l, r = arms["u"], arms["d"], arms["l"], arms["r"]

    def lo(p):  # where a stroke starts that covers a crossing stroke centred at p
        return p - t // 2

    def hi(p):  # where a stroke ends (exclusive) that covers a crossing stroke centred at p
        return p - t // 2 + t

    def hline(x0, x1, at):
        draw.rectangle([x0, lo(at), x1 - 1, hi(at) - 1], fill=colour)

    def vline(y0, y1, at):
        draw.rectangle([lo(at), y0, hi(at) - 1, y1 - 1], fill=colour)

    # One stroke of a double line along one axis: cut by the arm on its own side of the centre
    # (blocker), or else turning at the arm on the far side (turner). first and second are the
    # arms at the two ends of the axis.
    def double_stroke(line, at, first, second, blocker, turner, edge0, edge1, centre):
        if blocker:
            half = g if blocker == 2 else 0
            if first == 2:
                line(edge0, hi(centre - half), at)
            if second == 2:
                line(lo(centre + half), edge1, at)
            return
        start = edge0 if first == 2 else lo(centre - g if turner == 2 else centre)
        end = edge1 if second == 2 else hi(centre + g if turner == 2 else centre)
        line(start, end, at)

    if l == 2 or r == 2:
        double_stroke(hline, cy - g, l, r, u, d, x, x + w, cx)
        double_stroke(hline, cy + g, l, r, d, u, x, x + w, cx)
    if u == 2 or d == 2:
        double_stroke(vline, cx - g, u, d, l, r, y, y + h, cy)
        double_stroke(vline, cx + g, u, d, r, l, y, y + h, cy)

    # Single arms reach the centre, or the near stroke of a double line across them; two single
    # arms in a line are one stroke through the cell.
    def single_arms(line, at, first, second, across, edge0, edge1, centre):
        if first == 1 and second == 1:
            line(edge0, edge1, at)
        elif first == 1:
            line(edge0, hi(centre - across), at)
        elif second == 1:
            line(lo(centre + across), edge1, at)

    single_arms(vline, cx, u, d, g if 2 in (l, r) else 0, y, y + h, cy)
    single_arms(hline, cy, l, r, g if 2 in (u, d) else 0, x, x + w, cx)


def blend(a, b, share):
    return tuple(round(p * share + q * (1 - share)) for p, q in zip(a, b))


# Block elements as rectangles of the cell (fractions of its width and height) or shades.
BLOCKS = {
    "\u2588": (0, 0, 1, 1), "\u2580": (0, 0, 1, 0.5), "\u2584": (0, 0.5, 1, 1),
    "\u258c": (0, 0, 0.5, 1), "\u2590": (0.5, 0, 1, 1),
}
SHADES = {"\u2591": 0.25, "\u2592": 0.5, "\u2593": 0.75}


def render(screen, path):
    font = ImageFont.truetype(FONT, FONT_SIZE)
    ascent, descent = font.getmetrics()
    w = round(font.getlength("M"))
    h = ascent + descent
    rows, columns = len(screen), len(screen[0])
    image = Image.new("RGB", (columns * w, rows * h), PALETTE[DEFAULT_BG])
    draw = ImageDraw.Draw(image)
    for row, cells in enumerate(screen):
        for column, (ch, fg, bg) in enumerate(cells):
            x, y = column * w, row * h
            if ch in SHADES:
                bg = blend(fg, bg, SHADES[ch])
            draw.rectangle([x, y, x + w - 1, y + h - 1], fill=bg)
            arms = box_arms(ch)
            if ch in BLOCKS:
                x0, y0, x1, y1 = BLOCKS[ch]
                draw.rectangle([x + round(x0 * w), y + round(y0 * h),
                                x + round(x1 * w) - 1, y + round(y1 * h) - 1], fill=fg)
            elif arms:
                draw_box(draw, x, y, w, h, arms, fg)
            elif ch.strip() and ch not in SHADES:
                draw.text((x, y), ch, font=font, fill=fg)
    image.save(path, optimize=True)


def main(argv):
    if len(argv) not in (3, 5):
        sys.stderr.write(__doc__)
        return 2
    columns, rows = (int(argv[3]), int(argv[4])) if len(argv) == 5 else (80, 25)
    with open(argv[1], encoding="utf-8", errors="replace") as f:
        text = f.read()
    render(parse(text, columns, rows), argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
