#!/usr/bin/python3
"""Reference values for the coefficient library, computed from the formulas
at 50 significant digits with mpmath (Debian package python3-mpmath).

The tests read the committed output (data/reference.txt) and need no mpmath.
Run again only when the grid changes:

    tests/cruncher/gen_reference.py > tests/cruncher/data/reference.txt

Each line: NAME KIND EXPECTED ARG...  KIND is "word" (a coefficient word,
compared in units of the 32-bit word), "near-word" (a word whose formula is
ill-conditioned in double at that input, allowed one unit) or "value" (a
user value, compared relatively). Arguments are the exact doubles passed, in the order the export
takes them; EXPECTED is the exact result of the formula for those doubles.
"""
import mpmath
from mpmath import mp, mpf

mp.dps = 50

Q31 = mpf(2) ** 31
Q30 = mpf(2) ** 30
Q29 = mpf(2) ** 29
DBW = mpf(2) ** 23
RAD_PER_HZ = mpf("0.0001308996938995747")
INV_2PI = mpf("0.15915494309189535")
INV_NYQ = mpf("4.1666666666666665e-05")
INV_CTRL = mpf("0.0003333333333333333")
PER_METRE = mpf("141.1764705882353")
PER_FOOT = mpf("43.03058823529412")

rows = []


def emit(name, kind, expected, *args):
    if not mpmath.isfinite(expected):
        raise ValueError("non-finite reference for %s%r" % (name, args))
    text = mpmath.nstr(expected, 30, min_fixed=-mpmath.inf, max_fixed=mpmath.inf)
    rows.append("%s %s %s %s" % (name, kind, text, " ".join(repr(float(a)) if isinstance(a, float) else str(a) for a in args)))


def lin(db):
    return mpmath.power(10, mpf(db) / 20)


def db(x):
    return 20 * mpmath.log10(x)


def w_of(hz):
    return mpf(hz) * RAD_PER_HZ


def hz_of(w):
    return w * 48000 * INV_2PI


def time_coef(t, rate):
    return (1 - mpmath.exp(-1 / (rate * mpf(t)))) * Q31


def time_inv(word, rate):
    return -1 / (rate * mpmath.log(1 - mpf(word) / Q31))


def k_of(D, w):
    return mpmath.sin(D) * mpmath.sin(w) / (2 * (mpmath.cos(D) - mpmath.cos(w)))


def bw_word(k, w):
    s = mpmath.sin(w)
    return (2 * k - s) / (2 * k + s) * Q31


def lower_edge(q, w):
    return (mpmath.sqrt(4 * q * q + 1) - 1) * w / (2 * q)


def trunc(x):
    return float(int(x))


def shelf(low, hz, gain):
    V = lin(gain)
    t = mpmath.tan(w_of(hz) / 2)
    if V < 1:
        t = t / V if low else t * V
    return (t - 1) / (t + 1) * Q31


def shelf_inv(low, word, gain):
    y = mpf(word) / Q31
    t = (1 + y) / (1 - y)
    V = lin(gain)
    if V < 1:
        t = t * V if low else t / V
    return hz_of(2 * mpmath.atan(t))


def paraeq_bw(hz, gain, octaves):
    w = w_of(hz)
    A = mpmath.power(2, mpf(octaves) / 2)
    q = A / (A * A - 1)
    k = k_of(lower_edge(q, w), w)
    if gain < 0:
        k *= lin(gain)
    return bw_word(k, w)


