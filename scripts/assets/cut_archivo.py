#!/usr/bin/env python3
"""Cuts static Archivo instances from the variable font.

Each (width, weight) point the theme uses becomes one TrueType file whose
family is "Archivo <width>" (so Qt can tell 100 from 104, which the OS/2
width classes cannot) and whose weight class is the weight.

Usage: cut_archivo.py VARIABLE_FONT OUT_DIR
"""
import os
import sys

from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

# (width, weight): display large, headline and title bar, title large, dialog title.
POINTS = [(125, 800), (112, 700), (100, 600), (104, 650)]


def set_names(font, family, style):
    names = font["name"]
    full = f"{family} {style}"
    postscript = full.replace(" ", "-")
    for record in list(names.names):
        if record.nameID in (16, 17, 21, 22, 25):
            names.removeNames(nameID=record.nameID)
    for name_id, text in ((1, family), (2, style), (3, postscript), (4, full), (6, postscript)):
        names.setName(text, name_id, 3, 1, 0x409)
        names.setName(text, name_id, 1, 0, 0)


def main():
    source, out_dir = sys.argv[1], sys.argv[2]
    for width, weight in POINTS:
        font = instancer.instantiateVariableFont(TTFont(source), {"wdth": width, "wght": weight})
        font.flavor = None  # plain TrueType
        font["OS/2"].usWeightClass = weight
        set_names(font, f"Archivo {width}", "Regular")
        font.save(os.path.join(out_dir, f"Archivo-{width}-{weight}.ttf"))


if __name__ == "__main__":
    main()
