#!/usr/bin/env python3
"""Makes the stored pictures of the Zelvaro screen saver, next to this script.

    panorama_2048.jpg, panorama_1024.jpg   evening view of a lit public square,
                                           equirectangular, baseline JPEG
    notice_medium.jpg, notice_low.jpg      610 x 80 quality notices
    help_picture.jpg                       650 x 286 key chart, progressive JPEG
    program_icon.ico                       48 x 48 icon, one 24-bit image with mask

The build does not run this; the pictures it makes are committed and embedded.
Everything is procedural with fixed seeds, so a run gives the same files again.

Needs (Debian):
    apt-get install python3-pil python3-numpy fonts-liberation fonts-dejavu-core
Run with the system interpreter:
    /usr/bin/python3 resources/make_pictures.py [panorama|notices|help|icon ...]
"""

import math
import os
import struct
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
LIB = "/usr/share/fonts/truetype/liberation/"
DJV = "/usr/share/fonts/truetype/dejavu/"


def font(name, size):
    path = name if name.startswith("/") else (LIB if name.startswith("Liberation") else DJV) + name
    return ImageFont.truetype(path, size)


# ---------------------------------------------------------------------------
# small numeric helpers
# ---------------------------------------------------------------------------

def hash01(*ints, seed=0):
    """Deterministic per-integer-tuple random number in [0, 1)."""
    h = np.uint64(seed * 0x9E3779B1 + 0x85EBCA77) * np.ones(np.shape(ints[0]), np.uint64)
    mask = np.uint64(0xFFFFFFFF)
    for k in ints:
        k = np.asarray(k).astype(np.int64).astype(np.uint64)
        h = (h ^ (k & mask)) * np.uint64(0x27D4EB2F) & mask
        h = (h ^ (h >> np.uint64(15))) * np.uint64(0x165667B1) & mask
    h = h ^ (h >> np.uint64(13))
    return (h & mask).astype(np.float64).astype(np.float32) / np.float32(4294967296.0)


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def mix(a, b, t):
    return a + (b - a) * t


def vnoise3(x, y, z, seed):
    """Value noise on a 3-D lattice (so it has no seam and no pole)."""
    xi, yi, zi = np.floor(x), np.floor(y), np.floor(z)
    fx, fy, fz = x - xi, y - yi, z - zi
    ux, uy, uz = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy), fz * fz * (3 - 2 * fz)
    xi, yi, zi = xi.astype(np.int64), yi.astype(np.int64), zi.astype(np.int64)
    r = 0
    for dx in (0, 1):
        for dy in (0, 1):
            for dz in (0, 1):
                w = (ux if dx else 1 - ux) * (uy if dy else 1 - uy) * (uz if dz else 1 - uz)
                r = r + w * hash01(xi + dx, yi + dy, zi + dz, seed=seed)
    return r


def fbm3(x, y, z, seed, octaves=4):
    total, amp, norm = 0.0, 1.0, 0.0
    for o in range(octaves):
        total = total + amp * vnoise3(x, y, z, seed + 17 * o)
        norm += amp
        amp *= 0.5
        x, y, z = x * 2.03, y * 2.03, z * 2.03
    return total / norm


def rgb(*c):
    return np.array(c, np.float32)


# ---------------------------------------------------------------------------
# the square: geometry
# ---------------------------------------------------------------------------

EYE_H = 1.7                      # camera height above the paving, metres
# Square bounded by four rows of facades; the camera stands at the origin.
X_MIN, X_MAX, Z_MIN, Z_MAX = -38.0, 42.0, -46.0, 34.0
LABEL_R = 1.25                   # radius of the round label under the camera
SUN_LON = math.radians(200.0)    # where the afterglow is strongest


HOUSE_COLS = [rgb(0.55, 0.44, 0.30), rgb(0.56, 0.36, 0.16), rgb(0.46, 0.21, 0.13),
              rgb(0.60, 0.34, 0.25), rgb(0.36, 0.39, 0.42), rgb(0.50, 0.42, 0.31),
              rgb(0.42, 0.40, 0.26), rgb(0.64, 0.61, 0.54), rgb(0.52, 0.30, 0.20),
              rgb(0.40, 0.33, 0.36)]


class Walls:
    """Building rows along the four sides and behind the street openings.

    Every facade is a vertical plane; a building is a segment [a0, a1) of the
    plane's along-coordinate with its own height, colour, floors and windows.
    """

    def __init__(self):
        rng = np.random.default_rng(20240611)
        cols = HOUSE_COLS
        self.rows = []           # one dict per building
        # main walls: (axis, offset, along range, street openings, special)
        # axis 'z': plane z = offset, along-coordinate x; axis 'x': plane x = offset.
        layout = [
            ("z", Z_MIN, (X_MIN, X_MAX), [(-29.0, -20.0, 45.0, 3, 6)], "hall"),
            ("x", X_MAX, (Z_MIN, Z_MAX), [(-6.0, 4.0, 70.0, 3, 6)], None),
            ("z", Z_MAX, (X_MIN, X_MAX), [(14.0, 24.0, 45.0, 3, 6)], None),
            # the street to the west looks out at the afterglow over low roofs
            ("x", X_MIN, (Z_MIN, Z_MAX), [(-5.0, 4.5, 160.0, 1, 3), (16.0, 23.0, 45.0, 3, 6)], None),
        ]
        self.main = []
        for wi, (axis, off, (lo, hi), gaps, special) in enumerate(layout):
            segs = []
            fixed = [(g[0], g[1], "gap") for g in gaps]
            gapinfo = {g[0]: g[2:] for g in gaps}
            if special == "hall":
                fixed += [(-14.0, -3.2, "hall"), (-3.2, 3.2, "tower"), (3.2, 14.0, "hall")]
            fixed.sort()
            cur = lo
            for f0, f1, kind in fixed + [(hi, hi, None)]:
                # fill [cur, f0) with ordinary houses
                while f0 - cur > 0.01:
                    w = float(rng.uniform(7.0, 14.0))
                    if f0 - cur - w < 6.0:
                        w = f0 - cur
                    segs.append(self._house(rng, cols, cur, cur + w))
                    cur += w
                if kind is None:
                    break
                if kind == "gap":
                    depth, fmin, fmax = gapinfo[f0]
                    segs.append(dict(a0=f0, a1=f1, gap=True, depth=depth, fmin=fmin, fmax=fmax))
                elif kind == "hall":
                    segs.append(self._hall(f0, f1))
                else:
                    segs.append(self._tower(f0, f1))
                cur = f1
            self.main.append(dict(axis=axis, off=off, segs=segs))
        # walls at the far end of each street opening
        self.back = []
        for wi, w in enumerate(self.main):
            for si, s in enumerate(w["segs"]):
                if not s.get("gap"):
                    continue
                depth = s["depth"]
                sign = 1.0 if w["off"] > 0 else -1.0
                boff = w["off"] + sign * depth
                # along-range seen through the opening grows with the distance
                scale = abs(boff / w["off"])
                lo, hi = s["a0"] * scale - 40.0, s["a1"] * scale + 40.0
                bsegs, cur = [], lo
                while cur < hi:
                    bw = float(rng.uniform(7.0, 13.0))
                    bsegs.append(self._house(rng, cols, cur, cur + bw, far=True,
                                             floors=(s["fmin"], s["fmax"])))
                    cur += bw
                s["back"] = dict(axis=w["axis"], off=boff, segs=bsegs)
                s["left"] = w["segs"][si - 1] if si > 0 else None
                s["right"] = w["segs"][si + 1] if si + 1 < len(w["segs"]) else None
        self._pack()

    def _house(self, rng, cols, a0, a1, far=False, floors=(3, 6)):
        floors = int(rng.integers(*floors))
        gf = float(rng.uniform(4.0, 4.8))
        fh = float(rng.uniform(3.0, 3.5))
        roof = int(rng.choice([0, 1, 1, 2]))      # 0 flat, 1 pitched, 2 mansard
        return dict(a0=a0, a1=a1, gap=False,
                    H=gf + floors * fh + 0.8,
                    col=cols[int(rng.integers(len(cols)))] * float(rng.uniform(0.85, 1.1)),
                    gf=gf, fh=fh, sp=float(rng.uniform(2.4, 3.1)),
                    ww=float(rng.uniform(1.0, 1.3)), wh=float(rng.uniform(1.6, 2.0)),
                    roof=roof, rh=float(rng.uniform(2.0, 3.6)) if roof else 0.0,
                    shop=bool(rng.random() < (0.55 if far else 0.8)),
                    lit=float(rng.uniform(0.35, 0.7)),
                    awning=int(rng.integers(0, 5)), flood=0.0, tower=False,
                    seed=int(rng.integers(1, 1 << 30)))

    def _hall(self, a0, a1):
        return dict(a0=a0, a1=a1, gap=False, H=17.0, col=rgb(0.62, 0.52, 0.38),
                    gf=5.2, fh=3.8, sp=2.9, ww=1.3, wh=2.3, roof=1, rh=3.2,
                    shop=True, lit=0.75, awning=-1, flood=1.0, tower=False, seed=77)

    def _tower(self, a0, a1):
        return dict(a0=a0, a1=a1, gap=False, H=31.0, col=rgb(0.60, 0.50, 0.37),
                    gf=5.2, fh=3.8, sp=3.2, ww=1.1, wh=2.3, roof=3, rh=9.0,
                    shop=True, lit=0.6, awning=-1, flood=1.3, tower=True, seed=78)

    def _pack(self):
        """Flat arrays of every building (main, side and far rows) for lookups."""
        table = []

        def add(s):
            s["id"] = len(table)
            table.append(s)

        for w in self.main:
            for s in w["segs"]:
                if not s["gap"]:
                    add(s)
        for w in self.main:
            for s in w["segs"]:
                if s["gap"]:
                    for b in s["back"]["segs"]:
                        add(b)
        keys = ["H", "gf", "fh", "sp", "ww", "wh", "rh", "lit", "flood", "a0", "a1"]
        self.t = {k: np.array([b[k] for b in table], np.float32) for k in keys}
        self.t["roof"] = np.array([b["roof"] for b in table], np.int32)
        self.t["shop"] = np.array([b["shop"] for b in table], bool)
        self.t["tower"] = np.array([b["tower"] for b in table], bool)
        self.t["awning"] = np.array([b["awning"] for b in table], np.int32)
        self.t["seed"] = np.array([b["seed"] for b in table], np.int64)
        self.t["col"] = np.array([b["col"] for b in table], np.float32)


