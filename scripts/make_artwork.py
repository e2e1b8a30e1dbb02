#!/usr/bin/env python3
"""Draws the program's artwork into src/window/assets/.

  background.png  400 x 320  even light-grey texture behind the main window
  logo.jpg        200 x  82  the logo in the main window's top-left panel (JPEG)
  icon.png         32 x  32  the application icon
  about.png       160 x  30  the picture of the About box

and the desktop icons (the same motor, smoothed, on a rounded tile with a
transparent corner) into data/icons/hicolor/NxN/apps/, one PNG for each size
of ICON_SIZES.

The pixels are computed here (standard library only, a fixed seed, so a run
gives the same pictures again); ImageMagick's convert writes the text onto the
logo and the About picture and encodes the files. Run from anywhere:
    python3 scripts/make_artwork.py
"""
import math
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ASSETS = os.path.join(ROOT, "src", "window", "assets")
ICONS = os.path.join(ROOT, "data", "icons", "hicolor")
ICON_NAME = "org.example.tz.tavrozedi.png"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
BOLD = "Liberation-Sans-Bold"


class Picture:
    def __init__(self, width, height, colour=(0, 0, 0)):
        self.width = width
        self.height = height
        self.pixels = [list(colour) for _ in range(width * height)]

    def set(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y * self.width + x] = list(colour)

    def get(self, x, y):
        return self.pixels[y * self.width + x]

    def ppm(self):
        body = bytearray()
        for p in self.pixels:
            body += bytes(max(0, min(255, int(round(c)))) for c in p)
        return b"P6\n%d %d\n255\n" % (self.width, self.height) + bytes(body)


