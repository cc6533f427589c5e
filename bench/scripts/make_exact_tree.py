#!/usr/bin/env python3
"""Writes the exact-scan tree: files under names the program matches by
their bytes alone, with duplicate groups and the traps of exact matching.

    make_exact_tree.py ROOT [files=100000]

About 36 KiB a file on average (100,000 files: about 3.5 GiB). Per twenty
files: one hard link to an earlier file, two byte copies of earlier files,
one file of a shared size whose head and tail equal its neighbours' (only
the middle differs), one copy of an earlier file with one byte of its
middle flipped; one file in a hundred is empty. The rest are random bytes
of random sizes, most of them small.
"""
import os
import random
import sys

root, n = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 100000
rnd = random.Random(108)
exts = [".bin", ".dat", ".bak", ".blob", ".pak", ".dump", ""]
made = []


def size_of_random():
    r = rnd.random()
    if r < 0.50:
        return rnd.randint(1, 4096)
    if r < 0.90:
        return rnd.randint(4097, 64 << 10)
    if r < 0.99:
        return rnd.randint((64 << 10) + 1, 256 << 10)
    return rnd.randint((256 << 10) + 1, 2 << 20)


for i in range(n):
    d = os.path.join(root, f"d{i % 100:02d}", f"s{i % 10}")
    os.makedirs(d, exist_ok=True)
    p = os.path.join(d, f"f{i}{exts[i % len(exts)]}")
    r = i % 20
    if i % 100 == 99:
        open(p, "wb").close()
        continue
    if r == 0 and made:
        os.link(made[rnd.randrange(len(made))], p)
        continue
    if r in (1, 2) and made:
        with open(made[rnd.randrange(len(made))], "rb") as f:
            body = f.read()
        with open(p, "wb") as g:
            g.write(body)
        continue
    if r == 3:
        size = rnd.choice([65536 + 4096, 300000])
        body = bytearray(rnd.randbytes(size))
        body[:65536] = b"H" * 65536
        body[-65536:] = b"T" * 65536
    elif r == 4 and made:
        with open(made[rnd.randrange(len(made))], "rb") as f:
            body = bytearray(f.read())
        body[len(body) // 2] ^= 1
    else:
        body = rnd.randbytes(size_of_random())
    with open(p, "wb") as g:
        g.write(body)
    made.append(p)
