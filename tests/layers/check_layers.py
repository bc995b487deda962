#!/usr/bin/env python3
"""Fails on an include that points up the layers of the house, or on a Qt
header of a module that a layer must not use.

usage: check_layers.py SOURCE_ROOT QT_INCLUDE_ROOT
"""
import pathlib
import re
import sys

# What each product folder may include from the project, beside itself.
# Keep in step with CONTRIBUTING.md.
ALLOWED = {
    "lib": ["lib/"],
    "base": ["base/"],
    "engine": ["engine/", "base/", "lib/include/"],
    "components/sortsol": ["components/sortsol/", "base/"],
    "platform": ["platform/", "base/"],
    "batch": ["batch/", "platform/", "components/sortsol/", "engine/", "base/", "lib/include/"],
    "server": ["server/", "platform/", "engine/", "base/", "lib/include/"],
    "cli": ["cli/", "batch/", "server/", "platform/", "engine/", "base/", "lib/include/"],
    "app": ["app/", "batch/", "server/", "platform/", "engine/", "base/", "lib/include/"],
    "tools/keyauthority": ["tools/keyauthority/", "base/", "lib/src/", "lib/include/"],
}
# The Qt modules each folder may use; None: no Qt at all.
QT_MODULES = {
    "lib": None,
    "base": None,
    "engine": None,
    "components/sortsol": None,
    "tools/keyauthority": None,
    "platform": {"QtCore"},
    "batch": {"QtCore"},
    "server": {"QtCore", "QtNetwork"},
    "cli": {"QtCore", "QtNetwork"},
    "app": {"QtCore", "QtNetwork", "QtGui", "QtWidgets", "QtPrintSupport", "QtSvg", "QtSvgWidgets"},
}
# Headers the build generates, not part of any folder.
GENERATED = {"orbal_version.h", "orbal_maker.h"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def qt_module(header, qt_root):
    """The Qt module that holds a <QName> or <QtModule/QName> header, or None."""
    if "/" in header:
        module = header.split("/")[0]
        return module if (qt_root / module).is_dir() else None
    if not re.match(r"Q[A-Z]\w*$", header):
        return None
    for module in sorted(p.name for p in qt_root.iterdir() if p.is_dir()):
        if (qt_root / module / header).exists():
            return module
    return None


def main():
    root = pathlib.Path(sys.argv[1])
    qt_root = pathlib.Path(sys.argv[2])
    if not (qt_root / "QtCore" / "QString").exists():
        sys.exit(f"{qt_root} is not the root of the Qt headers")
    faults = []
    for folder, allowed in ALLOWED.items():
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in {".cpp", ".h"} or not path.is_file():
                continue
            name = path.relative_to(root)
            for kind, header in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
                if kind == '"':
                    if header in GENERATED:
                        continue
                    if not any(header.startswith(a) for a in allowed):
                        faults.append(f"{name}: \"{header}\" is not below {folder}/")
                    continue
                module = qt_module(header, qt_root)
                if module is None:
                    continue
                permitted = QT_MODULES[folder]
                if permitted is None or module not in permitted:
                    faults.append(f"{name}: <{header}> is {module}, which {folder}/ must not use")
    for f in faults:
        print(f)
    print(f"{len(faults)} include(s) against the layers")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