def lookup(segs, a):
    """Index (into segs) of the segment holding along-coordinate a."""
    starts = np.array([s["a0"] for s in segs], np.float32)
    i = np.searchsorted(starts, a, side="right") - 1
    return np.clip(i, 0, len(segs) - 1)


# ---------------------------------------------------------------------------
# facade appearance in facade-plane coordinates (u along, y up, metres)
# ---------------------------------------------------------------------------

AWNINGS = [rgb(0.45, 0.05, 0.04), rgb(0.05, 0.22, 0.12), rgb(0.30, 0.22, 0.05),
           rgb(0.06, 0.10, 0.30), rgb(0.35, 0.08, 0.18)]


def window_light(seed, f, c):
    """Colour and strength of one lit window, or zero when it is dark."""
    r1 = hash01(seed, f, c, seed=1)
    r2 = hash01(seed, f, c, seed=2)
    warm = np.stack([np.full_like(r2, 1.0), 0.50 + 0.18 * r2, 0.16 + 0.16 * r2], -1)
    cool = np.stack([0.40 + 0.0 * r2, 0.50 + 0.0 * r2, 0.95 + 0.0 * r2], -1)
    col = np.where((r2 > 0.93)[..., None], cool, warm)
    return col * (0.7 + 0.8 * r1)[..., None]


def facade(t, bi, u, y, side=False):
    """Albedo, emission and a 'surface present' mask for points on facades.

    bi: building index; u: metres from the building's left edge; y: height.
    side=True shades the flank of a building in a street opening.
    """
    n = u.shape[0]
    H = t["H"][bi]
    w = t["a1"][bi] - t["a0"][bi]
    col = t["col"][bi].copy()
    emis = np.zeros((n, 3), np.float32)
    gf, fh, sp = t["gf"][bi], t["fh"][bi], t["sp"][bi]
    ww, wh = t["ww"][bi], t["wh"][bi]
    seed = t["seed"][bi]
    if side:
        # the flank of a street: the corner house, then lower blocks further in
        blk = np.floor((u - 10.0) / 11.0)
        far = blk >= 0
        hb = hash01(seed, blk, seed=13)
        H = np.where(far, np.maximum(7.5, H * (0.45 + 0.5 * hb)), H)
        pick = np.floor(hash01(seed, blk, seed=14) * len(HOUSE_COLS)).astype(np.int64)
        col = np.where(far[:, None], np.array(HOUSE_COLS, np.float32)[pick] * 0.9, col)
        seed = np.where(far, seed + 31 * blk.astype(np.int64), seed)
        u = np.where(far, u - 10.0 - blk * 11.0, u)
        w = np.where(far, 11.0, 10.0).astype(np.float32)
        sp = sp * 1.3

    # weathered plaster and a darker plinth
    wn = vnoise3(u / 2.2, y / 2.2, bi.astype(np.float32) * 3.7, seed=21)
    col = col * (0.84 + 0.32 * wn)[:, None]
    col = np.where((y < 0.55)[:, None], col * 0.62, col)

    # roof band above the facade
    roof = t["roof"][bi]
    rh = t["rh"][bi]
    edge = np.minimum(u, w - u)
    rtop = np.where(roof == 1, np.minimum(rh, edge * 0.9),
                    np.where(roof == 2, np.minimum(rh, edge * 2.0),
                             np.where(roof == 3, rh * np.clip(1.0 - np.abs(u - w / 2) / (w / 2), 0, 1), 0.0)))
    if side:
        rtop = np.zeros_like(rtop)
    present = (y >= 0) & (y <= H + rtop)
    in_roof = y > H
    roof_col = np.where((roof == 3)[:, None], rgb(0.05, 0.11, 0.09), rgb(0.11, 0.065, 0.05))
    tiles = (np.mod((y - H) / 0.35, 1.0) < 0.18)
    roof_col = roof_col * np.where(tiles, 0.7, 1.0)[:, None]
    # dormers on mansard roofs
    dcell = np.floor(u / sp)
    dx = u - (dcell + 0.5) * sp
    dorm = (roof == 2) & in_roof & (np.abs(dx) < 0.45) & (y > H + 0.5) & (y < H + np.minimum(rh, 2.0) - 0.2) \
        & (edge > sp * 0.7)
    dlit = hash01(seed, dcell, 99, seed=3) < t["lit"][bi] * 0.7
    col = np.where(in_roof[:, None], roof_col, col)

    # floors and windows
    yy = y - gf
    f = np.floor(yy / fh)
    fy = yy - f * fh
    nf = np.floor((H - gf - 0.6) / fh)
    ncol = np.maximum(np.floor((w - 1.2) / sp), 1)
    off = (w - ncol * sp) / 2
    c = np.floor((u - off) / sp)
    cx = u - off - (c + 0.5) * sp
    sill = 0.85
    inwin = (~in_roof) & (yy >= 0) & (f < nf) & (c >= 0) & (c < ncol) & \
        (np.abs(cx) < ww / 2) & (fy > sill) & (fy < sill + wh)
    surround = (~in_roof) & (yy >= 0) & (f < nf) & (c >= 0) & (c < ncol) & \
        (np.abs(cx) < ww / 2 + 0.16) & (fy > sill - 0.25) & (fy < sill + wh + 0.16) & ~inwin
    # string courses and cornice
    course = (~in_roof) & (yy >= -0.2) & (fy < 0.18) & (f <= nf) & (f >= 0)
    cornice = (~in_roof) & (y > H - 0.55)
    below_cornice = (~in_roof) & (y > H - 0.75) & (y <= H - 0.55)
    col = np.where(surround[:, None], col * 1.25, col)
    col = np.where(course[:, None] | cornice[:, None], col * 1.3, col)
    col = np.where(below_cornice[:, None], col * 0.55, col)

    wl = window_light(seed, f, c)
    lit = hash01(seed, f, c, seed=5) < t["lit"][bi]
    # mullions and a lower curtain edge
    mull = (np.abs(cx) < 0.04) | (np.abs(fy - (sill + wh * 0.68)) < 0.04)
    glow_shape = 0.75 + 0.25 * np.clip((fy - sill) / wh, 0, 1)
    wcol = np.where(lit[:, None], rgb(0.05, 0.04, 0.03), rgb(0.015, 0.02, 0.035))
    wem = np.where(lit[:, None], wl * glow_shape[:, None], 0.0)
    wem = np.where(mull[:, None], wem * 0.25, wem)
    col = np.where(inwin[:, None], wcol, col)
    emis = np.where(inwin[:, None], wem, emis)

    # dormer windows
    dem = window_light(seed, dcell, 77) * 0.8
    col = np.where(dorm[:, None], rgb(0.02, 0.02, 0.03), col)
    emis = np.where((dorm & dlit)[:, None], dem, emis)

    # ground floor: shop windows with awnings, or doors
    shop = t["shop"][bi] & ~side
    gcell = np.floor((u - off) / sp)
    gx = u - off - (gcell + 0.5) * sp
    inside_g = (gcell >= 0) & (gcell < ncol) & (y < gf)
    door = hash01(seed, gcell, 4, seed=6) < 0.25
    shopwin = shop & inside_g & (np.abs(gx) < sp * 0.40) & (y > 0.35) & (y < np.minimum(gf - 1.4, 3.1))
    shopframe = shop & inside_g & (np.abs(gx) < sp * 0.40 + 0.1) & (y > 0.25) & \
        (y < np.minimum(gf - 1.4, 3.1) + 0.1) & ~shopwin
    sh_b = 0.55 + 0.45 * hash01(seed, gcell, 8, seed=7)
    shop_em = np.stack([1.0 * sh_b, 0.62 * sh_b, 0.30 * sh_b], -1)
    # shop interior: a lit strip at the top, shelves of goods, a dark counter
    win_top = np.minimum(gf - 1.4, 3.1)
    fy_s = (y - 0.35) / np.maximum(win_top - 0.35, 0.1)
    gi = np.floor(u / 0.3)
    gj = np.floor(y / 0.28)
    goods = 0.35 + 0.9 * hash01(seed, gi, gj, seed=15)
    tint = np.stack([np.ones_like(goods), 0.75 + 0.35 * hash01(seed, gi, gj, seed=16),
                     0.6 + 0.6 * hash01(seed, gi, gj, seed=17)], -1)
    shelf = (fy_s > 0.22) & (fy_s < 0.78)
    shop_em = np.where(shelf[:, None], shop_em * goods[:, None] * tint, shop_em)
    shop_em = np.where((fy_s > 0.86)[:, None], shop_em * 1.8, shop_em)
    shop_em = np.where((fy_s < 0.22)[:, None], shop_em * 0.35, shop_em)
    shop_em = np.where((door & (np.abs(gx) < 0.5))[:, None] & (y > 2.3)[:, None], shop_em * 0.4, shop_em)
    col = np.where(shopwin[:, None], rgb(0.03, 0.02, 0.01), col)
    col = np.where(shopframe[:, None], rgb(0.04, 0.035, 0.03), col)
    emis = np.where(shopwin[:, None], shop_em, emis)
    # awnings above shop windows, lit from below by the shop
    aw = t["awning"][bi]
    awn = shop & (aw >= 0) & inside_g & (np.abs(gx) < sp * 0.46) & \
        (y > np.minimum(gf - 1.4, 3.1) + 0.2) & (y < np.minimum(gf - 1.4, 3.1) + 0.95)
    awc = np.array(AWNINGS, np.float32)[np.clip(aw, 0, len(AWNINGS) - 1)]
    stripe = (np.mod(gx / 0.3, 2.0) < 1.0)
    awc = np.where(stripe[:, None], awc, awc * 0.35 + rgb(0.25, 0.23, 0.2))
    col = np.where(awn[:, None], awc, col)
    emis = np.where(awn[:, None], awc * 0.35, emis)
    # plain houses: doors on the ground floor
    pdoor = (~shop) & inside_g & door & (np.abs(gx) < 0.6) & (y < 2.5)
    pwin = (~shop) & inside_g & ~door & (np.abs(gx) < ww / 2) & (y > 1.2) & (y < 1.2 + wh * 0.9)
    plit = hash01(seed, gcell, 11, seed=9) < t["lit"][bi]
    col = np.where(pdoor[:, None], rgb(0.10, 0.06, 0.035), col)
    col = np.where(pwin[:, None], rgb(0.015, 0.02, 0.035), col)
    emis = np.where((pwin & plit)[:, None], window_light(seed, gcell, 12), emis)

    # clock face on the tower
    tw = t["tower"][bi] & ~side
    if np.any(tw):
        cy = H - 3.4
        dxc, dyc = u - w / 2, y - cy
        rr = np.sqrt(dxc * dxc + dyc * dyc)
        face = tw & (rr < 1.7)
        ring = tw & (rr >= 1.7) & (rr < 1.95)
        ang = np.arctan2(dxc, dyc)        # clockwise from 12 o'clock
        # hands: twenty to eight
        def hand(theta, length, width):
            hx, hy = math.sin(theta), math.cos(theta)
            along = dxc * hx + dyc * hy
            perp = np.abs(dxc * hy - dyc * hx)
            return (along > -0.15) & (along < length) & (perp < width)
        hands = face & (hand(2 * math.pi * (7 + 40 / 60) / 12, 0.95, 0.08) |
                        hand(2 * math.pi * 40 / 60, 1.45, 0.055))
        ticks = face & (rr > 1.4) & (rr < 1.62) & \
            (np.abs(np.mod(ang / (2 * math.pi) * 12 + 0.5, 1.0) - 0.5) < 0.06)
        col = np.where(face[:, None], rgb(0.1, 0.1, 0.09), col)
        emis = np.where(face[:, None], rgb(1.5, 1.25, 0.85), emis)
        emis = np.where((hands | ticks)[:, None], rgb(0.05, 0.04, 0.03), emis)
        col = np.where(ring[:, None], rgb(0.35, 0.27, 0.12), col)
        # belfry openings under the spire, lit from inside
        bel = tw & (y > H - 1.2 - 3.0) & (y < H - 0.7) & (np.abs(u - w / 2) < 2.4) & \
            (np.mod(u - w / 2 + 2.4, 1.6) > 0.45) & (rr >= 1.95) & (y > cy + 2.1)
        col = np.where(bel[:, None], rgb(0.02, 0.015, 0.01), col)
        emis = np.where(bel[:, None], rgb(0.9, 0.5, 0.18), emis)
    return col.astype(np.float32), emis.astype(np.float32), present, in_roof