def hplp(sel, order, hz, gain, bypass):
    w = w_of(hz)
    w = min(max(w, mpf(3.272492347489368e-7)), mpf(2.8797932657906435))
    V = lin(gain)
    sections = int((order + 1) / 2)  # toward zero
    count = 0 if bypass else order
    out = []
    for i in range(2):
        cosine = mpmath.cos(w) * Q31
        if i >= sections or count == 0:
            out.append((mpf(0), cosine, mpf(-1)))
        elif count == 1:
            s, c = mpmath.sin(w), mpmath.cos(w)
            out.append(((s + c - 1) / (c - s - 1) * Q31, cosine, mpf(0)))
            count = 0
        else:
            theta = (2 * (order // 2 - i) - 1) * mpmath.pi / (2 * order)
            r = 2 * mpmath.sin(theta) * mpmath.sin(w)
            k = (2 - r) / (2 + r)
            if w > mpmath.pi / 2:
                k = -k
            out.append((k * Q31, cosine, mpf(1)))
            count -= 2
    table = {0: out[0][0], 1: out[1][0], 2: out[0][1], 3: out[1][1], 4: out[0][2], 5: out[1][2], 6: V * Q30}
    return table.get(sel, V)


LIMIT_L = 20 * (mpmath.log10(16) + 1) + 10 * mpmath.log10(2)


def level(dbv, offset, scale):
    return lin(mpf(dbv) - mpf(offset)) / 16 * scale


def level_inv(word, offset, scale):
    return db(mpf(word) / scale * 16) + mpf(offset)


def tone_level(dbv):
    return -lin(mpf(dbv) - 20) / 16 * Q31


def tone_level_inv(word):
    return db(-mpf(word) / Q31 * 16) + 20


def meter(sel, tau):
    t = mpmath.tan(mpf("0.5") / (3000 * mpf(tau)))
    p = (1 - t) / (1 + t)
    return (1 - p) * Q31 if sel == 0 else p * Q31


DB_GRID = [-100.0, -60.0, -40.0, -20.0, -12.0, -6.0, -3.0, -0.5, 0.0, 0.5, 3.0, 6.0, 12.0]
HZ_GRID = [20.0, 50.0, 100.0, 250.0, 1000.0, 2500.0, 4000.0, 10000.0, 16000.0, 20000.0]
EQ_GAINS = [-12.0, -6.0, -0.5, 0.0, 6.0, 12.0]
OCTAVES = [0.1, 0.5, 1.0, 2.0, 3.0]
TIMES = [0.0001, 0.001, 0.01, 0.1, 1.0, 10.0, 30.0]
RATIOS = [1.0, 1.5, 2.0, 4.0, 10.0, 20.0, 100.0]

# Gain block and the gain selectors of the shelves, bell and delay.
for d in DB_GRID:
    emit("CRUNCHER_Gain", "word", lin(d) * Q29, d)
    emit("CRUNCHER_LowShelf", "word", lin(d) * Q29, 0, d, 99.0)
    emit("CRUNCHER_HighShelf", "word", lin(d) * Q29, 0, d, -99.0)
    emit("CRUNCHER_ParaEQ", "word", lin(d) * Q29, 2, 1000.0, d, 1.0)
    emit("CRUNCHER_Delay", "word", lin(d) * Q29, 0, 0, d)
    word = trunc(lin(d) * Q29)
    emit("UNCRUNCH_Gain", "value", db(mpf(word) / Q29), word)
    emit("UNCRUNCH_LowShelf", "value", db(mpf(word) / Q29), 0, word, 0.0)
    emit("UNCRUNCH_HighShelf", "value", db(mpf(word) / Q29), 0, word, 0.0)
    emit("UNCRUNCH_ParaEQ", "value", db(mpf(word) / Q29), 2, word, 0.0, 0.0)
    emit("UNCRUNCH_Delay", "value", db(mpf(word) / Q29), 0, 0, word)

# Shelf corners, cut and boost.
for f in HZ_GRID:
    for g in EQ_GAINS:
        for name, low in (("LowShelf", True), ("HighShelf", False)):
            c = shelf(low, f, g)
            emit("CRUNCHER_" + name, "word", c, 1, f, g)
            word = trunc(c)
            emit("UNCRUNCH_" + name, "value", shelf_inv(low, word, g), 1, word, g)

# Bell band.
for f in HZ_GRID:
    emit("CRUNCHER_ParaEQ", "word", mpmath.cos(w_of(f)) * Q31, 1, f, 0.0, 1.0)
    word = trunc(mpmath.cos(w_of(f)) * Q31)
    emit("UNCRUNCH_ParaEQ", "value", hz_of(mpmath.acos(mpf(word) / Q31)), 3, word, 0.0, 0.0)
    for g in EQ_GAINS:
        for b in OCTAVES:
            emit("CRUNCHER_ParaEQ", "word", paraeq_bw(f, g, b), 0, f, g, b)

# High/low pass: orders 1 to 5, the frequency limits and the 12 kHz flip.
HPLP_HZ = [0.0, 0.001, 10.0, 20.0, 300.0, 1000.0, 11999.0, 12000.0, 12001.0, 20000.0, 22000.0, 30000.0]
for order in (1, 2, 3, 4, 5):
    for f in HPLP_HZ:
        for bypass in (0, 1):
            for sel in range(6):
                kind = "value" if sel in (4, 5) else "word"
                # At the 0.0025 Hz floor the first-order section's k comes
                # from cos w - 1 with w near 3e-7: any double evaluation of
                # that formula loses about one unit of the word there.
                first_order_k = (order == 1 and sel == 0) or (order == 3 and sel == 1)
                if first_order_k and bypass == 0 and f < 0.0025:
                    kind = "near-word"
                emit("CRUNCHER_HP_LP_Filter", kind, hplp(sel, order, f, 0.0, bypass), sel, order, order, f, 0.0, bypass)
for g in DB_GRID:
    emit("CRUNCHER_HP_LP_Filter", "word", hplp(6, 2, 1000.0, g, 0), 6, 2, 2, 1000.0, g, 0)
    emit("CRUNCHER_HP_LP_Filter", "value", hplp(7, 2, 1000.0, g, 0), 7, 2, 2, 1000.0, g, 0)

# All-pass blocks and the FIR block.
for f in HZ_GRID + [1.0, 10.0, 12000.0, 23000.0]:
    w = w_of(f)
    t = mpmath.tan(w / 2)
    emit("CRUNCHER_AllPass1stOrderFilter", "word", (t - 1) / (t + 1) * Q31, f)
    emit("CRUNCHER_AllPass2ndOrderFilter", "word", mpmath.cos(w) * Q31, 1, 1.0, f)
    for q in (0.5, 0.707, 1.0, 2.0, 5.0):
        emit("CRUNCHER_AllPass2ndOrderFilter", "word", bw_word(k_of(lower_edge(mpf(q), w), w), w), 0, q, f)
for f in [20.0, 50.0, 100.0, 1000.0, 10000.0, 20000.0]:
    w = w_of(f)
    D = w * (mpmath.sqrt(5) - 1) / 2
    emit("CRUNCHER_FIRFilter", "word", bw_word(k_of(D, w), w), f)
for d in [-100.5, -100.0, -99.9, -60.0, -20.0, -3.0, -0.1, 0.0, 3.0]:
    a = mpf(0) if d < -100 else lin(d)
    a = min(a, 1 - 1 / Q31)
    emit("CRUNCHER_AllPassTelescopedFilter", "word", a * Q31, d)

# Dynamics.
for t in TIMES:
    for sel in (0, 1):
        emit("CRUNCHER_Compressor", "word", time_coef(t, 3000), sel, t)
        emit("CRUNCHER_HardLimiter", "word", time_coef(t, 48000), sel + 1, t)
    for sel in (2, 3):
        emit("CRUNCHER_Ducker", "word", time_coef(t, 3000), sel, t)
    word = trunc(time_coef(t, 3000))
    emit("UNCRUNCH_Compressor", "value", time_inv(word, 3000), 0, word)
    emit("UNCRUNCH_Ducker", "value", time_inv(word, 3000), 3, word)
    word = trunc(time_coef(t, 48000))
    emit("UNCRUNCH_HardLimiter", "value", time_inv(word, 48000), 2, word)
    emit("CRUNCHER_Ducker", "word", mpf(t) * 3000, 4, t)
    emit("CRUNCHER_GateZeroCross", "word", mpf(t) * 3000, 2, t)
    emit("CRUNCHER_SignalPresenceDetector", "word", mpf(t) * 3000, 0, t)
    emit("CRUNCHER_TruePeakandRMSMeter", "word", mpf(t) * 3000, 2, t)
    for sel in (0, 1):
        emit("CRUNCHER_TruePeakandRMSMeter", "word", meter(sel, t), sel, t)
for r in RATIOS:
    c = (1 / mpf(r) - 1) * Q31
    emit("CRUNCHER_Compressor", "word", c, 4, r)
    word = trunc(c)
    emit("UNCRUNCH_Compressor", "value", 1 / (mpf(word) / Q31 + 1), 4, word)
for d in DB_GRID + [-23.0, 23.0]:
    emit("CRUNCHER_Compressor", "word", mpf(d) * DBW, 2, d)
    emit("CRUNCHER_Ducker", "word", mpf(d) * DBW, 0, d)
    emit("CRUNCHER_Ducker", "word", mpf(d) * DBW, 1, d)
    emit("CRUNCHER_GateZeroCross", "word", mpf(d) * DBW, 0, d)
    emit("UNCRUNCH_Compressor", "value", mpf(trunc(mpf(d) * DBW)) / DBW, 2, trunc(mpf(d) * DBW))
    emit("CRUNCHER_GateZeroCross", "word", -lin(d) * Q31, 1, d)
    word = trunc(-lin(d) * Q31) if d < 0 else -2147483648.0
    emit("UNCRUNCH_GateZeroCross", "value", db(-mpf(word) / Q31), 1, word)
    emit("CRUNCHER_HardLimiter", "word", lin(mpf(d) - LIMIT_L) * Q31, 0, d)
    word = trunc(lin(mpf(d) - LIMIT_L) * Q31)
    emit("UNCRUNCH_HardLimiter", "value", LIMIT_L + db(mpf(word) / Q31), 0, word)
for word in [1.0, 21474.0, 2147483.0, 1073741824.0, 2147483647.0]:
    emit("CRUNCHER_Compressor", "value", db(mpf(word) / Q31), 5, word)

# Delay lengths in every unit.
for x in [0.0, 0.1, 1.0, 10.0, 20.0, 123.4, 1000.0]:
    emit("CRUNCHER_Delay", "word", mpf(x) * 48 + mpf("0.5"), 1, 0, x)
    emit("CRUNCHER_Delay", "word", mpf(x) * PER_METRE + mpf("0.5"), 1, 2, x)
    emit("CRUNCHER_Delay", "word", mpf(x) * PER_FOOT + mpf("0.5"), 1, 3, x)
    for unit in (1, 4, 5, -1):
        emit("CRUNCHER_Delay", "word", mpf(x) + mpf("0.5"), 1, unit, x)
for word in [0.0, 1.0, 141.0, 4800.0, 48000.0]:
    emit("UNCRUNCH_Delay", "value", mpf(word) / PER_METRE, 1, 2, word)
    emit("UNCRUNCH_Delay", "value", mpf(word) / PER_FOOT, 1, 3, word)
    emit("UNCRUNCH_Delay", "value", mpf(word), 1, 1, word)

# Detector, generators and meter.
LEVELS = [-100.0, -60.0, -20.0, -10.0, 0.0, 10.0, 20.0]
for d in LEVELS:
    emit("CRUNCHER_SignalPresenceDetector", "word", level(d, "23.0103", Q31), 1, d)
    emit("CRUNCHER_PinkNoiseGenerator", "word", level(d, "23.0103", Q31), d)
    emit("CRUNCHER_WhiteNoiseGenerator", "word", level(d, "18.2403", Q31), d)
    emit("CRUNCHER_DCGenerator", "word", level(d, "23.0103", Q30), d)
    emit("CRUNCHER_SineWaveGenerator", "word", tone_level(d), 0, d)
    emit("CRUNCHER_QuadratureGenerator", "word", tone_level(d), 1, d)
    for name, offset, scale, sel in (("SignalPresenceDetector", "23.0103", Q31, [1]),
                                     ("PinkNoiseGenerator", "23.0103", Q31, []),
                                     ("WhiteNoiseGenerator", "18.2403", Q31, []),
                                     ("DCGenerator", "23.0103", Q30, [])):
        word = trunc(level(d, offset, scale))
        if word > 0:
            emit("UNCRUNCH_" + name, "value", level_inv(word, offset, scale), *sel, word)
    word = trunc(tone_level(d))
    emit("UNCRUNCH_SineWaveGenerator", "value", tone_level_inv(word), 0, word)
    emit("UNCRUNCH_QuadratureGenerator", "value", tone_level_inv(word), 1, word)
for f in HZ_GRID + [1.0, 23999.0]:
    c = mpf(f) * INV_NYQ * Q31
    emit("CRUNCHER_SineWaveGenerator", "word", c, 1, f)
    emit("CRUNCHER_QuadratureGenerator", "word", c, 0, f)
    word = trunc(c)
    emit("UNCRUNCH_SineWaveGenerator", "value", mpf(word) / Q31 * 48000 / 2, 1, word)
    emit("UNCRUNCH_QuadratureGenerator", "value", mpf(word) / Q31 * 48000 / 2, 0, word)
for word in [0.0, 3.0, 300.0, 30000.0]:
    emit("UNCRUNCH_SignalPresenceDetector", "value", mpf(word) * INV_CTRL, 0, word)
    emit("UNCRUNCH_TruePeakandRMSMeter", "value", mpf(word) * INV_CTRL, 2, word)
    emit("UNCRUNCH_Ducker", "value", mpf(word) / 3000, 4, word)
    emit("UNCRUNCH_GateZeroCross", "value", mpf(word) / 3000, 2, word)

print(__doc__.strip().replace("\n", "\n# ").join(["# ", ""]))
print("# generated by gen_reference.py with mpmath %s; %d rows" % (mpmath.__version__, len(rows)))
for r in rows:
    print(r)