class Random:
    """A small linear congruential generator: the same numbers on every run."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return self.state / 0x7FFFFFFF


def mix(a, b, t):
    return [a[i] + (b[i] - a[i]) * t for i in range(3)]


def background():
    # Even light grey with a fine grain and a faint woven pattern, so that
    # stretching it to the window shows no seams or bands.
    rnd = Random(20260115)
    pic = Picture(400, 320)
    for y in range(320):
        for x in range(400):
            weave = 2.0 * math.sin(x * 0.7) * math.sin(y * 0.7)
            grain = (rnd.next() - 0.5) * 10.0
            v = 214.0 + weave + grain
            pic.set(x, y, (v, v, v + 1.0))
    return pic


def logo():
    # Dark teal to navy, a silver step trace and a green encoder trace under
    # the name; the text is added by convert.
    pic = Picture(200, 82)
    top, bottom = (0, 96, 110), (10, 30, 80)
    for y in range(82):
        row = mix(top, bottom, y / 81.0)
        for x in range(200):
            pic.set(x, y, mix(row, (0, 0, 0), 0.12 * abs(x - 100) / 100.0))
    for x in range(8, 192):
        level = 74 - 2 * ((x - 8) // 23)
        pic.set(x, level, (200, 200, 200))
        pic.set(x, level + 1, (200, 200, 200))
        if (x - 8) % 23 == 0 and x > 8:
            for y in range(level, level + 5):
                pic.set(x, y, (200, 200, 200))
        enc = level + 1 + 2.0 * math.sin(x * 0.45)
        pic.set(x, int(round(enc)) - 3, (90, 220, 120))
    return pic


def icon():
    # A motor seen from the front: a round body with a shaft and four
    # winding poles, on a teal square.
    pic = Picture(32, 32, (0, 128, 128))
    for y in range(32):
        for x in range(32):
            d = math.hypot(x - 15.5, y - 15.5)
            if d <= 13.5:
                shade = 230 - 40 * (d / 13.5)
                pic.set(x, y, (shade, shade, shade))
            if 13.5 < d <= 14.5:
                pic.set(x, y, (40, 40, 40))
            if d <= 3.5:
                pic.set(x, y, (20, 20, 90))
    for angle in range(0, 360, 90):
        a = math.radians(angle + 45)
        for r in range(6, 12):
            x = int(round(15.5 + r * math.cos(a)))
            y = int(round(15.5 + r * math.sin(a)))
            for dx in (0, 1):
                for dy in (0, 1):
                    pic.set(x + dx - 1, y + dy - 1, (200, 0, 0))
    return pic


def desktop_icon(size):
    """The icon's motor drawn in unit coordinates and sampled 4 x 4 times per
    pixel, so that every size has smooth edges. Returns PAM (RGBA) bytes."""
    teal, rim, shaft, pole = (0, 128, 128), (40, 40, 40), (20, 20, 90), (200, 0, 0)
    poles = [math.radians(a + 45) for a in range(0, 360, 90)]

    def colour(u, v):
        # The tile: a square with rounded corners; outside it nothing.
        corner = 0.18
        qx = max(abs(u - 0.5) - (0.5 - corner), 0.0)
        qy = max(abs(v - 0.5) - (0.5 - corner), 0.0)
        if math.hypot(qx, qy) > corner:
            return None
        x, y = u - 0.5, v - 0.5
        d = math.hypot(x, y)
        for a in poles:
            along = x * math.cos(a) + y * math.sin(a)
            across = -x * math.sin(a) + y * math.cos(a)
            if 6 / 32 <= along <= 12.5 / 32 and abs(across) <= 1.1 / 32:
                return pole
        if d <= 3.5 / 32:
            return shaft
        if d <= 13.5 / 32:
            shade = 235 - 45 * (d / (13.5 / 32))
            return (shade, shade, shade)
        if d <= 14.8 / 32:
            return rim
        return teal

    n = 4
    body = bytearray()
    for py in range(size):
        for px in range(size):
            total = [0.0, 0.0, 0.0]
            hits = 0
            for sy in range(n):
                for sx in range(n):
                    c = colour((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    if c is not None:
                        hits += 1
                        for i in range(3):
                            total[i] += c[i]
            if hits:
                rgb = [int(round(t / hits)) for t in total]
            else:
                rgb = [0, 0, 0]
            body += bytes(rgb + [int(round(255 * hits / (n * n)))])
    header = b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
    return header % (size, size) + bytes(body)


def about_picture():
    pic = Picture(160, 30)
    for y in range(30):
        for x in range(160):
            pic.set(x, y, mix((255, 255, 255), (200, 225, 225), x / 159.0))
    return pic


def convert(picture, out, *draw):
    args = ["convert", "ppm:-", *draw, "-strip"]
    if out.endswith(".png"):
        args += ["-define", "png:exclude-chunks=date,time"]
    else:
        args += ["-quality", "92", "-sampling-factor", "1x1"]
    subprocess.run(args + [os.path.join(ASSETS, out)], input=picture.ppm(), check=True)


def main():
    os.makedirs(ASSETS, exist_ok=True)
    try:
        convert(background(), "background.png")
        convert(
            logo(), "logo.jpg",
            "-font", BOLD, "-pointsize", "26", "-fill", "white",
            "-gravity", "north", "-annotate", "+0+8", "TAVRO ZEDI",
            "-font", BOLD, "-pointsize", "10", "-fill", "#c0c0c0",
            "-annotate", "+0+38", "closed loop stepper tuning",
        )
        convert(icon(), "icon.png")
        convert(
            about_picture(), "about.png",
            "-font", BOLD, "-pointsize", "17", "-fill", "#008080",
            "-gravity", "west", "-annotate", "+6+0", "Tavro Zedi",
        )
        for size in ICON_SIZES:
            folder = os.path.join(ICONS, "%dx%d" % (size, size), "apps")
            os.makedirs(folder, exist_ok=True)
            subprocess.run(
                ["convert", "pam:-", "-strip", "-define", "png:exclude-chunks=date,time",
                 "PNG32:" + os.path.join(folder, ICON_NAME)],
                input=desktop_icon(size), check=True)
    except FileNotFoundError:
        sys.exit("make_artwork.py needs ImageMagick's convert (Debian package imagemagick)")


if __name__ == "__main__":
    main()