# ---------------------------------------------------------------------------
# the sky
# ---------------------------------------------------------------------------

def sky_colour(lon, elev_deg, dx=None, dy=None, dz=None, clouds=True):
    """Linear RGB of the evening sky for directions (elevation in degrees)."""
    e = np.clip(elev_deg, -5.0, 90.0)
    # warm side and cool side of the afterglow
    stops_e = [0.0, 3.0, 8.0, 16.0, 28.0, 45.0, 65.0, 90.0]
    warm = [rgb(1.40, 0.50, 0.12), rgb(1.20, 0.40, 0.10), rgb(0.85, 0.26, 0.12), rgb(0.30, 0.10, 0.14),
            rgb(0.032, 0.040, 0.14), rgb(0.012, 0.028, 0.105), rgb(0.008, 0.016, 0.070), rgb(0.005, 0.010, 0.050)]
    cool = [rgb(0.40, 0.16, 0.20), rgb(0.26, 0.11, 0.19), rgb(0.10, 0.06, 0.17), rgb(0.036, 0.040, 0.15),
            rgb(0.016, 0.030, 0.120), rgb(0.010, 0.022, 0.095), rgb(0.008, 0.016, 0.070), rgb(0.005, 0.010, 0.050)]

    def ramp(stops):
        # piecewise linear, then averaged over a few degrees to round off the kinks
        out = np.zeros(e.shape + (3,), np.float32)
        offs = np.linspace(-5.0, 5.0, 6)
        for ch in range(3):
            vals = [s[ch] for s in stops]
            out[..., ch] = sum(np.interp(np.clip(e + o, 0, 90), stops_e, vals) for o in offs) / len(offs)
        return out

    g = 0.5 + 0.5 * np.cos(lon - SUN_LON)
    g = g ** 1.5
    col = mix(ramp(cool), ramp(warm), g[..., None])
    if clouds and dx is not None:
        m = (e > 1.0) & (e < 50.0)
        if np.any(m):
            x, y, z = dx[m], dy[m], dz[m]
            n = fbm3(x * 3.0 + 11.0, y * 18.0, z * 3.0 - 7.0, seed=31, octaves=5)
            n2 = fbm3(x * 9.0, y * 40.0, z * 9.0, seed=57, octaves=3)
            em = e[m]
            dens = smoothstep(0.50, 0.78, n * 0.8 + n2 * 0.3) * smoothstep(1.0, 6.0, em) * \
                (1.0 - smoothstep(22.0, 48.0, em))
            gm = g[m]
            # clouds near the glow are lit pink and gold from below; elsewhere dusky
            lit = mix(rgb(0.10, 0.07, 0.13), rgb(0.95, 0.38, 0.30), (gm * (1 - smoothstep(5, 35, em)))[:, None])
            lit = lit + rgb(0.05, 0.02, 0.04) * (1 - gm)[:, None]
            sub = col[m]
            col[m] = mix(sub, lit, (dens * 0.85)[:, None])
    return col


# ---------------------------------------------------------------------------
# lamps
# ---------------------------------------------------------------------------

POLE_H, HEAD_Y, HEAD_R, POLE_R = 4.0, 4.3, 0.22, 0.075
LAMP_COL = rgb(1.0, 0.62, 0.30)


def lamp_positions():
    pts = []
    # a ring round the middle of the square
    for k in range(8):
        a = 2 * math.pi * (k + 0.5) / 8
        pts.append((10.5 * math.cos(a), 10.5 * math.sin(a)))
    # along the facades, 3.2 m out from them, skipping the street openings
    step = 15.0
    for x in np.arange(X_MIN + 9.0, X_MAX - 5.0, step):
        pts.append((float(x), Z_MIN + 3.2))
        pts.append((float(x) + 4.0, Z_MAX - 3.2))
    for z in np.arange(Z_MIN + 10.0, Z_MAX - 5.0, step):
        pts.append((X_MAX - 3.2, float(z)))
        pts.append((X_MIN + 3.2, float(z) + 5.0))
    return pts


LAMPS = lamp_positions()
# trees in front of the east and south rows, clear of the street openings
TREES = [(36.0, -36.0), (36.0, -22.0), (36.0, 16.0), (36.0, 27.0),
         (-30.0, 28.0), (-16.0, 28.0), (-2.0, 28.0)]
CROWN_Y, CROWN_RH, CROWN_RV = 5.4, 2.9, 2.7


# ---------------------------------------------------------------------------
# the round label under the camera
# ---------------------------------------------------------------------------

def label_texture(size=2048):
    """The label as a square RGB picture: image right = +x, image up = -z."""
    c = size / 2
    R = size / 2 - 2
    # radial gradient background
    yy, xx = np.mgrid[0:size, 0:size].astype(np.float32)
    rr = np.sqrt((xx + 0.5 - c) ** 2 + (yy + 0.5 - c) ** 2) / R
    base = np.stack([mix(22, 9, rr), mix(42, 20, rr), mix(84, 48, rr)], -1)
    img = Image.fromarray(np.clip(base, 0, 255).astype(np.uint8))
    d = ImageDraw.Draw(img)
    gold = (226, 178, 84)
    pale = (245, 236, 214)

    # rings: outer gold band, the band for the circular text, an inner line
    d.ellipse([c - R, c - R, c + R, c + R], outline=gold, width=int(size * 0.018))
    r_in = R * 0.80
    d.ellipse([c - r_in, c - r_in, c + r_in, c + r_in], outline=gold, width=int(size * 0.007))
    r_in2 = R * 0.77
    d.ellipse([c - r_in2, c - r_in2, c + r_in2, c + r_in2], outline=gold, width=int(size * 0.003))

    # text running round the rim, clockwise, upright at the top
    rim = "ZELVARO  \u2022  EKRAN KORUYUCUSU  \u2022  360\u00b0 PANORAMA  \u2022  "
    f_rim = font("DejaVuSans-Bold.ttf", int(size * 0.062))
    r_text = R * 0.895
    widths = [f_rim.getlength(ch) for ch in rim]
    total = sum(widths)
    # spread the characters evenly over the full turn
    scale = 2 * math.pi * r_text / total
    # the first word sits centred at the top
    ang = -sum(widths[:len("ZELVARO")]) * scale / 2
    for ch, wdt in zip(rim, widths):
        theta = (ang + wdt * scale / 2) / r_text
        ang += wdt * scale
        if ch == " ":
            continue
        tile = Image.new("L", (int(size * 0.12), int(size * 0.12)), 0)
        td = ImageDraw.Draw(tile)
        td.text((tile.width / 2, tile.height / 2), ch, font=f_rim, fill=255, anchor="mm")
        tile = tile.rotate(-math.degrees(theta), resample=Image.BICUBIC)
        px = c + r_text * math.sin(theta) - tile.width / 2
        py = c - r_text * math.cos(theta) - tile.height / 2
        img.paste(Image.new("RGB", tile.size, gold), (int(round(px)), int(round(py))), tile)

    # centre: small 360 degrees above, the name, the kind of program below
    f_big = font("DejaVuSans-Bold.ttf", int(size * 0.135))
    f_mid = font("DejaVuSans.ttf", int(size * 0.058))
    f_small = font("DejaVuSans-Bold.ttf", int(size * 0.060))
    d.text((c, c - size * 0.215), "360\u00b0", font=f_small, fill=gold, anchor="mm")
    d.text((c, c - size * 0.005), "ZELVARO", font=f_big, fill=pale, anchor="mm")
    d.line([c - size * 0.27, c + size * 0.085, c + size * 0.27, c + size * 0.085], fill=gold,
           width=int(size * 0.005))
    d.text((c, c + size * 0.155), "Ekran Koruyucusu", font=f_mid, fill=pale, anchor="mm")
    # small compass star under the text
    s = size * 0.035
    cy = c + size * 0.26
    d.polygon([(c, cy - s), (c + s * 0.3, cy), (c, cy + s), (c - s * 0.3, cy)], fill=gold)
    d.polygon([(c - s, cy), (c, cy - s * 0.3), (c + s, cy), (c, cy + s * 0.3)], fill=gold)
    return np.asarray(img).astype(np.float32) / 255.0


