#!/usr/bin/env python3
"""Writes an exact-scan tree of another shape than make_exact_tree.py's:
folders up to 7 deep under names with spaces and non-ASCII letters, file
sizes spread log-uniformly from 8 bytes, a few large files, duplicate groups
of 2 to 5 spread across folders, and the traps of exact matching.

    make_mixed_tree.py ROOT [files=100000] [seed=1]

For 100,000 files about 3.5 GiB: sizes log-uniform from 8 bytes to 80 KiB,
plus one file in 1,000 of 1 to 48 MiB. Of the files, about 15 % are copies
(each original gets 1 to 4 of them, in other folders), 1 % each are traps
(the size of another file with other bytes; a copy of another file but its
last byte; a copy but one byte in its middle), 0.5 % are empty and 0.5 % are
hard links to an earlier file. Every name carries an extension the program
matches by its bytes alone (--all-files), or none. The same seed gives the
same tree.
"""
import math
import os
import random
import sys

root = sys.argv[1]
n = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
rnd = random.Random(seed)

WORDS = ["Fotos", "Überweisungen", "café crème", "Москва", "日本 旅行", "Ørsted", "naïve", "Ñandú",
         "backup", "old stuff", "Projekt Ä", "ελληνικά", "données", "2019", "misc", "Zürich See",
         "a b c", "résumé", "Ğüneş", "work", "tmp files", "Årsrapport", "東京", "draft (2)"]
EXTS = [".bin", ".dat", ".bak", ".blob", ".pak", ".dump", ""]
MAX_DEPTH = 7
SMALL_MIN, SMALL_MAX = 8, 80 << 10
BIG_MIN, BIG_MAX = 1 << 20, 48 << 20

# Folders: each new one under a random earlier one (or the root) short of
# the deepest level, so depths spread from 1 to 7.
folders = [(root, 0)]
for k in range(max(1, n // 40)):
    parent, depth = rnd.choice(folders)
    if depth >= MAX_DEPTH:
        parent, depth = root, 0
    folders.append((os.path.join(parent, f"{rnd.choice(WORDS)} {k}"), depth + 1))
for path, _ in folders[1:]:
    os.makedirs(path, exist_ok=True)


def new_path(i, avoid=None):
    while True:
        folder = rnd.choice(folders)[0]
        if folder != avoid:
            break
    return os.path.join(folder, f"{rnd.choice(WORDS)} {i}{rnd.choice(EXTS)}")


def random_size():
    if rnd.random() < 0.001:
        return rnd.randint(BIG_MIN, BIG_MAX)
    return int(math.exp(rnd.uniform(math.log(SMALL_MIN), math.log(SMALL_MAX))))


def write(path, body):
    with open(path, "wb") as f:
        f.write(body)


def read(path):
    with open(path, "rb") as f:
        return f.read()


originals = []      # files of random bytes, copied or trapped later
open_groups = []    # [original, copies still to make]
for i in range(n):
    r = rnd.random()
    if r < 0.005:
        p = new_path(i)
        write(p, b"")
    elif r < 0.010 and originals:
        p = new_path(i)
        os.link(rnd.choice(originals), p)
    elif r < 0.160 and originals:
        # A copy: most go to a group already open, so groups reach 2 to 5.
        if not open_groups or rnd.random() < 0.45:
            open_groups.append([rnd.choice(originals), rnd.randint(1, 4)])
        g = rnd.randrange(len(open_groups))
        src = open_groups[g][0]
        write(new_path(i, os.path.dirname(src)), read(src))
        open_groups[g][1] -= 1
        if open_groups[g][1] == 0:
            open_groups[g] = open_groups[-1]
            open_groups.pop()
    elif r < 0.170 and originals:
        # The size of another file, other bytes.
        write(new_path(i), rnd.randbytes(os.path.getsize(rnd.choice(originals))))
    elif r < 0.180 and originals:
        body = bytearray(read(rnd.choice(originals)))
        if body:
            body[-1] ^= 0x5A
        write(new_path(i), body)
    elif r < 0.190 and originals:
        body = bytearray(read(rnd.choice(originals)))
        if body:
            body[len(body) // 2] ^= 0x01
        write(new_path(i), body)
    else:
        p = new_path(i)
        write(p, rnd.randbytes(random_size()))
        originals.append(p)
