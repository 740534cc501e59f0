#!/usr/bin/env python3
"""Draws the settings window's pictures (our own artwork) as PNG files.

Plain shapes rendered with 4x4 supersampling; only the standard library is
used. Run from this folder: python3 draw_icons.py
"""
import math
import struct
import zlib

SS = 4  # supersampling per axis


def png(path, size, pixels):
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in pixels)
    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def render(size, shapes):
    """shapes: list of (inside(x, y) -> bool, (r, g, b, a)); later shapes paint over earlier."""
    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    x = px + (sx + 0.5) / SS
                    y = py + (sy + 0.5) / SS
                    colour = (0, 0, 0, 0)
                    for inside, c in shapes:
                        if inside(x, y):
                            colour = c
                    a = colour[3] / 255.0
                    acc[0] += colour[0] * a
                    acc[1] += colour[1] * a
                    acc[2] += colour[2] * a
                    acc[3] += a
            n = SS * SS
            alpha = acc[3] / n
            if alpha > 0:
                rgb = [round(acc[i] / acc[3]) for i in range(3)]
            else:
                rgb = [0, 0, 0]
            row.append((rgb[0], rgb[1], rgb[2], round(alpha * 255)))
        pixels.append(row)
    return pixels


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r_out, r_in):
    return lambda x, y: r_in * r_in <= (x - cx) ** 2 + (y - cy) ** 2 <= r_out * r_out


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def band(x0, y0, x1, y1, half_width):
    """A thick line segment."""
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy
    def inside(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= half_width * half_width
    return inside


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def both(a, b):
    return lambda x, y: a(x, y) and b(x, y)


NAVY = (31, 73, 125, 255)
BLUE = (52, 120, 198, 255)
SKY = (170, 205, 240, 255)
WHITE = (255, 255, 255, 255)
GREY = (110, 118, 128, 255)
LIGHT = (214, 219, 226, 255)
GREEN = (46, 160, 67, 255)
ORANGE = (230, 140, 30, 255)
RED = (200, 35, 40, 255)


def title_picture():
    # A directory card: a person beside three entry lines, on a blue tile.
    return render(48, [
        (rounded(2, 2, 46, 46, 8), NAVY),
        (rounded(4, 4, 44, 44, 7), BLUE),
        (rounded(8, 11, 40, 37, 4), WHITE),
        (circle(17, 20, 4.2), NAVY),
        (both(circle(17, 33, 8), rect(9, 25.5, 25, 33.5)), NAVY),
        (rect(27, 17, 37, 19.5), GREY),
        (rect(27, 23, 35, 25.5), LIGHT),
        (rect(27, 29, 36, 31.5), LIGHT),
    ])


def settings_picture():
    # A directory server: two stacked units with status lights.
    return render(16, [
        (rounded(2, 1.5, 14, 7, 1.2), GREY),
        (rounded(3, 2.5, 13, 6, 0.8), LIGHT),
        (circle(11, 4.25, 1.1), GREEN),
        (rect(4.5, 3.8, 8.5, 4.7), GREY),
        (rounded(2, 8.5, 14, 14, 1.2), GREY),
        (rounded(3, 9.5, 13, 13, 0.8), LIGHT),
        (circle(11, 11.25, 1.1), GREEN),
        (rect(4.5, 10.8, 8.5, 11.7), GREY),
    ])


def mappings_picture():
    # Two fields joined by an arrow: a directory attribute onto a person field.
    return render(16, [
        (rounded(0.5, 1.5, 6.5, 6.5, 1), BLUE),
        (rect(1.8, 3.6, 5.2, 4.4), WHITE),
        (rounded(9.5, 9.5, 15.5, 14.5, 1), ORANGE),
        (rect(10.8, 11.6, 14.2, 12.4), WHITE),
        (band(4, 6.5, 4, 12, 0.8), GREY),
        (band(4, 12, 7.2, 12, 0.8), GREY),
        (polygon([(6.6, 9.6), (9.4, 12), (6.6, 14.4)]), GREY),
    ])


def error_picture():
    # A red disc with a white cross.
    return render(16, [
        (circle(8, 8, 7.5), RED),
        (band(5, 5, 11, 11, 1.15), WHITE),
        (band(11, 5, 5, 11, 1.15), WHITE),
    ])


if __name__ == "__main__":
    png("title48.png", 48, title_picture())
    png("settings16.png", 16, settings_picture())
    png("mappings16.png", 16, mappings_picture())
    png("error16.png", 16, error_picture())