def srgb_to_lin(v):
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4).astype(np.float32)


def lin_to_srgb(v):
    v = np.clip(v, 0.0, 1.0)
    return np.where(v <= 0.0031308, v * 12.92, 1.055 * np.power(v, 1 / 2.4) - 0.055)


def bilinear(tex, px, py):
    h, w = tex.shape[:2]
    px = np.clip(px, 0, w - 1.001)
    py = np.clip(py, 0, h - 1.001)
    x0, y0 = np.floor(px).astype(np.int64), np.floor(py).astype(np.int64)
    fx, fy = (px - x0)[:, None], (py - y0)[:, None]
    a = tex[y0, x0] * (1 - fx) + tex[y0, x0 + 1] * fx
    b = tex[y0 + 1, x0] * (1 - fx) + tex[y0 + 1, x0 + 1] * fx
    return a * (1 - fy) + b * fy


# ---------------------------------------------------------------------------
# paving
# ---------------------------------------------------------------------------

def grout(coord, period, width, fp):
    """Coverage of joints every `period` metres, filtered by the footprint fp."""
    d = np.abs(np.mod(coord / period + 0.5, 1.0) - 0.5) * period     # distance to joint
    ww = width / 2
    cov = 1.0 - smoothstep(ww - fp * 0.5, ww + fp * 0.5 + 1e-4, d)
    # joints narrower than the footprint fade to their average
    avg = np.minimum(width / period, 1.0)
    k = smoothstep(period * 0.25, period * 0.8, fp)
    return mix(cov, avg, k)


def paving(X, Z, fp):
    """Albedo of the square's paving at ground points (X, Z)."""
    n = X.shape[0]
    r = np.sqrt(X * X + Z * Z)
    stone = rgb(0.24, 0.215, 0.185)
    col = np.tile(stone, (n, 1))
    var_k = smoothstep(0.3, 1.5, fp)          # per-stone variation fades with distance

    # outer field: slabs in running bond, with darker stripes on a 6 m grid
    sx, sz = 1.0, 0.6
    row = np.floor(Z / sz)
    xs = X + np.where(np.mod(row, 2) == 0, 0.0, 0.5)
    slab = np.floor(xs / sx)
    v = hash01(slab, row, seed=41)
    tone = 0.82 + 0.30 * v
    field = stone[None, :] * mix(tone, 1.0, var_k)[:, None]
    j = np.maximum(grout(Z, sz, 0.03, fp), grout(xs, sx, 0.03, fp))
    stripe = np.maximum(grout(X - 3.0, 6.0, 0.5, fp), grout(Z - 3.0, 6.0, 0.5, fp))
    field = mix(field, rgb(0.16, 0.15, 0.14), (stripe * 0.8)[:, None])
    field = field * (1 - 0.45 * j)[:, None]

    # the round middle: concentric rings of small setts, edged with dark stone
    ring_w = 0.22
    ri = np.floor(r / ring_w)
    per_ring = np.maximum(np.round(2 * math.pi * (ri + 0.5) * ring_w / 0.22), 1)
    th = np.arctan2(Z, X)
    tcoord = (th / (2 * math.pi) + 0.5) * per_ring + np.mod(ri, 2) * 0.5   # in setts
    ti = np.floor(tcoord)
    sv = hash01(ri, np.mod(ti, per_ring), seed=43)
    sett_len = 2 * math.pi * (ri + 0.5) * ring_w / per_ring
    setts = rgb(0.25, 0.22, 0.185)[None, :] * mix(0.78 + 0.38 * sv, 1.0, var_k)[:, None]
    js = np.maximum(grout(r, ring_w, 0.025, fp),
                    grout(tcoord, 1.0, 0.025 / sett_len, fp / sett_len))
    # darker sett rings every 1.1 m for a ripple pattern
    ripple = (np.mod(ri, 5) == 0)
    setts = np.where(ripple[:, None], setts * 0.72, setts)
    setts = setts * (1 - 0.45 * js)[:, None]
    mid = r < 8.0
    col = np.where(mid[:, None], setts, field)
    band = (r >= 8.0) & (r < 8.8)
    col = np.where(band[:, None], rgb(0.11, 0.105, 0.10) * (1 - 0.3 * grout(r, 0.4, 0.03, fp))[:, None], col)
    band2 = (r >= 8.8) & (r < 9.2)
    col = np.where(band2[:, None], rgb(0.46, 0.42, 0.36), col)

    # pavement along the facades and a kerb
    dwall = np.minimum(np.minimum(X - X_MIN, X_MAX - X), np.minimum(Z - Z_MIN, Z_MAX - Z))
    pave = dwall < 5.0
    pj = np.maximum(grout(X, 0.5, 0.02, fp), grout(Z, 0.5, 0.02, fp))
    pv = hash01(np.floor(X / 0.5), np.floor(Z / 0.5), seed=47)
    pcol = rgb(0.27, 0.25, 0.23)[None, :] * mix(0.85 + 0.25 * pv, 1.0, var_k)[:, None] * (1 - 0.4 * pj)[:, None]
    col = np.where(pave[:, None], pcol, col)
    kerb = (dwall >= 5.0) & (dwall < 5.25)
    col = np.where(kerb[:, None], rgb(0.42, 0.40, 0.37), col)
    return col.astype(np.float32), dwall


def street_ground(k, fp):
    """Asphalt of the streets that leave the square."""
    return np.tile(rgb(0.07, 0.07, 0.075), (k.shape[0], 1))


# ---------------------------------------------------------------------------
# the renderer
# ---------------------------------------------------------------------------

