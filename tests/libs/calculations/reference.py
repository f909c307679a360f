#!/usr/bin/env python3
"""Reference values for the lens calculations, computed from the formulas alone.

Run by the build: reference.py FOLDER writes ReferenceCodings.h (the 16-bit codings, over
the whole code range or a dense sample of it) and ReferenceValues.h (everything else), the
tables that calculations_test and calculations_publish_test compare against. Nothing here
shares code with the library.

The formulas are single precision. Each step is rounded to a 32-bit float as it is taken
(add, sub, mul, div below): for one operation on two floats, rounding the double result to
float gives the correctly rounded float result, so these values are bit-exact. exp2, log2
and log10 come from Python's double library rounded to float; the C library's float
functions may differ in the last place, so the tests compare those within a few units in
the last place. Where such a value, or a value computed exactly rather than step by step,
is cut or rounded to an integer, the case must lie clearly away from the boundary
(check_margin), so that no last-place difference can move it.

Decisions of our own, where the formulas leave a gap or give a plainly wrong result, are
marked "decision:" and listed in the library's headers.
"""

import ctypes
import math
import sys
from fractions import Fraction

INF = math.inf
NAN = math.nan


# --- single precision ------------------------------------------------------------------

def F(x):
    return ctypes.c_float(x).value


def add(a, b):
    return F(a + b)


def sub(a, b):
    return F(a - b)


def mul(a, b):
    return F(a * b)


def div(a, b):
    if b == 0:
        if a == 0 or math.isnan(a):
            return NAN
        return math.copysign(INF, a) * math.copysign(1.0, b)
    return F(a / b)


def exp2f(x):
    try:
        return F(2.0 ** x)
    except OverflowError:
        return INF


def log2f(x):
    if x < 0 or math.isnan(x):
        return NAN
    if x == 0:
        return -INF
    return F(math.log2(x))


def trunc(x):
    """Toward zero, as a cast does."""
    return int(x)


def round_half_away(x):
    return int(math.floor(abs(x) + 0.5)) * (1 if x >= 0 else -1)


def check_margin(x, what, margin=1e-3, at_half=False):
    """The value must not lie near an integer (cutting) or near a half (rounding)."""
    frac = abs(x) - math.floor(abs(x))
    edge = 0.5 if at_half else 0.0
    distance = min(abs(frac - edge), abs(frac - edge - 1), abs(frac - edge + 1))
    if distance < margin:
        raise SystemExit(f"reference.py: case too close to a boundary: {what} = {x!r}")


