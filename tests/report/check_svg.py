#!/usr/bin/python3
"""Parses an SVG file with Python's XML parser and prints what it draws:
    svg outages=N unmonitored=N averages=N ranges=N
with the root element's name first; exits 1 when the file is no well-formed XML."""
import sys
import xml.etree.ElementTree as ElementTree

SVG = "{http://www.w3.org/2000/svg}"

try:
    root = ElementTree.parse(sys.argv[1]).getroot()
except ElementTree.ParseError as error:
    print("not well-formed:", error)
    sys.exit(1)
counts = {name: 0 for name in ("outage", "unmonitored", "average", "range")}
for element in root.iter():
    kind = element.get("class")
    if kind in counts:
        counts[kind] += 1
print(root.tag.replace(SVG, ""), " ".join("%ss=%d" % (name, n) for name, n in counts.items()))