def render_strip(walls, label, lon, lat, pix):
    """Trace one batch of rays. lon, lat in radians (flat arrays); pix is the
    angular size of one sample in radians (for filtering the paving).
    Returns linear RGB and a sky mask."""
    n = lon.shape[0]
    cl = np.cos(lat)
    dx, dy, dz = cl * np.cos(lon), np.sin(lat), cl * np.sin(lon)
    hx, hz = np.cos(lon), np.sin(lon)
    T = np.tan(np.clip(lat, -1.5707, 1.5707))      # rise per horizontal metre
    elev = np.degrees(lat)

    # --- vertical surfaces ---------------------------------------------------
    with np.errstate(divide="ignore", invalid="ignore"):
        tx = np.where(hx > 1e-9, X_MAX / hx, np.where(hx < -1e-9, X_MIN / hx, np.inf))
        tz = np.where(hz > 1e-9, Z_MAX / hz, np.where(hz < -1e-9, Z_MIN / hz, np.inf))
    on_x = tx < tz
    k_wall = np.where(on_x, tx, tz)              # horizontal distance to the facade row
    wall_id = np.where(on_x, np.where(hx > 0, 1, 3), np.where(hz > 0, 2, 0))
    along = np.where(on_x, hz * k_wall, hx * k_wall)

    k_hit = k_wall.copy()
    bidx = np.full(n, -1, np.int64)
    u_loc = np.zeros(n, np.float32)
    side = np.zeros(n, bool)
    nrm = np.zeros((n, 3), np.float32)
    gap_ray = np.zeros(n, bool)
    for wi, w in enumerate(walls.main):
        m = wall_id == wi
        if not np.any(m):
            continue
        segs = w["segs"]
        si = lookup(segs, along[m])
        inward = -np.sign(w["off"])
        nvec = rgb(inward, 0, 0) if w["axis"] == "x" else rgb(0, 0, inward)
        idx = np.nonzero(m)[0]
        ids = np.array([s.get("id", -1) for s in segs])[si]
        a0s = np.array([s["a0"] for s in segs], np.float32)[si]
        bidx[idx] = ids
        u_loc[idx] = along[m] - a0s
        nrm[idx] = nvec
        # rays that go into a street opening
        for sj, s in enumerate(segs):
            if not s["gap"]:
                continue
            g = idx[(si == sj)]
            if g.size == 0:
                continue
            gap_ray[g] = True
            hn = hx[g] if w["axis"] == "x" else hz[g]
            ha = hz[g] if w["axis"] == "x" else hx[g]
            back = s["back"]
            k2 = back["off"] / hn
            a2 = ha * k2
            inb = (a2 >= s["a0"]) & (a2 < s["a1"])
            # the back row
            gb = g[inb]
            bsi = lookup(back["segs"], a2[inb])
            bids = np.array([b["id"] for b in back["segs"]])[bsi]
            b0 = np.array([b["a0"] for b in back["segs"]], np.float32)[bsi]
            k_hit[gb] = k2[inb]
            bidx[gb] = bids
            u_loc[gb] = a2[inb] - b0
            # the flanks of the buildings either side of the opening
            gs = g[~inb]
            low = a2[~inb] < s["a0"]
            with np.errstate(divide="ignore"):
                ks = np.where(low, s["a0"], s["a1"]) / ha[~inb]
            k_hit[gs] = ks
            nb_left = s["left"]["id"] if s["left"] is not None else -1
            nb_right = s["right"]["id"] if s["right"] is not None else -1
            bidx[gs] = np.where(low, nb_left, nb_right)
            side[gs] = True
            # depth into the block from the square's edge
            u_loc[gs] = np.abs(hn[~inb] * ks - w["off"])
            sv = np.sign(np.where(low, 1.0, -1.0)).astype(np.float32)
            if w["axis"] == "x":
                nrm[gs] = np.stack([np.zeros_like(sv), np.zeros_like(sv), sv], -1)
            else:
                nrm[gs] = np.stack([sv, np.zeros_like(sv), np.zeros_like(sv)], -1)

    y_hit = EYE_H + k_hit * T
    t = walls.t
    bsafe = np.maximum(bidx, 0)
    alb, emis, present, in_roof = facade(t, bsafe, u_loc, y_hit, side=False)
    if np.any(side):
        s_alb, s_em, s_pr, s_roof = facade(t, bsafe[side], u_loc[side], y_hit[side], side=True)
        alb[side], emis[side], present[side], in_roof[side] = s_alb, s_em, s_pr, s_roof
    present &= bidx >= 0

    # --- ground --------------------------------------------------------------
    with np.errstate(divide="ignore"):
        k_g = np.where(T < 0, EYE_H / np.maximum(-T, 1e-9), np.inf)
    ground = (T < 0) & (k_g < k_hit)
    surf = present & ~ground
    sky = ~ground & ~surf

    col = np.zeros((n, 3), np.float32)
    P = np.zeros((n, 3), np.float32)
    N = np.zeros((n, 3), np.float32)
    A = np.zeros((n, 3), np.float32)
    E = np.zeros((n, 3), np.float32)
    dist = np.full(n, np.inf, np.float32)

    # facades
    P[surf] = np.stack([hx[surf] * k_hit[surf], y_hit[surf], hz[surf] * k_hit[surf]], -1)
    N[surf] = nrm[surf]
    roofm = surf & in_roof
    N[roofm] = N[roofm] * 0.6 + rgb(0, 0.8, 0)
    A[surf] = alb[surf]
    E[surf] = emis[surf]
    dist[surf] = k_hit[surf] / np.maximum(cl[surf], 1e-6)

    # ground
    g = ground.copy()
    kg = k_g[g]
    X, Z = hx[g] * kg, hz[g] * kg
    slant = np.sqrt(kg * kg + EYE_H * EYE_H)
    fp = pix * np.maximum(slant * slant / EYE_H, kg)           # metres per sample
    galb, dwall = paving(X, Z, fp)
    in_street = gap_ray[g] & (kg > k_wall[g])
    galb[in_street] = street_ground(kg[in_street], fp[in_street])
    # the label
    rl = np.sqrt(X * X + Z * Z)
    lab = rl < LABEL_R
    lab_e = np.zeros((kg.shape[0], 3), np.float32)
    if np.any(lab):
        S = label.shape[0]
        px = (X[lab] / LABEL_R + 1) * 0.5 * S - 0.5
        py = (Z[lab] / LABEL_R + 1) * 0.5 * S - 0.5      # image down = +z
        tex = srgb_to_lin(bilinear(label, px, py))
        galb[lab] = tex * 0.35
        lab_e[lab] = tex * 0.55
    # soft shadow round the label
    sh = (rl >= LABEL_R) & (rl < LABEL_R + 0.08)
    galb[sh] *= (0.55 + 0.45 * smoothstep(LABEL_R, LABEL_R + 0.08, rl[sh]))[:, None]
    spill_full = np.zeros(n, np.float32)
    sp_g = np.exp(-np.clip(dwall, 0, None) / 2.0) * 0.45
    sp_g[in_street] = 0.0
    spill_full[g] = sp_g
    P[g] = np.stack([X, np.zeros_like(X), Z], -1)
    N[g] = rgb(0, 1, 0)
    A[g] = galb
    E[g] = lab_e
    dist[g] = slant

    # --- trees -----------------------------------------------------------------
    for (tx_, tz_) in TREES:
        trunk_k = tx_ * hx + tz_ * hz
        perp = np.abs(tx_ * hz - tz_ * hx)
        yk = EYE_H + trunk_k * T
        ht = (trunk_k > 0) & (perp < 0.17) & (yk >= 0) & (yk < CROWN_Y) & \
            (trunk_k / np.maximum(cl, 1e-6) < dist)
        # crown: an ellipsoid with a ragged outline
        sy = CROWN_RH / CROWN_RV
        ox, oy, oz = -tx_, (EYE_H - CROWN_Y) * sy, -tz_
        ddx, ddy, ddz = dx, dy * sy, dz
        dd = ddx * ddx + ddy * ddy + ddz * ddz
        tca = -(ox * ddx + oy * ddy + oz * ddz) / dd
        qx, qy, qz = ox + tca * ddx, oy + tca * ddy, oz + tca * ddz
        q = np.sqrt(qx * qx + qy * qy + qz * qz)
        near = (tca > 0) & (q < CROWN_RH * 1.25)
        if np.any(near):
            qn = np.maximum(q[near], 1e-6)
            nz_ = fbm3(qx[near] / qn * 3.5 + tx_, qy[near] / qn * 3.5, qz[near] / qn * 3.5 + tz_,
                       seed=61, octaves=4)
            thr = CROWN_RH * (0.72 + 0.6 * nz_)
            hitc = q[near] < thr
            idx = np.nonzero(near)[0][hitc]
            tt = tca[idx] - np.sqrt(np.maximum(thr[hitc] ** 2 - q[idx] ** 2, 0)) / np.sqrt(dd[idx])
            closer = tt < dist[idx]
            idx, tt = idx[closer], tt[closer]
            if idx.size:
                px_, py_, pz_ = ox + tt * ddx[idx], oy + tt * ddy[idx], oz + tt * ddz[idx]
                ln = np.sqrt(px_ ** 2 + py_ ** 2 + pz_ ** 2) + 1e-6
                wx, wy, wz = dx[idx] * tt, EYE_H + dy[idx] * tt, dz[idx] * tt
                leaf = fbm3(wx * 4.0, wy * 4.0, wz * 4.0, seed=67, octaves=3)
                P[idx] = np.stack([wx, wy, wz], -1)
                N[idx] = np.stack([px_ / ln, py_ / ln / sy, pz_ / ln], -1)
                A[idx] = rgb(0.11, 0.17, 0.05) * (0.2 + 1.5 * leaf ** 2)[:, None]
                E[idx] = 0
                dist[idx] = tt
                sky[idx] = False
                ground[idx] = False
                surf[idx] = False
        if np.any(ht):
            P[ht] = np.stack([hx[ht] * trunk_k[ht], yk[ht], hz[ht] * trunk_k[ht]], -1)
            N[ht] = np.stack([-hx[ht], np.zeros_like(hx[ht]), -hz[ht]], -1)
            A[ht] = rgb(0.07, 0.05, 0.035)
            E[ht] = 0
            dist[ht] = trunk_k[ht] / np.maximum(cl[ht], 1e-6)
            sky[ht] = False
            ground[ht] = False
            surf[ht] = False

    # --- lamp posts (they stand in front of everything else) -----------------
    pole = np.zeros(n, bool)
    head = np.zeros(n, bool)
    for (lx, lz) in LAMPS:
        kc = lx * hx + lz * hz                       # closest approach along the ray
        perp = np.abs(lx * hz - lz * hx)
        yk = EYE_H + kc * T
        r_here = np.where(yk < 0.7, POLE_R * 1.8, POLE_R)
        hitp = (kc > 0) & (perp < r_here) & (yk >= 0) & (yk <= POLE_H + 0.1) & (kc < np.where(ground, k_g, k_hit))
        hitp &= (dist > kc)
        if np.any(hitp):
            pole[hitp] = True
            side_off = (lx * hz - lz * hx)[hitp] / r_here[hitp]
            nx = -hz[hitp] * side_off - hx[hitp] * np.sqrt(np.clip(1 - side_off ** 2, 0, 1))
            nz = hx[hitp] * side_off - hz[hitp] * np.sqrt(np.clip(1 - side_off ** 2, 0, 1))
            P[hitp] = np.stack([hx[hitp] * kc[hitp], yk[hitp], hz[hitp] * kc[hitp]], -1)
            N[hitp] = np.stack([nx, np.zeros_like(nx), nz], -1)
            A[hitp] = rgb(0.035, 0.04, 0.035)
            E[hitp] = 0
            dist[hitp] = kc[hitp] / np.maximum(cl[hitp], 1e-6)
            sky[hitp] = False
            ground[hitp] = False
            surf[hitp] = False
        # lantern: a glowing sphere on top of the post
        cx, cy, cz = lx, HEAD_Y - EYE_H, lz
        b = dx * cx + dy * cy + dz * cz
        c2 = cx * cx + cy * cy + cz * cz - HEAD_R * HEAD_R
        disc = b * b - c2
        hith = (disc > 0) & (b > 0) & (b - np.sqrt(np.maximum(disc, 0)) < dist)
        if np.any(hith):
            head[hith] = True
            tt = b[hith] - np.sqrt(disc[hith])
            # brighter in the middle of the glass
            rim = np.sqrt(np.clip(disc[hith] / (HEAD_R * HEAD_R), 0, 1))
            E[hith] = LAMP_COL * (4.0 + 10.0 * rim)[:, None]
            A[hith] = 0
            dist[hith] = tt
            sky[hith] = False
            ground[hith] = False
            surf[hith] = False
        # cap above the lantern
        capk = lx * hx + lz * hz
        capy = EYE_H + capk * T
        capm = (capk > 0) & (np.abs(lx * hz - lz * hx) < HEAD_R * 1.25) & \
            (capy > HEAD_Y + HEAD_R * 0.75) & (capy < HEAD_Y + HEAD_R * 1.35) & \
            (capk / np.maximum(cl, 1e-6) < dist)
        if np.any(capm):
            A[capm] = rgb(0.03, 0.035, 0.03)
            E[capm] = 0
            N[capm] = rgb(0, 1, 0)
            P[capm] = np.stack([hx[capm] * capk[capm], capy[capm], hz[capm] * capk[capm]], -1)
            dist[capm] = capk[capm] / np.maximum(cl[capm], 1e-6)
            sky[capm] = False
            ground[capm] = False
            surf[capm] = False
            head[capm] = True

    lit = ~sky & ~head
    # --- lighting ----------------------------------------------------------------
    Ny = N[:, 1]
    sun_h = rgb(math.cos(SUN_LON), 0, math.sin(SUN_LON))
    facing_sun = np.clip(N @ sun_h, 0, 1)
    amb = (rgb(0.016, 0.022, 0.050) * (0.55 + 0.45 * np.clip(Ny, 0, 1))[:, None] +
           rgb(0.045, 0.020, 0.010) * facing_sun[:, None])
    light = amb.copy()
    # glow spilled by shop windows onto the pavement and low on the facades
    light[ground] += rgb(0.55, 0.33, 0.15) * spill_full[ground][:, None]
    low = surf & ~side & ~in_roof
    light[low] += rgb(0.06, 0.035, 0.018) * np.exp(-np.clip(y_hit[low], 0, None) / 3.0)[:, None]
    # floodlights on the town hall and tower
    fl = t["flood"][bsafe]
    fmask = surf & (fl > 0)
    light[fmask] += rgb(0.55, 0.36, 0.17) * (fl[fmask] * np.exp(-np.clip(y_hit[fmask], 0, None) / 14.0))[:, None]

    I_L = 7.0
    glossy = np.zeros((n, 3), np.float32)
    Pl, Nl = P[lit], N[lit]
    rd = np.stack([dx[lit], -dy[lit], dz[lit]], -1)     # mirror of the ray in the paving
    gl = ground[lit]
    acc = np.zeros((Pl.shape[0], 3), np.float32)
    acc_s = np.zeros(Pl.shape[0], np.float32)
    for (lx, lz) in LAMPS:
        L = rgb(lx, HEAD_Y, lz)[None, :] - Pl
        d2 = np.sum(L * L, -1) + 0.05
        dd = np.sqrt(d2)
        ndl = np.clip(np.sum(L * Nl, -1) / dd, 0, 1)
        acc += (I_L * ndl / d2)[:, None] * LAMP_COL
        # glossy reflection of the lantern on the paving (a little worn and damp)
        rdl = np.clip(np.sum(rd * L, -1) / dd, 0, 1)
        acc_s += np.where(gl, (rdl ** 400) * 1.2 + (rdl ** 40) * 0.05, 0.0) * (12.0 / (d2 + 4.0))
    light[lit] += acc
    glossy[lit] = acc_s[:, None] * LAMP_COL

    col = A * light + E + glossy
    # distance haze towards the horizon colour
    hz_col = sky_colour(lon, np.full(n, 6.0, np.float32), clouds=False) * 0.4
    haze = 1.0 - np.exp(-np.where(np.isfinite(dist), dist, 0.0) / 600.0)
    col = np.where((~sky)[:, None], mix(col, hz_col, haze[:, None] * 0.5), col)
    col[sky] = sky_colour(lon[sky], elev[sky], dx[sky], dy[sky], dz[sky])
    return col.astype(np.float32), sky