def cdiv(a, b):
    """Integer division toward zero, as in C."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


# --- iris values and stops -------------------------------------------------------------

F_STOPS = [F(x) for x in (0.7, 1, 1.4, 2, 2.8, 4, 5.6, 8, 11, 16, 22, 32)]
FULL_STOPS = [F(x) for x in (1.0, 1.4, 2.0, 2.8, 4.0, 5.6, 8.0, 11, 16, 22, 32, 45, 64, 1001, 1001)]


def iris_value_to_tstop(v):
    if v < 0:
        return 0.0
    stops = div(F(v + 50), 1000.0)
    return exp2f(mul(sub(stops, 1.0), 0.5))


def tstop_to_iris_value(t):
    return add(1000.0, mul(mul(2.0, log2f(t)), 1000.0))


def f_number_to_stop_index(x):
    for i in range(1, 12):
        if x <= F_STOPS[i]:
            part = div(sub(x, F_STOPS[i - 1]), sub(F_STOPS[i], F_STOPS[i - 1]))
            return mul(add(part, F(i - 1)), 1000.0)
    return 12000.0


def stop_index_to_f_number(v):
    s = div(v, 1000.0)
    i = 0 if s < 0 else trunc(s)
    if i > 11:
        return 32.0
    if i == 11:
        return F_STOPS[11]
    return add(F_STOPS[i], mul(sub(F_STOPS[i + 1], F_STOPS[i]), sub(s, F(i))))


def iris_code_to_value(code):
    if code < 0x6000:
        return 0xFFFD
    return (((65535000 - code * 1000) >> 12) + 1000) & 0xFFFF


def stop_code_to_t_number(code):
    index = min(code >> 12, 12)
    fraction = F((code & 0xFFF) / 4096)
    return exp2f(div(add(F(index), fraction), 2.0))


def normalise_stop(t_number, tenths, index, fraction):
    """Returns the normalised record (t_number, tenths, index, fraction)."""
    t_number, fraction = F(t_number), F(fraction)
    if index == 0 and t_number != 0:
        index = 0
        for i in range(1, len(FULL_STOPS)):
            if FULL_STOPS[i] <= t_number:
                index = i
        return t_number, tenths, index, mul(F(tenths), F(0.1))
    if index != 0 and t_number == 0:
        # decision: the table is read no further than its last end mark.
        def table(i):
            return FULL_STOPS[min(i, len(FULL_STOPS) - 1)]
        r = round_half_away(mul(fraction, 10.0))
        if r == 10:
            return table(index + 1), 0, index, fraction
        return table(index), r, index, fraction
    return t_number, tenths, index, fraction


# --- 16-bit codings --------------------------------------------------------------------

def decode_exponent16(code):
    code &= 0xFFFF
    if code == 0xFFFF:
        return 600000.0
    e = code >> 12
    if e >= 8:
        e -= 16
    m = code & 0xFFF
    # The exact value, rounded once.
    return F(m * 10 ** e) if e >= 0 else F(m / 10 ** -e)


def encode_exponent16(x, from_inch):
    if from_inch:
        x = cdiv(x * 127 + 2500, 5000)
    b = min(x, 10 ** 9)
    if x < 4096:
        return 0xD000 | (b & 0xFFF)
    e = -3
    while True:
        m = b // 10
        e += 1
        if b < 40960:
            return ((e << 12) & 0xF000) | (m & 0xFFF)
        b = m


def decode_decade16(code):
    code &= 0xFFFF
    if code == 0xFFFF:
        return 600000.0
    k = code >> 14
    return F((code & 0x3FFF) / 10 ** (4 - k))


def encode_decade16(x):
    x = F(x)
    if x < 0:
        return 0xFFFF
    for half, limit, count, tag in ((0.00005, 1.6384, 10000.0, 0), (0.0005, 16.384, 1000.0, 0x4000),
                                    (0.005, 163.84, 100.0, 0x8000), (0.05, 1638.4, 10.0, 0xC000)):
        a = add(x, F(half))
        if a < F(limit):
            product = mul(a, count)
            return (trunc(product) + tag) & 0xFFFF
    return 0xFFFF


# --- distances -------------------------------------------------------------------------

def round_distance(unit, scale, digits, x):
    x = F(x)
    if not x > 0:   # decision: 0 and NaN give 0 like negative values (log10(0) is -inf)
        return 0.0
    if math.isinf(x):
        return x
    if unit == 1:
        v = div(x, F(25.4))
        if v >= 60000:
            q = div(add(v, 180.0), 360.0)
            return mul(F(trunc(q)), 360.0)
        # decision: half a step is a float (with 1 / 2 in integers nothing below 60 rounds).
        s = 12.0 if v >= 180 else 6.0 if v >= 120 else 3.0 if v >= 60 else 1.0
        q = div(add(v, div(s, 2.0)), s)
        return mul(s, F(trunc(q)))
    # Significant digits, computed exactly: the decade of scale * x, then x rounded.
    p = Fraction(F(scale * x)) if scale * x < 3e38 else None
    if p is None or p <= 0:
        return 0.0 if p is not None else x
    b = 0
    while p >= 10 ** (b + 1):
        b += 1
    while p < Fraction(10) ** b:
        b -= 1
    shifted = Fraction(x) * Fraction(10) ** (digits - b) + Fraction(1, 2)
    check_margin(float(shifted), f"significant digits of {x}")
    whole = math.floor(shifted)
    exponent = b - digits
    return F(whole * 10 ** exponent) if exponent >= 0 else F(whole / 10 ** -exponent)


def inch_split(v):
    """Whole feet (with a thousandth of a foot of slack) and the unclamped rest."""
    q = add(div(v, 12.0), F(0.001))
    feet = trunc(q)
    return feet, sub(v, mul(F(feet), 12.0))


def inch_to_feet_inch(v):
    feet, rest = inch_split(F(v))
    return max(rest, 0.0), feet


def meter_to_feet_inch(m):
    return inch_to_feet_inch(div(F(m), F(0.0254)))


def feet_inch_to_meter(feet, inches):
    return mul(add(mul(F(feet), 12.0), F(inches)), F(0.0254))


def trim_trailing_zeros(text):
    if "." not in text:     # decision: zeros of a whole number are not decimals
        return text
    text = text.rstrip("0")
    return text[:-1] if text.endswith(".") else text


def two_decimals(x):
    return trim_trailing_zeros("%.2f" % x)


def format_distance(unit, x):
    """(main, suffix)"""
    x = F(x)
    if x == INF:
        return "∞", ""
    if unit == 1:
        feet, rest = inch_split(div(x, F(0.0254)))
        if rest < 0:
            return (str(feet), "") if feet != 0 else ("0", '"')
        if feet != 0:
            return str(feet), two_decimals(rest) if rest > F(0.01) else ""
        return two_decimals(rest), '"'
    text = two_decimals(x)
    if "." in text:
        point = text.index(".")
        return text[:point], text[point:]
    return text, ""


STOP_NAMES = ["0.7", "1", "1.4", "2", "2.8", "4", "5.6", "8", "11", "16", "22", "32"]
SUPERSCRIPT = "⁰¹²³⁴⁵⁶⁷⁸⁹"
SUBSCRIPT = "₀₁₂₃₄₅₆₇₈₉"


def format_iris_value(value, d, symbols):
    """(text, stop text, remainder or None)"""
    if value < 0:
        return {-2: "CL", -3: "→CL"}.get(value, ""), "CL", None
    step = cdiv(1000, d) if d != 0 else 0
    v = value + cdiv(step, 2)
    n = cdiv(v, step) if step != 0 else 0
    f = cdiv(n, d) if d != 0 else 0
    if f > 11:
        return "CL", "CL", None
    r = n - d * f
    if symbols:
        # decision: a numerator of 10 or more is written digit by digit, like the denominator
        num = "".join(SUPERSCRIPT[int(c)] for c in str(r))
        den = "".join(SUBSCRIPT[int(c)] for c in str(d)) if d != 0 else ""
    else:
        num, den = str(r), str(d)
    return f"{STOP_NAMES[f]} {num}/{den}", STOP_NAMES[f], r


def moving_average_steps(capacity, steps):
    samples = []
    out = []
    for n, x in steps:
        x = F(x)
        if n == 0:
            out.append((n, x, x))
            continue
        total = 0.0
        for s in samples[max(len(samples) - n, 0):]:
            total = add(total, s)
        if len(samples) < capacity:
            samples.append(x)
        elif capacity > 0:   # decision: a buffer of no samples keeps none
            samples = samples[1:] + [x]
        out.append((n, x, div(total, F(n))))
    return out


# --- lens tables -----------------------------------------------------------------------

USED = 4


class Table:
    def __init__(self, name, entries, lower=0, upper=65535, active=True, size=None):
        self.name = name
        self.entries = [(flags, enc, F(val)) for flags, enc, val in entries]
        self.lower, self.upper, self.active = lower, upper, active
        self.size = len(entries) if size is None else size


def find_bracket(table, key):
    """The bracket walk: (i0, i1) shift along the used entries; also the used count."""
    i0 = i1 = 0
    previous = 0.0
    count = 0
    used = 0
    for j in range(min(max(table.size, 0), 256)):
        flags, enc, val = table.entries[j]
        if not flags & USED:
            continue
        used += 1
        k = key(enc, val)
        i0, i1 = i1, j
        if count == 0:
            previous, count = k, 1
            continue
        if (k < 0) != (previous < 0):
            break
        if count == 1 and abs(k) > abs(previous):
            break
        previous, count = k, count + 1
    return i0, i1, used


def linear_value(table, x):
    if table.size < 1:
        return 0.0
    i0, i1, used = find_bracket(table, lambda enc, val: F(enc - x))
    # decision: no used entry gives 0, a single one its own value, a pair at one encoder
    # value its first entry's value (the plain quotient divides by zero).
    if used == 0:
        return 0.0
    _, v0, e0 = table.entries[i0]
    _, v1, e1 = table.entries[i1]
    if used == 1:
        return e1
    if v1 == v0:
        return e0
    return add(e0, mul(div(sub(e1, e0), F(v1 - v0)), F(x - v0)))


def abs_value(table, value, thousandth):
    if table.size < 1:
        return 0
    v = mul(F(value), F(0.001)) if thousandth else F(value)
    i0, i1, used = find_bracket(table, lambda enc, val: sub(val, v))
    if used == 0:
        return 0
    _, v0, e0 = table.entries[i0]
    _, v1, e1 = table.entries[i1]
    if used == 1:
        return v1
    if e1 == e0:
        return v0
    result = add(F(v0), mul(div(F(v1 - v0), sub(e1, e0)), sub(v, e0)))
    # decision: rounded to the nearest count (cutting misses table points by one)
    return round_half_away(result)


def normalize(table, enc):
    if table.upper == table.lower:   # decision: equal bounds give 0
        return 0.0
    x = div(F(enc - table.lower), F(table.upper - table.lower))
    return 0.0 if x < 0 else 1.0 if x > 1 else x


def normalized_from_value(table, thousandth, value):
    enc = abs_value(table, value, thousandth)
    return normalize(table, enc) if table.active else 0.0


def table_encoder(table, fraction):
    r = add(F(table.lower), mul(F(table.upper - table.lower), F(fraction)))
    return trunc(r)


# The tables. Focus tables hold reciprocal millimetres, iris tables iris values.
FOCUS = Table("focus", [
    (7, 1000, 1 / 300), (7, 10000, 1 / 500), (3, 17000, 1 / 600), (7, 25000, 1 / 1000),
    (7, 40000, 1 / 2000), (7, 52000, 1 / 5000), (7, 60000, 0.0)], lower=1000, upper=60000)
FOCUS_IMPERIAL = Table("focusImperial", [
    (7, 2000, 1 / 304.8), (7, 30000, 1 / 1219.2), (7, 58000, 0.0)], lower=2000, upper=58000)
IRIS = Table("iris", [
    (7, 500, 1000), (7, 10000, 2000), (7, 20000, 3000), (1, 26000, 9999), (7, 32000, 4000),
    (7, 45000, 5500), (7, 64000, 11000)], lower=64000, upper=500)
NON_MONOTONIC = Table("nonMonotonic", [
    (4, 0, 10), (4, 100, 20), (4, 250, 15), (4, 200, 30), (4, 400, 25)], lower=0, upper=400)
ONE_ENTRY = Table("oneEntry", [(4, 300, 2.5)], lower=0, upper=1000)
ONE_USED = Table("oneUsed", [(3, 100, 1.0), (4, 500, 7.0), (0, 900, 3.0)], lower=0, upper=1000)
NONE_USED = Table("noneUsed", [(3, 100, 1.0), (2, 500, 7.0)], lower=0, upper=1000)
EMPTY = Table("empty", [(4, 100, 1.0)], size=0, lower=0, upper=1000)
FLAT_END = Table("flatEnd", [(4, 0, 0.0), (4, 100, 10.0), (4, 100, 10.0)], lower=0, upper=100)
EQUAL_BOUNDS = Table("equalBounds", [(4, 0, 0.0), (4, 1000, 5.0)], lower=500, upper=500)
# More entries claimed than the record holds: the list ends after 256.
OVERSIZED = Table("oversized", [(4, 100 * i, float(i)) for i in range(256)], size=300, lower=0, upper=25500)
# Depth of field and filter range: linear scales, so positions read back as distances.
DOF_FOCUS = Table("dofFocus", [(7, 0, 1 / 500), (7, 60000, 0.0)], lower=0, upper=60000)
IRIS_LINEAR = Table("irisLinear", [(7, 0, 0.0), (7, 20000, 20000.0)], lower=0, upper=20000)

TABLES = [FOCUS, FOCUS_IMPERIAL, IRIS, NON_MONOTONIC, ONE_ENTRY, ONE_USED, NONE_USED, EMPTY, FLAT_END,
          EQUAL_BOUNDS, OVERSIZED, DOF_FOCUS, IRIS_LINEAR]


def table_index(table):
    return TABLES.index(table)


# --- depth of field, filter range, diopter ---------------------------------------------

def focus_distance_to_position(meter, imperial, d):
    table = meter if meter.active else imperial if imperial.active else None
    if table is None:
        return 0.0
    return normalize(table, abs_value(table, div(1.0, F(d)), True))


def motor_to_table_position(table, lens_type, bnd_lower, bnd_upper, x):
    if not table.active:
        return F(x)
    lo, hi = (table.lower, table.upper) if lens_type in (2, 7) else (bnd_lower, bnd_upper)
    r = add(F(lo), mul(F(hi - lo), F(x)))
    return normalize(table, trunc(r))


def depth_of_field(s):
    """s: scenario dict. Returns (result, near or None, far or None)."""
    if s.get("programming"):
        return False, None, None
    table = DOF_FOCUS
    a = s["aefl"]
    if a == 0:
        if s.get("manualFocal", 0) > 0:
            a = trunc(mul(F(s["manualFocal"]), 1000.0))
        else:
            return False, None, None
    p = mul(F(s["pupil"]), F(0.001))
    if s["motorValid"]:
        c = linear_value(table, table_encoder(table, s["target"]))
        e = -1.0 if c == 0 else div(1.0, c)
    elif s["camMeters"] > 0:
        e = mul(F(s["camMeters"]), 1000.0)   # decision: the camera's metres in millimetres
    else:
        return False, None, None
    l = -1.0 if e == -1 else sub(e, p)
    if s["iris"] > 0:
        n = iris_value_to_tstop(s["iris"])
    else:
        return False, None, None
    f = mul(F(a), F(0.001))
    h = div(div(mul(f, f), n), F(s["coc"]))
    if not (h > 0 and not math.isinf(h)):   # decision: no finite hyperfocal distance, no limits
        return False, None, None
    far_beyond = -1.0 if bool(s["knobReverse"]) == bool(s["inverted"]) else 2.0
    if l <= -1:
        return True, normalized_from_value(table, True, div(1000.0, h)), far_beyond
    near = add(div(mul(l, h), sub(add(l, h), f)), p)
    near_pos = normalized_from_value(table, True, div(1000.0, near))
    if l < add(f, h):
        far = add(div(mul(l, h), sub(h, sub(l, f))), p)
        return True, near_pos, normalized_from_value(table, True, div(1000.0, far))
    return True, near_pos, far_beyond


def cinefade_range(code, safe_area, table):
    index = min(code >> 12, 12)
    exact = 1000 + 1000 * (index + Fraction(code & 0xFFF, 4096))
    check_margin(float(exact), f"iris value of filter code {code:#x}", margin=0.01, at_half=True)
    start = round_half_away(exact)   # decision: rounded, not cut
    span = 5000 if safe_area else 8000
    end = start - span if start > span else 0

    def position(value):
        return normalize(table, abs_value(table, float(value), False)) if table.active else 0.0
    return position(start), position(end)


def correct_focus_distance(a, k, x):
    a, k, x = F(a), F(k), F(x)
    if x <= a:
        return a
    return add(a, div(1.0, add(div(1.0, sub(x, a)), k)))


DIOPTER_CURVE = [F(v) for v in (0.40, 0.36, 0.33, 0.31, 0.30, 0.28, 0.25, 0.21, 0.18, 0.16,
                                0.15, 0.13, 0.12, 0.11, 0.10, 0.09)]


def focus_compensation(s, x):
    x = F(x)
    if not s["enabled"] or not s["active"] or s["camPresent"]:
        return x
    if s["type"] == 1:
        return correct_focus_distance(s["dDistance"], s["dPower"], x)
    if s["type"] != 2:
        return x
    c = div(F(s["entrancePupil"]), 1e6) if s["entrancePupil"] != 0 else F(s["staticPupil"])
    if c == INF:
        return x
    if s["aefl"] > 0:
        g = div(F(s["aefl"] // 1000), 1000.0)
    elif s["camFocal"] > 0:
        g = div(F(s["camFocalRaw"]), 1000.0)
    elif s["manualFocal"] > 0:
        g = div(F(s["manualFocal"]), 1000.0)
    else:
        g = 0.0
    f = mul(g, F(s["multiplier"]))
    if not f > 0:
        return x
    m = mul(F(s["camTStopRaw"]), 1000.0) if s["camTStopRaw"] > 0 else F(s["manualTStop"])
    if not m > 0:
        return x
    n = min(max(s["curveSize"], 0), 100)
    curve = DIOPTER_CURVE
    if n == 0:       # decision: without a curve there is no model
        return x
    t = sub(div(sub(m, 1000.0), 1000.0), F(s["curveStart"]))
    if n == 1:       # decision: a single value holds for every stop
        v = curve[0]
    else:
        tenths = mul(t, 10.0)
        u = max(trunc(tenths), 0)
        i0, i1 = (u, u + 1) if u < n - 1 else (n - 2, n - 1)
        # decision: the fraction counts from i0 (counted from u it is the
        # same inside the curve and starts again at every tenth beyond its end)
        v = add(curve[i0], mul(sub(curve[i1], curve[i0]), mul(sub(t, div(F(i0), 10.0)), 10.0)))
    shim = F(s["shim"])
    d = div(sub(v, sub(shim, F(s["shimTarget"]))), 1000.0)
    if d > 0 and x > add(add(add(div(mul(f, f), d), f), c), div(shim, 1000.0)):
        return INF
    r = add(add(add(div(1.0, sub(div(1.0, sub(sub(x, c), f)), div(d, mul(f, f)))), f), c), div(shim, 1000.0))
    return INF if r <= 0 else r


PRIME_TR = [(12, 262.5), (15, 203.0), (18, 189.5), (21, 183.4), (25, 177.6), (29, 165.8), (35, 162.1),
            (40, 159.3), (47, 155.8), (58, 143.9), (75, 115.5), (96, 85.4), (125, 52.6), (150, 54.5),
            (200, 34.9), (280, 36.9)]
PRIME_VN = [(10.5, 160.3), (14, 151.9), (18, 134.3), (21, 131.6), (24, 131.8), (28, 118.8), (32, 119.5),
            (40, 117.2), (47, 124.5), (58, 115.6), (75, 119.9), (105, 122.7), (150, 131.5), (250, 128.3)]
ZOOM_TM = [(16, 221.88, 32, 220.46), (24, 240.12, 75, 236.02), (45, 258.5, 135, 184.79), (65, 272.82, 300, -33.44)]


def match_series(text, prefix):
    at = text.find(prefix)
    if at < 0 or at + len(prefix) >= len(text):
        return False
    c = text[at + len(prefix)]
    return c == " " or c.isdigit()


def lens_series(brand, text):
    full = brand + " " + text
    for number, name in ((1, "KOVA TR"), (2, "KOVA TM"), (3, "KOVA VN")):
        if match_series(full, name):
            return number
    return 0


def static_pupil(s):
    """(result, p1, p2) for one lens seen for the first time."""
    series = lens_series(s["brand"], s["text"])
    if s["zoom"]:
        lo_f, hi_f = F(s["zoomMin"]), F(s["zoomMax"])
        p1 = p2 = INF
        if series == 2:
            for short, at_short, long, at_long in ZOOM_TM:
                if abs(sub(F(short), lo_f)) <= F(0.1) and abs(sub(F(long), hi_f)) <= F(0.1):
                    p1, p2 = div(F(at_short), 1000.0), div(F(at_long), 1000.0)
                    break
        if math.isinf(p1) or math.isinf(p2):
            return INF, p1, p2
        lo, hi = trunc(lo_f), trunc(hi_f)
        r = add(div(mul(sub(F(s["camFocal"]), F(lo)), sub(p2, p1)), F(hi - lo)), p1)
        return r, p1, p2
    if s["described"]:
        rows = PRIME_TR if series == 1 else PRIME_VN if series == 3 else []
        p1 = INF
        for focal, pupil in rows:
            if F(focal) == F(s["focal"]):
                p1 = div(F(pupil), 1000.0)
                break
        return p1, p1, None
    return INF, None, None


# --- output ----------------------------------------------------------------------------

def cfloat(x):
    x = F(x)
    if math.isnan(x):
        return "NAN"
    if math.isinf(x):
        return "-INFINITY" if x < 0 else "INFINITY"
    return x.hex() + "f"


def cstr(text):
    out = []
    for byte in text.encode("utf-8"):
        c = chr(byte)
        if c in '"\\':
            out.append("\\" + c)
        elif 32 <= byte < 127:
            out.append(c)
        else:
            out.append("\\%03o" % byte)
    return '"' + "".join(out) + '"'


def cbool(b):
    return "true" if b else "false"


class Writer:
    def __init__(self):
        self.parts = []

    def line(self, text=""):
        self.parts.append(text)

    def array(self, ctype, name, rows):
        self.line(f"inline constexpr {ctype} {name}[] = {{")
        for row in rows:
            self.line("    { " + ", ".join(row) + " },")
        self.line("};")
        self.line()


def header(w):
    w.line("// Written by tests/libs/calculations/reference.py at build time. Do not edit.")
    w.line("#pragma once")
    w.line("#include <cmath>")
    w.line("#include <cstdint>")
    w.line()
    w.line("namespace reference {")
    w.line()


def write(w, path):
    w.line("} // namespace reference")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(w.parts) + "\n")


def main():
    folder = sys.argv[1]
    codings = Writer()
    header(codings)
    w = Writer()
    header(w)

    # Iris conversions.
    w.array("struct { int value; float tStop; }", "irisValueToTStop",
            [[str(v), cfloat(iris_value_to_tstop(v))] for v in
             (-1000, -1, 0, 950, 1000, 1500, 2000, 3000, 4000, 5000, 5500, 8000, 11000, 12345, 2147483600)])
    w.array("struct { float tNumber; float value; }", "tStopToIrisValue",
            [[cfloat(t), cfloat(tstop_to_iris_value(F(t)))] for t in
             (0.5, 1.0, 1.4, 2.0, 2.8, 4.0, 4.7568, 5.6, 22.0, 32.0, 64.0)])
    w.array("struct { float fNumber; float stopIndex; }", "fNumberToStopIndex",
            [[cfloat(x), cfloat(f_number_to_stop_index(F(x)))] for x in
             (0.5, 0.7, 0.85, 1.0, 1.2, 1.4, 2.0, 2.4, 2.8, 3.5, 11.0, 13.0, 22.0, 27.0, 32.0, 33.0, 1000.0)])
    w.array("struct { float stopIndex; float fNumber; }", "stopIndexToFNumber",
            [[cfloat(v), cfloat(stop_index_to_f_number(F(v)))] for v in
             (-1500.0, -500.0, 0.0, 500.0, 1000.0, 1250.0, 2500.0, 4321.0, 9999.0, 10999.0, 11000.0,
              11500.0, 25000.0, 1e12)])
    codings.line("inline constexpr uint16_t irisCodeToValue[65536] = {")
    for start in range(0, 65536, 16):
        codings.line("    " + ", ".join(str(iris_code_to_value(c)) for c in range(start, start + 16)) + ",")
    codings.line("};")
    codings.line()

    # Stop codes and records.
    codes = sorted(set(list(range(0, 65536, 97)) + [0x0000, 0x0800, 0x1000, 0x27FF, 0x4800, 0xC000, 0xCFFF,
                                                     0xD000, 0xD800, 0xE800, 0xEFFF, 0xF000, 0xFFFF]))
    codings.array("struct { uint16_t code; float tNumber; }", "stopCodeToTNumber",
                  [[hex(c), cfloat(stop_code_to_t_number(c))] for c in codes])
    stop_records = [(2.8, 5, 0, 0.0), (1.4, 0, 0, 0.0), (2.0, 3, 0, 0.0), (2.7, 9, 0, 0.0), (64.0, 0, 0, 0.0),
                    (100.0, 2, 0, 0.0), (1.2, 4, 0, 0.0), (1001.0, 0, 0, 0.0), (0.0, 0, 3, 0.46),
                    (0.0, 0, 3, 0.97), (0.0, 0, 12, 0.3), (0.0, 0, 13, 0.96), (0.0, 0, 14, 0.99),
                    (0.0, 0, 15, 0.5), (0.0, 7, 0, 0.5), (2.8, 5, 4, 0.25)]
    rows = []
    for t, tenths, index, fraction in stop_records:
        nt, ntenths, nindex, nfraction = normalise_stop(t, tenths, index, fraction)
        rows.append([cfloat(t), str(tenths), str(index), cfloat(fraction),
                     cfloat(nt), str(ntenths), str(nindex), cfloat(nfraction)])
    w.array("struct { float tNumber; int tenths; int index; float fraction; float normalTNumber; "
            "int normalTenths; int normalIndex; float normalFraction; }", "irisStopNormalise", rows)

    # 16-bit codings.
    sample = sorted(set(list(range(0, 65536, 7)) + [0xFFFF, 0xFFFE, 0xD3E8, 0x03E8, 0x7FFF, 0x8000, 0xBFFF,
                                                    0xC000, 0x3FFF, 0x4000]))
    codings.array("struct { int code; float value; }", "decodeExponent16",
                  [[hex(c), cfloat(decode_exponent16(c))] for c in sample])
    codings.array("struct { int code; float value; }", "decodeDecade16",
                  [[hex(c), cfloat(decode_decade16(c))] for c in sample])
    exponent_inputs = [(x, False) for x in (-5, 0, 1, 999, 4095, 4096, 4099, 40959, 40960, 40969, 123456,
                                             1000000, 999999999, 1000000000, 2147483647)]
    exponent_inputs += [(x, True) for x in (0, 19, 20, 39, 40, 1000, 12000, 161259, 16913000, 2147483647)]
    w.array("struct { int thousandths; bool fromInchThousandths; uint16_t code; }", "encodeExponent16",
            [[str(x), cbool(inch), hex(encode_exponent16(x, inch))] for x, inch in exponent_inputs])
    w.array("struct { float value; uint16_t code; }", "encodeDecade16",
            [[cfloat(x), hex(encode_decade16(x))] for x in
             (-0.001, 0.0, 0.00004, 0.00006, 0.1234, 1.0, 1.6383, 1.63834, 1.6384, 2.5, 16.383, 16.384,
              99.99, 163.83, 163.84, 777.77, 1638.2, 1638.3, 1638.4, 5000.0, INF, NAN)])

    # Distances.
    distance_cases = [(1, 1, 1, x) for x in (-5.0, 0.0, 10.0, 1500.0, 1510.0, 1520.0, 1530.0, 1560.0, 1572.0,
                                             2000.0, 3100.0, 3300.0, 4600.0, 4700.0, 25400.0, 1524000.0,
                                             2000000.0, INF)]
    distance_cases += [(0, 1, 1, x) for x in (-1.0, 0.0, 0.00123, 0.0456, 0.456, 1.234, 1.26, 9.96, 10.0,
                                              12.3, 123.4, 987654.0, INF)]
    distance_cases += [(0, 1000, 2, x) for x in (0.1234, 2.3456, 17.777)]
    distance_cases += [(0, 1, 3, 3.14159), (0, 0, 1, 2.0), (0, -1, 1, 2.0)]
    w.array("struct { int unit; int scale; int digits; float x; float rounded; }", "roundDistance",
            [[str(u), str(s), str(d), cfloat(x), cfloat(round_distance(u, s, d, x))] for u, s, d, x in distance_cases])
    w.array("struct { float metres; float inches; int feet; }", "meterToFeetInch",
            [[cfloat(m)] + (lambda r: [cfloat(r[0]), str(r[1])])(meter_to_feet_inch(m)) for m in
             (0.0, 0.1, 0.3, 0.3048, 0.5, 1.0, 2.5, 3.0, 10.0, 100.0, -0.5)])
    w.array("struct { float inches; float rest; int feet; }", "inchToFeetInch",
            [[cfloat(v)] + (lambda r: [cfloat(r[0]), str(r[1])])(inch_to_feet_inch(v)) for v in
             (0.0, 5.5, 11.5, 11.99, 12.0, 13.25, 23.995, 30.0, 100.0, -3.0)])
    w.array("struct { int feet; float inches; float metres; }", "feetInchToMeter",
            [[str(f), cfloat(i), cfloat(feet_inch_to_meter(f, i))] for f, i in
             ((0, 0.0), (1, 0.0), (2, 0.0), (5, 6.5), (0, 11.0), (10, 3.0), (-1, 0.0))])
    w.array("struct { int unit; float metres; const char* main; const char* suffix; }", "formatDistance",
            [[str(u), cfloat(x)] + [cstr(t) for t in format_distance(u, x)] for u, x in
             ((0, 2.0), (0, 2.5), (0, 0.456), (0, 12.345), (0, 100.0), (0, 0.004), (0, 0.0), (0, -1.5), (0, INF),
              (1, 0.3048), (1, 0.5), (1, 0.1524), (1, 1.0), (1, 3.0), (1, 3.05), (1, 0.0), (1, -0.1),
              (1, -1.0), (1, INF), (2, 1.25))])
    iris_cases = [(v, d, sym) for v in (0, 999, 1000, 1400, 2333, 2500, 5667, 11000, 11500, 11900, 11999, 12000)
                  for d, sym in ((3, False), (3, True), (10, False), (10, True), (1, False), (2, True))]
    iris_cases += [(-1, 3, False), (-2, 3, False), (-3, 3, True), (5000, 0, False), (5000, 0, True),
                   (4321, 7, True), (4321, 2000, False), (2147483647, 3, False)]
    rows = []
    for v, d, sym in iris_cases:
        text, stop, r = format_iris_value(v, d, sym)
        rows.append([str(v), str(d), cbool(sym), cstr(text), cstr(stop), str(-999 if r is None else r)])
    w.array("struct { int value; int denominator; bool useSymbols; const char* text; const char* stopText; "
            "int remainder; }", "formatIrisValue", rows)

    # Moving averages: (sequence, capacity, n, x, mean).
    sequences = [
        (25, [(1, 1.0), (1, 2.0), (3, 3.0), (3, 4.0), (3, 5.0), (0, 9.0), (2, 0.1), (2, 0.7)]),
        (3, [(5, 1.5), (5, 2.5), (5, 3.5), (5, 4.5), (5, 5.5), (2, 6.5), (3, 7.25)]),
        (0, [(1, 4.0), (2, 5.0)]),
        (25, [(25, 0.1 * i) for i in range(40)]),
    ]
    rows = []
    for number, (capacity, steps) in enumerate(sequences):
        for n, x, mean in moving_average_steps(capacity, steps):
            rows.append([str(number), str(capacity), str(n), cfloat(x), cfloat(mean)])
    w.array("struct { int sequence; unsigned capacity; unsigned n; float x; float mean; }", "movingAverage", rows)

    # Lens tables.
    w.line("struct TableEntry { int32_t flags; int32_t encoder; float engraved; };")
    w.line("struct Table { const char* name; bool active; int32_t lower; int32_t upper; int32_t size; "
           "const TableEntry* entries; int entryCount; };")
    w.line()
    for t in TABLES:
        w.array("TableEntry", t.name + "Entries", [[str(f), str(e), cfloat(v)] for f, e, v in t.entries])
    w.line("inline constexpr Table tables[] = {")
    for t in TABLES:
        w.line(f"    {{ {cstr(t.name)}, {cbool(t.active)}, {t.lower}, {t.upper}, {t.size}, {t.name}Entries, "
               f"{len(t.entries)} }},")
    w.line("};")
    w.line()
    w.line("enum TableIndex { " + ", ".join(f"{t.name}Table = {table_index(t)}" for t in TABLES) + " };")
    w.line()

    linear = []
    absolute = []
    for t in TABLES:
        used = [(e, v) for f, e, v in t.entries[:min(max(t.size, 0), 256)] if f & USED]
        points = sorted(set([e for _, e, _ in t.entries] + [e + 1 for _, e, _ in t.entries]))
        mids = [(a + b) // 2 for a, b in zip(points, points[1:])]
        beyond = [min(points) - 5000, max(points) + 5000, min(points) - 1, max(points) + 7]
        for x in sorted(set(points + mids + beyond)):
            linear.append([str(table_index(t)), str(x), cfloat(linear_value(t, x))])
        values = sorted(set(v for _, v in used)) if used else [0.0, 1.0]
        value_mids = [add(a, div(sub(b, a), 3.0)) for a, b in zip(values, values[1:])]
        spread = (values[-1] - values[0]) or 1.0
        value_beyond = [sub(values[0], F(spread / 7)), add(values[-1], F(spread / 5))]
        for v in values + value_mids + value_beyond:
            absolute.append([str(table_index(t)), cfloat(v), "false", str(abs_value(t, v, False))])
    for v in (3.333, 2.0, 1.0, 0.9, 0.2, 0.0, -0.1):
        absolute.append([str(table_index(FOCUS)), cfloat(v), "true", str(abs_value(FOCUS, v, True))])
    w.array("struct { int table; int encoder; float value; }", "linearValue", linear)
    w.array("struct { int table; float value; bool scaleThousandth; int encoder; }", "absValue", absolute)

    normal = []
    for t in (FOCUS, IRIS, EQUAL_BOUNDS):
        for x in (t.lower - 100, t.lower, t.lower + 1, (t.lower + t.upper) // 2, 33333, t.upper - 1, t.upper,
                  t.upper + 100, -2147483648, 2147483647):
            normal.append([str(table_index(t)), str(x), cfloat(normalize(t, x))])
    w.array("struct { int table; int encoder; float position; }", "normalize", normal)

    focus_positions = []
    for d in (0.3, 0.4, 0.5, 0.75, 1.0, 2.0, 3.0, 5.0, 10.0, 100.0, 1e6, 0.2, 0.1, INF):
        for meter_active, imperial_active in ((True, True), (False, True), (False, False)):
            FOCUS.active, FOCUS_IMPERIAL.active = meter_active, imperial_active
            focus_positions.append([cfloat(d), cbool(meter_active), cbool(imperial_active),
                                    cfloat(focus_distance_to_position(FOCUS, FOCUS_IMPERIAL, d))])
    FOCUS.active = FOCUS_IMPERIAL.active = True
    w.array("struct { float metres; bool meterActive; bool imperialActive; float position; }",
            "focusDistanceToPosition", focus_positions)

    motor_cases = []
    for lens_type in (0, 2, 3, 7):
        for x in (0.0, 0.25, 0.5, 0.8, 1.0):
            motor_cases.append([str(lens_type), cfloat(x),
                                cfloat(motor_to_table_position(FOCUS, lens_type, 5000, 45000, x))])
    w.array("struct { int lensType; float x; float position; }", "motorToTablePosition", motor_cases)

    # Depth of field on DOF_FOCUS: position p = 1 - 500 / distance in mm.
    base = dict(aefl=50000, pupil=0, target=0.5, iris=5000, coc=0.03, knobReverse=False, inverted=False,
                camMeters=0.0, motorValid=True)
    dof = [
        ("focus at 1 m", dict(base, target=0.5)),
        ("pupil 120 mm", dict(base, target=0.5, pupil=120000)),
        ("wide open, close", dict(base, target=0.2, iris=2000, aefl=35000)),
        ("long lens", dict(base, target=0.9, aefl=135000, coc=0.025)),
        ("beyond hyperfocal", dict(base, target=0.98, aefl=18000)),
        ("beyond hyperfocal reversed knob", dict(base, target=0.98, aefl=18000, knobReverse=True)),
        ("beyond hyperfocal both reversed", dict(base, target=0.98, aefl=18000, knobReverse=True, inverted=True)),
        ("focus at infinity", dict(base, target=1.0)),
        ("focus at infinity inverted table", dict(base, target=1.0, inverted=True)),
        ("camera distance", dict(base, motorValid=False, camMeters=1.0)),
        ("manual focal length", dict(base, aefl=0, manualFocal=85.0)),
        ("no focal length", dict(base, aefl=0)),
        ("no focus distance", dict(base, motorValid=False)),
        ("no stop", dict(base, iris=0)),
        ("no circle of confusion", dict(base, coc=0.0)),
        ("lens programming", dict(base, programming=True)),
    ]
    rows = []
    for name, s in dof:
        result, near, far = depth_of_field(s)
        rows.append([cstr(name), str(s["aefl"]), cfloat(s.get("manualFocal", 0.0)), str(s["pupil"]),
                     cfloat(s["target"]), str(s["iris"]), cfloat(s["coc"]), cbool(s["knobReverse"]),
                     cbool(s["inverted"]), cfloat(s["camMeters"]), cbool(s["motorValid"]),
                     cbool(s.get("programming", False)), cbool(result),
                     cbool(near is not None), cfloat(near or 0.0), cbool(far is not None), cfloat(far or 0.0)])
    w.array("struct { const char* name; int axialEffFocalLength; float manualFocalLength; int entrancePupil; "
            "float focusTarget; int lensActIris; float circleOfConfusion; bool knobReverse; bool tableInverted; "
            "float camFocusDistanceMeter; bool focusMotorValid; bool lensProgramming; bool result; "
            "bool nearPublished; float near; bool farPublished; float far; }", "depthOfField", rows)

    rows = []
    for code in (0x0000, 0x0800, 0x2200, 0x4000, 0x4800, 0x6000, 0x8000, 0xA123, 0xB000, 0xC000, 0xCFFF,
                 0xF000, 0xFFFF):
        for safe in (False, True):
            start, end = cinefade_range(code, safe, IRIS_LINEAR)
            rows.append([hex(code), cbool(safe), cfloat(start), cfloat(end)])
    w.array("struct { int code; bool safeArea; float start; float end; }", "cinefadeRange", rows)

    rows = []
    for a, k, x in ((0.3, 2.0, 0.2), (0.3, 2.0, 0.3), (0.3, 2.0, 0.31), (0.3, 2.0, 1.0), (0.3, 2.0, 5.0),
                    (0.3, 2.0, INF), (0.5, 0.5, 2.0), (0.0, 1.0, 1.0), (0.25, 0.0, 1.0)):
        rows.append([cfloat(a), cfloat(k), cfloat(x), cfloat(correct_focus_distance(a, k, x))])
    w.array("struct { float diopterDistance; float diopterPower; float x; float corrected; }",
            "correctFocusDistance", rows)

    w.array("float", "diopterCurveValues", [[cfloat(v)] for v in DIOPTER_CURVE])
    rear = dict(enabled=True, active=True, camPresent=False, type=2, dDistance=0.3, dPower=2.0,
                entrancePupil=150000, staticPupil=INF, aefl=50000, camFocal=0.0, camFocalRaw=0.0,
                manualFocal=0.0, multiplier=1.0, camTStopRaw=0.0, manualTStop=4000.0, curveSize=16,
                curveStart=1.0, shim=0.5, shimTarget=0.5)
    compensation = [
        ("rear", rear, (0.5, 1.0, 2.0, 0.25)),
        ("rear beyond its limit", rear, (9.0, 50.0, INF)),
        ("rear camera stop", dict(rear, camTStopRaw=5.6), (1.0, 3.0)),
        ("rear shim thicker", dict(rear, shim=0.8), (1.0, 2.0)),
        ("rear shim thinner", dict(rear, shim=0.1), (1.0, 2.0)),
        ("rear camera focal length", dict(rear, aefl=0, camFocal=50.0, camFocalRaw=75.0), (1.0,)),
        ("rear manual focal length", dict(rear, aefl=0, manualFocal=35.0, multiplier=1.5), (1.0,)),
        ("rear before the curve", dict(rear, manualTStop=1500.0), (1.0,)),
        ("rear beyond the curve", dict(rear, manualTStop=6500.0), (1.0,)),
        ("rear far beyond the curve", dict(rear, manualTStop=9800.0, curveSize=8), (1.0,)),
        ("rear curve of one value", dict(rear, curveSize=1), (1.0,)),
        ("rear curve of two values", dict(rear, curveSize=2, manualTStop=3000.0), (1.0,)),
        ("rear without a curve", dict(rear, curveSize=0), (1.0,)),
        ("rear curve size beyond the array", dict(rear, curveSize=1000, manualTStop=2000.0), (1.0,)),
        ("rear negative result", dict(rear, shim=-3.0, shimTarget=0.0), (0.2,)),
        ("rear without focal length", dict(rear, aefl=0), (1.0,)),
        ("rear without stop", dict(rear, manualTStop=0.0), (1.0,)),
        ("rear without pupil", dict(rear, entrancePupil=0), (1.0,)),
        ("front", dict(rear, type=1), (0.2, 1.0, INF)),
        ("no diopter type", dict(rear, type=0), (1.0,)),
        ("not enabled", dict(rear, enabled=False), (1.0,)),
        ("diopter off", dict(rear, active=False), (1.0,)),
        ("camera has its own diopter", dict(rear, camPresent=True), (1.0,)),
    ]
    rows = []
    for name, s, xs in compensation:
        for x in xs:
            rows.append([cstr(name), cbool(s["enabled"]), cbool(s["active"]), cbool(s["camPresent"]), str(s["type"]),
                         cfloat(s["dDistance"]), cfloat(s["dPower"]), str(s["entrancePupil"]), str(s["aefl"]),
                         cfloat(s["camFocal"]), cfloat(s["camFocalRaw"]), cfloat(s["manualFocal"]),
                         cfloat(s["multiplier"]), cfloat(s["camTStopRaw"]), cfloat(s["manualTStop"]),
                         str(s["curveSize"]), cfloat(s["curveStart"]), cfloat(s["shim"]), cfloat(s["shimTarget"]),
                         cfloat(x), cfloat(focus_compensation(s, x))])
    w.array("struct { const char* name; bool enabled; bool diopterActive; bool camDiopterPresent; int diopterType; "
            "float diopterDistance; float diopterPower; int entrancePupil; int axialEffFocalLength; "
            "float camFocalLength; float camFocalLengthRaw; float manualFocalLength; float multiplier; "
            "float camTStopRaw; float manualTStop; int curveSize; float curveStart; float shim; float shimTarget; "
            "float x; float compensated; }", "focusCompensation", rows)

    series_cases = [("KOVA", "TR 25", 1), ("KOVA", "TR25", 1), ("KOVA", "TR", 0), ("KOVA", "TRX 25", 0),
                    ("KOVA", "TM 24-75", 2), ("KOVA", "VN 40", 3), ("", "KOVA VN 40", 3), ("kova", "TR 25", 0),
                    ("KOVA", "TR-25 KOVA TM 16", 2), ("KOVA", "TRX KOVA TR 25", 0), ("Other", "KOVA TM 16-32", 2), ("KOVA", "", 0)]
    w.array("struct { const char* brand; const char* text; int series; }", "lensSeries",
            [[cstr(b), cstr(t), str(lens_series(b, t))] for b, t, _ in series_cases])
    for b, t, expected in series_cases:
        assert lens_series(b, t) == expected, (b, t)

    pupil_cases = [
        ("TR 25", dict(zoom=False, described=True, focal=25, brand="KOVA", text="TR 25")),
        ("TR 26 not in the table", dict(zoom=False, described=True, focal=26, brand="KOVA", text="TR 26")),
        ("VN 14", dict(zoom=False, described=True, focal=14, brand="KOVA", text="VN 14")),
        ("other brand", dict(zoom=False, described=True, focal=25, brand="Else", text="Prime 25")),
        ("no description", dict(zoom=False, described=False, focal=25, brand="KOVA", text="TR 25")),
        ("TM 24-75 at 50", dict(zoom=True, zoomMin=24.0, zoomMax=75.0, camFocal=50.0, described=True, focal=0,
                                brand="KOVA", text="TM 24-75")),
        ("TM 16-32 within 0.1", dict(zoom=True, zoomMin=16.05, zoomMax=31.95, camFocal=20.0, described=True,
                                     focal=0, brand="KOVA", text="TM 16-32")),
        ("TM 45-135 at the long end", dict(zoom=True, zoomMin=45.0, zoomMax=135.0, camFocal=135.0,
                                           described=True, focal=0, brand="KOVA", text="TM 45-135")),
        ("TM range not in the table", dict(zoom=True, zoomMin=24.0, zoomMax=70.0, camFocal=50.0, described=True,
                                           focal=0, brand="KOVA", text="TM 24-70")),
        ("zoom of another series", dict(zoom=True, zoomMin=24.0, zoomMax=75.0, camFocal=50.0, described=True,
                                        focal=0, brand="KOVA", text="TR 24-75")),
    ]
    rows = []
    for name, s in pupil_cases:
        r, p1, p2 = static_pupil(s)
        rows.append([cstr(name), cbool(s["zoom"]), cfloat(s.get("zoomMin", 0.0)), cfloat(s.get("zoomMax", 0.0)),
                     cfloat(s.get("camFocal", 0.0)), cbool(s["described"]), str(s["focal"]), cstr(s["brand"]),
                     cstr(s["text"]), cfloat(r), cbool(p1 is not None), cfloat(p1 if p1 is not None else 0.0),
                     cbool(p2 is not None), cfloat(p2 if p2 is not None else 0.0)])
    w.array("struct { const char* name; bool zoomTableActive; float zoomMin; float zoomMax; float camFocalLength; "
            "bool descriptionLoaded; int focalLength; const char* brand; const char* text; float pupil; "
            "bool publishesFirst; float first; bool publishesSecond; float second; }", "staticEntrancePupil", rows)

    write(codings, folder + "/ReferenceCodings.h")
    write(w, folder + "/ReferenceValues.h")


if __name__ == "__main__":
    main()
