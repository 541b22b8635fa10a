#!/usr/bin/python3
"""Compares a top-hat result with scipy.ndimage.white_tophat on the same profile.

Usage: tophat_reference.py <table> <element size>; the table has one line per point:
intensity and our top-hat value. Exit 0 when both agree away from the edges (2 x half the
element, where the edge handling differs), 1 otherwise, 77 without scipy."""

import sys

try:
    import numpy as np
    from scipy import ndimage
except ImportError:
    sys.exit(77)

table = np.loadtxt(sys.argv[1], dtype=np.float64, ndmin=2)
size = int(sys.argv[2])
profile = table[:, 0].astype(np.float32)
ours = table[:, 1].astype(np.float32)
reference = ndimage.white_tophat(profile, size=size)
edge = 2 * ((size - 1) // 2)
inner = slice(edge, len(profile) - edge)
difference = np.abs(reference[inner] - ours[inner])
worst = int(np.argmax(difference)) + edge
print("points compared: %d, largest difference %g at %d" % (difference.size, difference.max(), worst))
sys.exit(0 if np.all(difference <= np.spacing(np.abs(reference[inner])) * 2) else 1)