def add_glows(img, mask_sky, scale_px):
    """Haloes round the lanterns, stars and the moon, added on the sphere
    (angular distances, so they are round from inside). img is linear RGB
    equirectangular, modified in place."""
    H, W = img.shape[:2]

    def patch(lon0, lat0, radius):
        """Pixel rows/cols covering a cap of angular radius round a direction."""
        r0 = max(0, int((math.pi / 2 - lat0 - radius) / math.pi * H) - 1)
        r1 = min(H, int((math.pi / 2 - lat0 + radius) / math.pi * H) + 2)
        rows = np.arange(r0, r1)
        lat = math.pi / 2 - (rows + 0.5) / H * math.pi
        cmin = max(math.cos(min(abs(lat0) + radius, math.pi / 2 - 1e-3)), 1e-3)
        span = min(math.pi, radius / cmin)
        c0 = int((lon0 - span) / (2 * math.pi) * W) - 1
        c1 = int((lon0 + span) / (2 * math.pi) * W) + 2
        cols = np.arange(c0, c1) % W
        if span >= math.pi:
            cols = np.arange(W)
        lon = (cols + 0.5) / W * 2 * math.pi
        la, lo = np.meshgrid(lat, lon, indexing="ij")
        d = np.stack([np.cos(la) * np.cos(lo), np.sin(la), np.cos(la) * np.sin(lo)], -1)
        return rows, cols, d

    def unit(v):
        v = np.asarray(v, np.float64)
        return v / np.linalg.norm(v)

    # lanterns
    for (lx, lz) in LAMPS:
        v = unit([lx, HEAD_Y - EYE_H, lz])
        lat0 = math.asin(v[1])
        lon0 = math.atan2(v[2], v[0]) % (2 * math.pi)
        dist = math.sqrt(lx * lx + (HEAD_Y - EYE_H) ** 2 + lz * lz)
        rho = HEAD_R / dist
        rad = min(rho * 14, 0.5)
        rows, cols, d = patch(lon0, lat0, rad)
        ang = np.arccos(np.clip(d @ v, -1, 1)).astype(np.float32)
        glow = 0.9 * np.exp(-(ang / (rho * 1.8)) ** 2) + 0.22 * np.exp(-(ang / (rho * 5.0)) ** 2)
        img[np.ix_(rows, cols)] += glow[..., None] * LAMP_COL

    # stars in the darker upper sky (kept away from the zenith rows)
    rng = np.random.default_rng(7)
    for _ in range(170):
        lat0 = math.radians(float(rng.uniform(24.0, 72.0)))
        lon0 = float(rng.uniform(0, 2 * math.pi))
        warm = 0.5 + 0.5 * math.cos(lon0 - SUN_LON)
        mag = float(rng.random()) ** 3 * (0.5 if warm < 0.6 else 0.2)
        if lat0 < math.radians(35):
            mag *= 0.4
        v = unit([math.cos(lat0) * math.cos(lon0), math.sin(lat0), math.cos(lat0) * math.sin(lon0)])
        rad = 4.0 * scale_px
        rows, cols, d = patch(lon0, lat0, rad)
        ang = np.arccos(np.clip(d @ v, -1, 1)).astype(np.float32)
        s = mag * np.exp(-(ang / (0.9 * scale_px)) ** 2)
        sub = np.ix_(rows, cols)
        img[sub] += (s * mask_sky[sub])[..., None] * rgb(0.9, 0.95, 1.0)
    # a bright planet low in the afterglow
    for lon_d, lat_d, mag in [(221.0, 17.0, 2.0)]:
        lat0, lon0 = math.radians(lat_d), math.radians(lon_d)
        v = unit([math.cos(lat0) * math.cos(lon0), math.sin(lat0), math.cos(lat0) * math.sin(lon0)])
        rows, cols, d = patch(lon0, lat0, 8 * scale_px)
        ang = np.arccos(np.clip(d @ v, -1, 1)).astype(np.float32)
        s = mag * np.exp(-(ang / (1.0 * scale_px)) ** 2) + 0.06 * mag * np.exp(-(ang / (3.5 * scale_px)) ** 2)
        sub = np.ix_(rows, cols)
        img[sub] += (s * mask_sky[sub])[..., None] * rgb(1.0, 0.95, 0.85)

    # the rising moon, opposite the afterglow
    lat0, lon0 = math.radians(31.0), math.radians(306.0)
    v = unit([math.cos(lat0) * math.cos(lon0), math.sin(lat0), math.cos(lat0) * math.sin(lon0)])
    rm = math.radians(1.05)
    rows, cols, d = patch(lon0, lat0, rm * 8)
    ang = np.arccos(np.clip(d @ v, -1, 1)).astype(np.float32)
    # local frame on the disc for the surface markings
    east = unit(np.cross([0, 1, 0], v))
    north = np.cross(v, east)
    pe, pn = d @ east / rm, d @ north / rm
    spots = fbm3(pe * 2.2 + 3.0, pn * 2.2 - 1.0, np.zeros_like(pe) + 0.5, seed=91, octaves=4)
    albedo = 0.75 + 0.35 * smoothstep(0.45, 0.62, spots)
    limb = np.sqrt(np.clip(1 - (ang / rm) ** 2, 0, 1))
    disc = smoothstep(rm * 1.02, rm * 0.98, ang) * (0.75 + 0.25 * limb) * albedo
    halo = 0.10 * np.exp(-(ang / (rm * 2.5)) ** 2) + 0.05 * np.exp(-(ang / (rm * 6.0)) ** 2)
    sub = np.ix_(rows, cols)
    msk = mask_sky[sub]
    img[sub] = img[sub] * (1 - (disc * msk)[..., None]) + \
        ((disc * 2.4 * msk)[..., None] * rgb(1.0, 0.93, 0.80)) + \
        ((halo * msk)[..., None] * rgb(0.55, 0.55, 0.62))


