#!/usr/bin/env python3
"""Checks that includes between the libraries of src/ point one way only.

Each folder below src/ that holds a CMakeLists.txt is one target. A file may include headers of its own target and
of the targets its layer lists below, directly or through them, but never through a layer that BARRED closes to it;
any other project include fails the check. System
and library headers (<...>) are not looked at. Usage: check-layers.py [SRC_DIR]
"""
import pathlib
import re
import sys

# Each layer and the layers it builds on directly; what they build on is allowed too.
LAYERS = {
    "platform/clock": [],
    "platform/text": [],
    "platform/settings": [],
    "platform/status": [],
    "platform/extension": [],
    "platform/metrics": [],
    "platform/jwt": ["platform/clock", "platform/settings"],
    "platform/http": ["platform/text"],
    "platform/db": ["platform/clock", "platform/text"],
    "platform/json": ["platform/db"],
    "platform/web": ["platform/jwt", "platform/clock", "platform/text", "platform/metrics", "platform/status"],
    "ops": ["platform/web", "platform/http", "platform/json", "platform/extension", "platform/settings"],
    "data": ["ops", "platform/db", "platform/settings"],
    "response": ["data", "platform/status"],
    "params": ["response"],
    "changelog": ["params"],
    "framework": ["changelog"],
    "scheduling": ["data", "platform/jwt", "platform/metrics"],
    "api": ["framework", "platform/web"],
    "module": ["api", "scheduling"],
}

# Layers closed to a layer and to everything built on it, unless a layer above lists them again: data takes the
# module's folders and setup file from ops, but below the web layer errors are status values and requests plain
# values, so the web types (and what only they bring) are not reached through ops.
BARRED = {
    "data": ["platform/web"],
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def allowed(layer, barred=frozenset()):
    barred = barred | set(BARRED.get(layer, ()))
    permitted = {layer}
    for below in LAYERS[layer]:
        if below not in barred:
            permitted |= allowed(below, barred)
    return permitted


def layer_of(relative):
    """The layer a path below src/ belongs to: the longest layer name that is a folder prefix of it."""
    parts = pathlib.PurePosixPath(relative).parts
    for length in range(len(parts) - 1, 0, -1):
        name = "/".join(parts[:length])
        if name in LAYERS:
            return name
    return None


def check(src):
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        relative = path.relative_to(src).as_posix()
        layer = layer_of(relative)
        if layer is None:
            problems.append(f"{relative}: the folder is no layer of this check")
            continue
        permitted = allowed(layer)
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = layer_of(match.group(1))
            if target is None:
                continue  # a header of the same folder by its bare name, or a generated one
            if target not in permitted:
                problems.append(f"{relative}:{number}: {layer} may not include {match.group(1)} ({target})")
    return problems


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src")
    missing = [name for name in LAYERS if not (src / name).is_dir()]
    folders = {p.parent.relative_to(src).as_posix() for p in src.rglob("CMakeLists.txt") if p.parent != src}
    unknown = sorted(f for f in folders if layer_of(f + "/x") is None)
    problems = check(src)
    problems += [f"{name}: a layer of this check has no folder" for name in missing]
    problems += [f"{name}: a target folder that no layer names" for name in unknown]
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"check-layers: {len(problems)} include(s) point the wrong way", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
