#!/usr/bin/env python3
"""Parses an SVG file with Python's XML parser and prints, as one JSON list, every element that carries
a data-* attribute: its tag without the namespace, all its attributes and its text (for a rectangle,
its title). A file that is no well-formed
XML, or no SVG, ends with exit code 1 and the parser's reason."""

import json
import sys
import xml.etree.ElementTree as ElementTree

SVG = "{http://www.w3.org/2000/svg}"


def main(path):
    try:
        root = ElementTree.parse(path).getroot()
    except ElementTree.ParseError as error:
        print(f"{path}: not well-formed XML: {error}", file=sys.stderr)
        return 1
    if root.tag != SVG + "svg":
        print(f"{path}: the root element is {root.tag}, not an SVG", file=sys.stderr)
        return 1
    elements = []
    for element in root.iter():
        if any(name.startswith("data-") for name in element.attrib):
            tag = element.tag.replace(SVG, "")
            text = "" if tag == "g" else "".join(element.itertext())
            elements.append({"tag": tag, "attrs": element.attrib, "text": text})
    json.dump(elements, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
