#!/usr/bin/python3
"""Draws the Glimmerfold wordmark: white GLIMMERFOLD on a transparent 625 x 51
canvas, 8-bit RGBA. Needs Debian's python3-pil and fonts-paratype.

    resources/make_logo.py resources/logo.png
"""

import sys

from PIL import Image, ImageDraw, ImageFont

WIDTH, HEIGHT = 625, 51
TEXT = "GLIMMERFOLD"
FONT = "/usr/share/fonts/truetype/paratype/PTS75F.ttf"  # PT Sans Bold
TRACKING = 26  # extra pixels between letters: the wordmark spans the canvas


def main(out_path):
    font = ImageFont.truetype(FONT, 46)
    advances = [font.getlength(letter) for letter in TEXT]
    text_width = sum(advances) + TRACKING * (len(TEXT) - 1)
    left, top, right, bottom = font.getbbox(TEXT)

    image = Image.new("RGBA", (WIDTH, HEIGHT), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    x = (WIDTH - text_width) / 2
    y = (HEIGHT - (bottom - top)) / 2 - top
    for letter, advance in zip(TEXT, advances):
        draw.text((x, y), letter, font=font, fill=(255, 255, 255, 255))
        x += advance + TRACKING
    image.save(out_path, optimize=True)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "logo.png")