def tonemap(lin, exposure=1.6):
    # filmic curve (toe and shoulder) so the dusk keeps its depth
    x = lin * exposure
    y = (x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14)
    return lin_to_srgb(y)


def render_panorama(size=2048, ss=2, rows_per_batch=64):
    """Every sample is traced from its own direction: column x looks at
    longitude (x + 0.5) / W * 360 degrees (0 along +x, 90 along +z), row 0 is
    straight up and the last row straight down, +y up. So the left and right
    edges are neighbours on the sphere and the picture wraps without a seam."""
    walls = Walls()
    label = label_texture(2048)
    W = H = size * ss
    img = np.zeros((H, W, 3), np.float32)
    sky_mask = np.zeros((H, W), np.float32)
    lon_row = ((np.arange(W) + 0.5) / W * 2 * math.pi).astype(np.float32)
    pix = math.pi / H
    for r0 in range(0, H, rows_per_batch):
        r1 = min(H, r0 + rows_per_batch)
        lat = (math.pi / 2 - (np.arange(r0, r1) + 0.5) / H * math.pi).astype(np.float32)
        LA, LO = np.meshgrid(lat, lon_row, indexing="ij")
        col, sky = render_strip(walls, label, LO.ravel(), LA.ravel(), pix)
        img[r0:r1] = col.reshape(r1 - r0, W, 3)
        sky_mask[r0:r1] = sky.reshape(r1 - r0, W)
        if (r0 // rows_per_batch) % 8 == 0:
            print(f"  rows {r0}/{H}", flush=True)
    add_glows(img, sky_mask, pix)
    out = tonemap(img)
    # down to the stored size: box filter over the supersamples
    out = out.reshape(size, ss, size, ss, 3).mean(axis=(1, 3))
    return out


def half_size(img):
    """Halve an equirectangular picture with a [1 3 3 1] filter; the rows wrap
    round in longitude so the seam stays closed."""
    k = [1 / 8, 3 / 8, 3 / 8, 1 / 8]
    # horizontal, wrapping
    h = sum(k[i] * np.roll(img, 1 - i, axis=1) for i in range(4))[:, 0::2]
    # vertical, edges clamped
    p = np.concatenate([h[:1], h, h[-1:], h[-1:]], axis=0)
    v = sum(k[i] * p[i:i + h.shape[0]] for i in range(4))[0::2]
    return v


def save_jpeg(arr01, path, dither=0, **kw):
    v = arr01 * 255.0
    if dither:
        # a little fixed noise keeps the dark sky gradient from banding
        rng = np.random.default_rng(dither)
        v = v + (rng.random(v.shape[:2]) - rng.random(v.shape[:2]))[..., None] * 0.75
    im = Image.fromarray(np.clip(np.round(v), 0, 255).astype(np.uint8), "RGB")
    im.save(path, "JPEG", **kw)
    print(f"wrote {path} ({os.path.getsize(path)} bytes)")


def make_panorama():
    print("panorama: rendering 2048 (2x2 supersampled)")
    big = render_panorama(2048, ss=2)
    small = half_size(big)
    save_jpeg(big, os.path.join(HERE, "panorama_2048.jpg"), dither=2048,
              quality=90, subsampling=0, optimize=True, progressive=False)
    save_jpeg(small, os.path.join(HERE, "panorama_1024.jpg"), dither=1024,
              quality=90, subsampling=0, optimize=True, progressive=False)


# ---------------------------------------------------------------------------
# text helpers for the flat pictures
# ---------------------------------------------------------------------------

def fit_font(name, size, runs_text, max_w):
    """Largest size <= size at which the text fits max_w pixels."""
    while size > 6:
        f = font(name, size)
        if f.getlength(runs_text) <= max_w:
            return f
        size -= 1
    return font(name, size)


def draw_runs(d, cx, y, runs):
    """Draw (text, font, fill) runs as one line centred on cx, baseline-aligned
    at the top position y (text top of the first font)."""
    total = sum(f.getlength(t) for t, f, _ in runs)
    x = cx - total / 2
    asc = max(f.getmetrics()[0] for _, f, _ in runs)
    for t, f, fill in runs:
        d.text((x, y + asc), t, font=f, fill=fill, anchor="ls")
        x += f.getlength(t)


# ---------------------------------------------------------------------------
# quality notices, 610 x 80
# ---------------------------------------------------------------------------

NOTICE_TEXT = {
    "medium": ("ORTA", "MEDIUM"),
    "low": ("D\u00dc\u015e\u00dcK", "LOW"),
}


def notice(quality):
    tr_word, en_word = NOTICE_TEXT[quality]
    W, H = 610, 80
    img = Image.new("RGB", (W, H), (250, 248, 242))
    d = ImageDraw.Draw(img)
    # a faint frame inside the edge
    d.rectangle([1, 1, W - 2, H - 2], outline=(226, 220, 206))
    red, black, grey = (196, 24, 24), (0, 0, 0), (112, 112, 112)
    lines = [
        ("Zelvaro OpenGL panorama foto\u011fraf\u0131 ", tr_word, " kalitede \u00e7al\u0131\u015f\u0131yor."),
        "Bilgisayar\u0131n\u0131z\u0131n yap\u0131land\u0131rmas\u0131 veya ekran kart\u0131, "
        "OpenGL'i y\u00fcksek \u00e7\u00f6z\u00fcn\u00fcrl\u00fckte desteklemiyor olabilir.",
        ("The Zelvaro OpenGL panorama photo is running in ", en_word, " quality."),
        "Your computer's configuration or graphics card may not support OpenGL at high resolution.",
    ]
    maxw = W - 16
    bold = "LiberationSans-Bold.ttf"
    reg = "LiberationSans-Regular.ttf"
    # one size for both red lines and one for both grey lines, so the pairs match
    f_red = min((fit_font(bold, 15, "".join(l), maxw) for l in (lines[0], lines[2])), key=lambda f: f.size)
    f_grey = min((fit_font(reg, 13, l, maxw) for l in (lines[1], lines[3])), key=lambda f: f.size)
    ys = [3, 21, 41, 59]
    for i, line in enumerate(lines):
        if isinstance(line, tuple):
            a, word, b = line
            draw_runs(d, W / 2, ys[i], [(a, f_red, red), (word, f_red, black), (b, f_red, red)])
        else:
            draw_runs(d, W / 2, ys[i] + 1, [(line, f_grey, grey)])
    return img


def make_notices():
    for q in ("medium", "low"):
        path = os.path.join(HERE, f"notice_{q}.jpg")
        notice(q).save(path, "JPEG", quality=92, subsampling=0, optimize=True)
        print(f"wrote {path} ({os.path.getsize(path)} bytes)")


# ---------------------------------------------------------------------------
# key chart, 650 x 286, progressive
# ---------------------------------------------------------------------------

HELP_GROUPS = [
    ("D\u0130\u011eER TU\u015eLAR", "OTHER KEYS", (2, 2), [
        ("F9", "Geri", "Back", None), ("F1", "Yard\u0131m", "Help", None),
        ("F2", "Geni\u015f A\u00e7\u0131", "Widest", None), ("F10", "\u00c7\u0131k\u0131\u015f", "Exit", None)]),
    ("Y\u00d6N TU\u015eLARI", "SIDE KEYS", (3, 2), [
        ("\u2191", "Yukar\u0131", "Up", None), ("\u2190", "Sola", "Left", None),
        ("\u2193", "A\u015fa\u011f\u0131", "Down", None), ("\u2192", "Sa\u011fa", "Right", None)]),
    ("RENK TU\u015eLARI", "COLOR KEYS", (3, 2), [
        ("F3", "Ger\u00e7ek", "Original", None), ("F4", "Renk", "Color", (46, 150, 62)),
        ("F5", "Renk", "Color", (200, 40, 36)), ("F6", "Renk", "Color", (40, 84, 196)),
        ("F7", "Renk", "Color", (236, 200, 40)), ("F8", "Az I\u015f\u0131k", "Light", None)]),
    ("YAKINLA\u015eTIRMA", "ZOOM KEYS", (2, 2), [
        ("Home", "Daralt", "Tight", None), ("Page\nUp", "Yak\u0131n", "Zoom-In", None),
        ("End", "Geni\u015f", "Wide", None), ("Page\nDown", "Uzak", "Zoom-Out", None)]),
]


def key_cap(img, box, label, fill):
    """A keyboard key seen from above: rim, lighter top face, label."""
    d = ImageDraw.Draw(img)
    x0, y0, x1, y1 = box
    base = fill if fill else (214, 214, 210)
    dark = tuple(int(c * 0.55) for c in base)
    top = tuple(min(255, int(c + (255 - c) * (0.45 if fill is None else 0.22))) for c in base)
    d.rounded_rectangle([x0, y0, x1, y1], radius=4, fill=dark)
    d.rounded_rectangle([x0 + 1, y0 + 1, x1 - 1, y1 - 1], radius=4, fill=base)
    d.rounded_rectangle([x0 + 3, y0 + 2, x1 - 3, y1 - 5], radius=3, fill=top)
    light = sum(base) / 3 > 150 if fill is None else fill[1] > 180
    ink = (30, 30, 30) if light else (255, 255, 255)
    cx, cy = (x0 + x1) / 2, (y0 + y1 - 3) / 2
    if "\n" in label:
        f = font("DejaVuSans-Bold.ttf", 8)
        a, b = label.split("\n")
        d.text((cx, cy - 4), a, font=f, fill=ink, anchor="mm")
        d.text((cx, cy + 5), b, font=f, fill=ink, anchor="mm")
    else:
        arrow = label in "\u2191\u2190\u2193\u2192"
        f = font("DejaVuSans-Bold.ttf", 13 if arrow else (10 if len(label) > 3 else 11))
        d.text((cx, cy), label, font=f, fill=ink, anchor="mm")


def help_picture():
    W, H = 650, 286
    # soft vertical gradient background
    g = np.linspace(0, 1, H)[:, None, None]
    bg = (1 - g) * np.array([250, 250, 246]) + g * np.array([232, 234, 236])
    img = Image.fromarray(np.broadcast_to(bg, (H, W, 3)).astype(np.uint8).copy())
    d = ImageDraw.Draw(img)
    navy, ink, grey = (22, 40, 84), (24, 24, 28), (120, 120, 124)

    # heading band
    d.rectangle([0, 0, W, 38], fill=navy)
    d.rectangle([0, 38, W, 40], fill=(226, 178, 84))
    f_h1 = font("LiberationSans-Bold.ttf", 16)
    f_h2 = font("LiberationSans-Regular.ttf", 12)
    d.text((W / 2, 11), "ZELVARO \u2013 Foto\u011fraf \u00dczerinde \u00c7al\u0131\u015fma Tu\u015flar\u0131",
           font=f_h1, fill=(255, 255, 255), anchor="mm")
    d.text((W / 2, 29), "ZELVARO \u2013 Keys for Working on the Photo", font=f_h2,
           fill=(214, 222, 240), anchor="mm")

    # four groups side by side
    f_gt = font("LiberationSans-Bold.ttf", 11)
    f_ge = font("LiberationSans-Regular.ttf", 10)
    f_ct = font("DejaVuSans.ttf", 9)
    f_ce = font("DejaVuSans.ttf", 9)
    cells = []
    for tr, en, (nc, nr), keys in HELP_GROUPS:
        cw = max(max(f_ct.getlength(k[1]), f_ce.getlength(k[2])) for k in keys) + 8
        cw = max(cw, 42)
        cells.append(cw)
    widths = [c * g[2][0] + 10 for c, g in zip(cells, HELP_GROUPS)]
    gap = (W - 8 - sum(widths)) / (len(widths) - 1)
    x = 4.0
    top, bottom = 46, 233
    for (tr, en, (nc, nr), keys), cw, gw in zip(HELP_GROUPS, cells, widths):
        x0, x1 = int(round(x)), int(round(x + gw))
        d.rounded_rectangle([x0, top, x1, bottom], radius=6, fill=(255, 255, 255), outline=(188, 192, 200))
        d.rounded_rectangle([x0, top, x1, top + 30], radius=6, fill=(232, 236, 244))
        d.rectangle([x0 + 1, top + 24, x1 - 1, top + 30], fill=(232, 236, 244))
        d.line([x0, top + 30, x1, top + 30], fill=(188, 192, 200))
        cx = (x0 + x1) / 2
        d.text((cx, top + 9), tr, font=f_gt, fill=navy, anchor="mm")
        d.text((cx, top + 22), en, font=f_ge, fill=(90, 96, 110), anchor="mm")
        # where each key goes in the group's grid
        if len(keys) == 4 and nc == 3:           # arrow keys: Up above Down
            slots = [(1, 0), (0, 1), (1, 1), (2, 1)]
        else:
            slots = [(i % nc, i // nc) for i in range(len(keys))]
        row_h = (bottom - top - 34) / nr
        gx0 = cx - nc * cw / 2
        for (label, ctr, cen, fill), (sc, sr) in zip(keys, slots):
            kx = gx0 + sc * cw + cw / 2
            ky = top + 36 + sr * row_h
            kw = 40 if len(label) > 3 else 30
            key_cap(img, (int(kx - kw / 2), int(ky), int(kx + kw / 2), int(ky + 28)), label, fill)
            d.text((kx, ky + 38), ctr, font=f_ct, fill=ink, anchor="mm")
            d.text((kx, ky + 50), cen, font=f_ce, fill=(96, 100, 110), anchor="mm")
        x += gw + gap

    # the last lines, in the lowest rows: mouse use, then the kind of
    # program and the version (the configure window shows only the rows above)
    d.line([8, 238, W - 8, 238], fill=(196, 200, 206))
    f_m = fit_font("LiberationSans-Regular.ttf", 11,
                   "Move the mouse to turn the view left, right, up and down; "
                   "turn the mouse wheel to zoom in and out.", W - 16)
    draw_runs(d, W / 2, 242, [("Fare ile g\u00f6r\u00fcnt\u00fcy\u00fc sola, sa\u011fa, yukar\u0131 ve "
                               "a\u015fa\u011f\u0131 \u00e7evirin; fare tekerle\u011fiyle "
                               "yak\u0131nla\u015f\u0131p uzakla\u015f\u0131n.", f_m, ink)])
    draw_runs(d, W / 2, 253, [("Move the mouse to turn the view left, right, up and down; "
                               "turn the mouse wheel to zoom in and out.", f_m, ink)])
    f_v = font("LiberationSans-Regular.ttf", 10)
    draw_runs(d, W / 2, 264, [("Zelvaro \u2013 OpenGL panorama uygulamas\u0131, d\u00fc\u015f\u00fck ve orta "
                               "kalite \u2013 S\u00fcr\u00fcm 1.0.0.3", f_v, grey)])
    draw_runs(d, W / 2, 274, [("Zelvaro \u2013 OpenGL panorama application, low and medium quality "
                               "\u2013 Version 1.0.0.3", f_v, grey)])
    return img


def make_help():
    path = os.path.join(HERE, "help_picture.jpg")
    help_picture().save(path, "JPEG", quality=92, subsampling=0, optimize=True, progressive=True)
    print(f"wrote {path} ({os.path.getsize(path)} bytes)")


# ---------------------------------------------------------------------------
# program icon: 48 x 48, one 24-bit image with an AND mask, in an ICO file
# ---------------------------------------------------------------------------

PIXEL_FONT = {
    "Z": ["111", "001", "010", "100", "111"],
    "E": ["111", "100", "110", "100", "111"],
    "L": ["100", "100", "100", "100", "111"],
    "V": ["101", "101", "101", "101", "010"],
    "A": ["010", "101", "111", "101", "101"],
    "R": ["110", "101", "110", "101", "101"],
    "O": ["010", "101", "101", "101", "010"],
}


def icon_rgba():
    S = 4                                   # drawn at 4x, then reduced
    big = Image.new("RGBA", (48 * S, 48 * S), (0, 0, 0, 0))
    d = ImageDraw.Draw(big)

    def R(x0, y0, x1, y1):
        return [x0 * S, y0 * S, x1 * S - 1, y1 * S - 1]

    # stand: neck and foot
    d.polygon([(20 * S, 35 * S), (28 * S, 35 * S), (29.5 * S, 41 * S), (18.5 * S, 41 * S)], fill=(120, 124, 132, 255))
    d.rounded_rectangle(R(11, 40, 37, 45), radius=2 * S, fill=(150, 154, 162, 255))
    d.rounded_rectangle(R(11, 43, 37, 45), radius=1 * S, fill=(100, 104, 112, 255))
    # bezel
    d.rounded_rectangle(R(2, 4, 46, 37), radius=3 * S, fill=(46, 50, 58, 255))
    d.rounded_rectangle(R(3, 5, 45, 36), radius=2 * S, fill=(70, 76, 86, 255))
    # screen
    d.rectangle(R(6, 8, 42, 32), fill=(252, 252, 252, 255))
    # power light
    d.ellipse(R(40, 33, 42, 35), fill=(60, 200, 90, 255))
    small = big.resize((48, 48), Image.BOX)
    arr = np.array(small)
    # grey lettering drawn pixel by pixel on the screen, so it stays crisp
    word = "ZELVARO"
    x = 6 + (36 - (len(word) * 4 - 1)) // 2
    for ch in word:
        for ry, bits in enumerate(PIXEL_FONT[ch]):
            for rx, b in enumerate(bits):
                if b == "1":
                    arr[11 + ry, x + rx, :3] = (112, 112, 112)
        x += 4
    # lines of smaller "text" below
    rng = np.random.default_rng(48)
    for y in (19, 22, 25, 28):
        x = 9
        end = 39 if y != 28 else 28
        while x < end:
            wlen = int(rng.integers(2, 6))
            wlen = min(wlen, end - x)
            arr[y, x:x + wlen, :3] = (168, 168, 168)
            x += wlen + 1
    return arr


def ico_bytes(rgba):
    """One 48x48 image as a BMP inside an ICO: header, 24-bit BGR rows bottom-up,
    then the 1-bit AND mask (1 = transparent), rows padded to 32 bits."""
    h, w = rgba.shape[:2]
    opaque = rgba[..., 3] >= 128
    xor_rows = []
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            r, g, b = (int(v) for v in rgba[y, x, :3]) if opaque[y, x] else (0, 0, 0)
            row += bytes((b, g, r))
        row += b"\0" * ((-len(row)) % 4)
        xor_rows.append(bytes(row))
    and_rows = []
    stride = ((w + 31) // 32) * 4
    for y in range(h - 1, -1, -1):
        row = bytearray(stride)
        for x in range(w):
            if not opaque[y, x]:
                row[x // 8] |= 0x80 >> (x % 8)
        and_rows.append(bytes(row))
    pixels = b"".join(xor_rows) + b"".join(and_rows)
    info = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 24, 0, len(pixels), 0, 0, 0, 0)
    image = info + pixels
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", w, h, 0, 0, 1, 24, len(image), 6 + 16)
    return header + entry + image


def make_icon():
    rgba = icon_rgba()
    path = os.path.join(HERE, "program_icon.ico")
    with open(path, "wb") as f:
        f.write(ico_bytes(rgba))
    print(f"wrote {path} ({os.path.getsize(path)} bytes)")


# ---------------------------------------------------------------------------
# entry
# ---------------------------------------------------------------------------

def main(argv):
    what = argv[1:] or ["panorama", "notices", "help", "icon"]
    for w in what:
        {"panorama": make_panorama,
         "notices": make_notices,
         "help": make_help,
         "icon": make_icon}[w]()


if __name__ == "__main__":
    main(sys.argv)
