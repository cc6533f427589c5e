#!/usr/bin/env python3
"""Compares the sets of a `jdupes` listing with those of a plovex listing.

    same_sets.py JDUPES_OUT PLOVEX_OUT

The jdupes listing is its plain one (sets apart by empty lines) or its JSON
(`jdupes -j`).

Prints one line: how many sets each found and whether they are the same.
Paths that name one physical file (hard links) count once; a set that is
one physical file is no set.
"""
import json
import os
import sys


def ident(path):
    s = os.stat(path)
    return (s.st_dev, s.st_ino)


def sets_of_jdupes(text):
    if text.lstrip().startswith("{"):
        return [[f["filePath"] for f in s["fileList"]] for s in json.loads(text)["matchSets"]]
    out, cur = [], []
    for line in text.splitlines():
        if line:
            cur.append(line)
        elif cur:
            out.append(cur)
            cur = []
    if cur:
        out.append(cur)
    return out


def sets_of_plovex(text):
    out = {}
    for line in text.splitlines():
        n, rest = line[1:].split("] ", 1)
        out.setdefault(n, []).append(rest[6:])
    return list(out.values())


def norm(sets):
    res = set()
    for s in sets:
        ids = frozenset(ident(p) for p in s)
        if len(ids) > 1:
            res.add(ids)
    return res


def read(path):
    return open(path, encoding="utf-8", errors="surrogateescape").read()


j = norm(sets_of_jdupes(read(sys.argv[1])))
p = norm(sets_of_plovex(read(sys.argv[2])))
print(f"sets: jdupes {len(j)}, plovex {len(p)}, same: {j == p}")
