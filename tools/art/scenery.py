"""Stage backgrounds, the building's three variants and the curtain."""
import random

import humanoid as H
from svg import OUT, circle, doc, ellipse, group, line, path, poly, rect, shade, vgrad

T = H.track

# ---------------------------------------------------------------- backgrounds
# 40 x 11 world units at 100 px per unit, centred at (6.5, 1.6): the horizon at world y 3.3.
BW, BH, HORIZON = 4000, 1100, 380


def hills(y0, amp, period, color, seed, sw=6):
    rnd = random.Random(seed)
    d = f"M0,{BH} L0,{y0}"
    x = 0
    while x < BW:
        nx = x + period * (0.6 + rnd.random() * 0.8)
        d += f" Q{(x + nx) / 2:.0f},{y0 - amp * (0.4 + rnd.random()):.0f} {nx:.0f},{y0}"
        x = nx
    return path(d + f" L{BW},{BH} Z", color, sw=sw)


def back_stone():
    defs = vgrad("sky", [(0, "#f3c98a"), (0.7, "#f7e2b4"), (1, "#f3d9a0")])
    b = rect(0, 0, BW, BH, "url(#sky)", stroke=None)
    # The sun low enough to stay clear of the heads-up strip across the top of the screen.
    b += circle(3000, 265, 60, "#fff1c9", stroke=None) + circle(3000, 265, 85, "#fff1c9", stroke=None, extra='fill-opacity="0.3"')
    b += hills(300, 150, 500, "#b98a5e", 1) + hills(360, 80, 380, "#8d6b3c", 2)
    rnd = random.Random(3)
    for i in range(26):  # pines on the far ridge
        x, h = rnd.randint(0, BW), rnd.randint(60, 120)
        b += poly([(x, HORIZON - h), (x + 28, HORIZON + 5), (x - 28, HORIZON + 5)], "#4f6128", sw=4)
    b += rect(0, HORIZON, BW, BH - HORIZON, "#c8893a", stroke=None)
    b += path(f"M0,{HORIZON} L{BW},{HORIZON}", "none", OUT, 6)
    b += rect(0, HORIZON + 4, BW, 50, "#6b7d35", stroke=None)
    for i in range(70):  # grass tufts and pebbles on the lane
        x, y = rnd.randint(0, BW), rnd.randint(HORIZON + 60, BH - 20)
        if i % 3:
            b += path(f"M{x - 12},{y} L{x - 4},{y - 22} L{x},{y} L{x + 6},{y - 26} L{x + 12},{y} Z", "#6b7d35", sw=3)
        else:
            b += ellipse(x, y, 18, 10, "#9c7a5a", sw=3)
    b += rect(0, BH - 120, BW, 120, "#a66f2e", stroke=None)
    for x in range(0, BW, 260):  # a ring of standing stones far off
        pass
    for x in (620, 700, 780):
        b += rect(x, HORIZON - 70, 40, 74, "#8d8478", rx=6, sw=4)
    b += rect(610, HORIZON - 86, 220, 22, "#8d8478", rx=6, sw=4)
    return doc(BW, BH, b, defs)


def back_bronze():
    defs = vgrad("sky", [(0, "#7fc8c4"), (0.8, "#e6f0d8"), (1, "#f2e6c0")])
    b = rect(0, 0, BW, BH, "url(#sky)", stroke=None)
    b += circle(900, 265, 70, "#fff6d8", stroke=None)  # below the heads-up strip
    b += hills(330, 90, 700, "#e6cf94", 11) + hills(370, 50, 450, "#d4b878", 12)
    for x, w in ((2400, 300), (2760, 200), (3300, 260)):  # distant stepped temples
        for k in range(4):
            ww = w - k * w / 5
            b += rect(x + (w - ww) / 2, HORIZON - 40 * (k + 1), ww, 42, "#c9a86a", sw=4)
    rnd = random.Random(13)
    for i in range(9):  # palms
        x = rnd.randint(0, BW)
        b += path(f"M{x},{HORIZON + 4} Q{x + 10},{HORIZON - 60} {x + 4},{HORIZON - 120}", "none", "#7a4f2a", 10)
        for a in (-60, -25, 20, 55):
            b += path(f"M{x + 4},{HORIZON - 120} q{a},-10 {a * 1.6:.0f},{abs(a) * 0.8:.0f}", "none", "#2f8f8a", 9)
    b += rect(0, HORIZON, BW, BH - HORIZON, "#d9bf84", stroke=None)
    b += path(f"M0,{HORIZON} L{BW},{HORIZON}", "none", OUT, 6)
    for y in range(HORIZON + 80, BH, 110):  # paving
        b += line(0, y, BW, y, "#b8975a", 4)
        off = (y // 110) % 2 * 90
        for x in range(off, BW, 180):
            b += line(x, y, x, y + 110, "#b8975a", 4)
    b += rect(0, HORIZON + 2, BW, 40, "#2f8f8a", stroke=None)
    b += path(f"M0,{HORIZON + 42} L{BW},{HORIZON + 42}", "none", "#1f5e5b", 5)
    b += rect(0, BH - 110, BW, 110, "#d4b878", stroke=None)
    return doc(BW, BH, b, defs)


def back_middle():
    defs = vgrad("sky", [(0, "#5a6472"), (0.7, "#98a2ae"), (1, "#b9bfc6")])
    b = rect(0, 0, BW, BH, "url(#sky)", stroke=None)
    for x, y in ((500, 210), (1500, 250), (2600, 200), (3500, 230)):  # below the heads-up strip
        b += ellipse(x, y + 60, 190, 36, "#8d96a2", stroke=None, extra='fill-opacity="0.6"')
    b += hills(300, 110, 600, "#4b5566", 21) + hills(360, 60, 420, "#3e5240", 22)
    for x in (1900, 3100):  # castles on the hills
        b += rect(x, HORIZON - 150, 240, 150, "#5a6472", sw=5)
        for k in range(6):
            b += rect(x + k * 42, HORIZON - 170, 26, 24, "#5a6472", sw=4)
        b += rect(x + 95, HORIZON - 240, 50, 100, "#6f7a88", sw=5)
        b += poly([(x + 90, HORIZON - 240), (x + 120, HORIZON - 290), (x + 150, HORIZON - 240)], "#a8202c", sw=4)
    b += rect(0, HORIZON, BW, BH - HORIZON, "#6f7a88", stroke=None)
    b += path(f"M0,{HORIZON} L{BW},{HORIZON}", "none", OUT, 6)
    b += rect(0, HORIZON + 4, BW, 46, "#3e5240", stroke=None)
    rnd = random.Random(23)
    for y in range(HORIZON + 70, BH, 70):  # cobbles
        off = rnd.randint(0, 60)
        for x in range(-off, BW, 120):
            b += rect(x + 6, y + 6, 106, 58, "#77828f", rx=18, stroke="#626d7a", sw=4)
    b += rect(0, BH - 100, BW, 100, "#5a6472", stroke=None)
    return doc(BW, BH, b, defs)


# ---------------------------------------------------------------- buildings
# The building's centre stands at world y 1.15; its foot at world -2.3, local -3.45.
FOOT = -3.45


def building_parts(age):
    """Main body, the top piece that falls, cracks, the ruin and its dust: 3.4 x 6 units."""
    W, H_ = 340, 600
    if age == 0:  # a thatched hut inside a ring of standing stones
        main = rect(10, 300, 70, 300, "#8d8478", rx=10, sw=7) + rect(260, 300, 70, 300, "#8d8478", rx=10, sw=7)
        main += path("M60,600 L60,310 Q170,280 280,310 L280,600 Z", "#a0703f", sw=7)
        main += path("M140,600 L140,470 Q170,440 200,470 L200,600 Z", "#4a2c17", sw=6)
        for y in (420, 500, 560):
            main += line(70, y, 130, y - 6, "#7a4a26", 4) + line(210, y - 6, 270, y, "#7a4a26", 4)
        top = path("M20,150 L170,20 L320,150 L300,170 L40,170 Z", "#c8893a", sw=7)
        for x in range(50, 300, 30):
            top += line(x, 160, 170, 40, "#a0703f", 3)
        top += rect(0, 130, 340, 40, "#8d8478", rx=8, sw=7)  # the lintel across the stones
        ruin = poly([(10, 600), (20, 520), (80, 500), (130, 540), (200, 480), (280, 530), (330, 600)], "#8d8478", sw=7)
        ruin += path("M60,600 L90,540 L140,560 L190,520 L250,560 L270,600 Z", "#7a4a26", sw=6)
        stone_col = "#8d8478"
    elif age == 1:  # a bronze-roofed temple on a teal-columned porch
        main = rect(10, 540, 320, 60, "#e6cf94", sw=7)
        for x in (30, 110, 190, 270):
            main += rect(x, 260, 40, 280, "#2f8f8a", sw=6) + rect(x - 6, 250, 52, 20, "#c58a3a", sw=5)
            main += line(x + 13, 280, x + 13, 530, "#1f5e5b", 4) + line(x + 27, 280, x + 27, 530, "#1f5e5b", 4)
        main += rect(130, 380, 80, 160, "#1f5e5b", sw=6)
        top = poly([(0, 250), (170, 120), (340, 250)], "#b0772e", sw=8)
        top += rect(0, 240, 340, 30, "#c58a3a", sw=7) + circle(170, 200, 24, "#e6cf94", sw=5)
        ruin = rect(10, 540, 320, 60, "#e6cf94", sw=7)
        ruin += rect(30, 400, 40, 140, "#2f8f8a", sw=6) + poly([(190, 540), (200, 470), (230, 450), (230, 540)], "#2f8f8a", sw=6)
        ruin += poly([(90, 540), (160, 500), (250, 520), (300, 540)], "#b0772e", sw=6)
        stone_col = "#c58a3a"
    else:  # a castle gate: a stone tower, battlements, a portcullis and crimson banners
        main = rect(20, 200, 300, 400, "#5a6472", sw=8)
        for y in range(240, 600, 60):
            # Courses offset by half a brick, cut at the wall's sides rather than past them.
            edges = sorted({20, 320, *range(20 + (y // 60) % 2 * 40, 320, 80)})
            for x0, x1 in zip(edges, edges[1:]):
                main += rect(x0, y, x1 - x0, 60, "none", stroke="#4b5566", sw=4)
        main += rect(20, 200, 300, 400, "none", sw=8)  # the wall's outline over the courses' ends
        main += path("M100,600 L100,420 Q170,340 240,420 L240,600 Z", "#2c2a2e", sw=7)
        for x in range(115, 240, 25):
            main += line(x, 400, x, 600, "#8d8478", 5)
        for y in (450, 500, 550):
            main += line(105, y, 235, y, "#8d8478", 5)
        main += rect(40, 240, 40, 140, "#a8202c", sw=5) + rect(260, 240, 40, 140, "#a8202c", sw=5)
        main += poly([(40, 380), (60, 360), (80, 380), (80, 400), (60, 385), (40, 400)], "#a8202c", sw=4)
        main += poly([(260, 380), (280, 360), (300, 380), (300, 400), (280, 385), (260, 400)], "#a8202c", sw=4)
        main += circle(60, 290, 10, "#d9b44a", sw=3) + circle(280, 290, 10, "#d9b44a", sw=3)
        top = rect(0, 160, 340, 50, "#6f7a88", sw=8)
        for x in range(0, 340, 70):
            top += rect(x, 110, 44, 54, "#6f7a88", sw=7)
        top += rect(166, 20, 8, 100, "#3b2a20", sw=3) + poly([(174, 24), (240, 44), (174, 66)], "#a8202c", sw=5)
        ruin = poly([(20, 600), (20, 380), (70, 330), (110, 400), (170, 360), (230, 420), (290, 350), (320, 400), (320, 600)],
                    "#5a6472", sw=8)
        ruin += path("M100,600 L120,520 L220,520 L240,600 Z", "#2c2a2e", sw=6)
        stone_col = "#6f7a88"
    cracks = path("M80,300 L110,360 L90,400 L130,460 M250,280 L230,340 L260,390 M170,420 L190,470 L170,520",
                  "none", OUT, 6)
    dust = "".join(circle(x, y, r, "#d8cbb0", stroke=shade("#d8cbb0", 0.7), sw=4, extra='fill-opacity="0.85"')
                   for x, y, r in ((60, 140, 55), (150, 110, 70), (250, 130, 60), (110, 60, 45), (200, 55, 50)))
    chip = poly([(6, 4), (34, 0), (40, 26), (10, 34)], stone_col, sw=5)
    return {
        "Main": (doc(W, H_, main), [3.4, 6.0], [0.5, 0.0]),
        "Top": (doc(W, 280, group(top, f"translate(0,{(100, 0, 60)[age]})")), [3.4, 2.8], [0.5, 0.0]),
        "Cracks": (doc(W, H_, cracks), [3.4, 6.0], [0.5, 0.0]),
        "Ruin": (doc(W, H_, ruin), [3.4, 6.0], [0.5, 0.0]),
        "Dust": (doc(W, 200, dust), [3.4, 2.0], [0.5, 0.0]),
        "Chip": (doc(44, 40, chip), [0.44, 0.4], [0.5, 0.5]),
    }


BUILDING_CONTROLLER = {
    "default": "Idle",
    "states": [
        {"name": "Idle", "animation": "idle"},
        {"name": "Damage", "animation": "damage", "loop": False},
        {"name": "Damaged", "animation": "damaged"},
        {"name": "Destroy", "animation": "destroy", "loop": False},
    ],
    "transitions": [
        {"from": "Idle", "to": "Damage", "trigger": "isDamage"},
        {"from": "Damaged", "to": "Damage", "trigger": "isDamage"},
        {"from": "Damage", "to": "Damage", "trigger": "isDamage"},
        {"from": "Damage", "to": "Damaged"},
        {"from": "*", "to": "Destroy", "trigger": "isDestroy"},
    ],
}


def building(files, age, name):
    base = f"Objects/Stage/{name}"
    p = building_parts(age)
    for k, (text, _, _) in p.items():
        files[f"{base}/{k}.svg"] = text
    top_y = (2.95, 3.45, 3.95)[age]  # where the body's upper edge meets the top piece
    bones = [
        {"name": "root"},
        {"name": "body", "parent": "root", "y": FOOT},
        {"name": "top", "parent": "body", "y": top_y},
        {"name": "chip", "parent": "body", "x": 1.0, "y": 4.0},
        {"name": "dust", "parent": "root", "y": FOOT - 0.1},
    ]

    def slot(n, bone, part, order, visible=True):
        _, size, pivot = p[part]
        s = {"name": n, "bone": bone, "sprite": f"{base}/{part}", "order": order, "pivot": pivot, "size": size}
        if not visible:
            s["visible"] = False
        return s

    slots = [slot("body", "body", "Main", 1), slot("cracks", "body", "Cracks", 2, False), slot("top", "top", "Top", 3),
             slot("chip", "chip", "Chip", 4, False), slot("dust", "dust", "Dust", 5, False)]
    idle = {"duration": 2.0, "tracks": [T("top", "rotation", [(0, 0), (1, 0.6), (2, 0)])]}
    shake = [(0, 0), (0.05, 0.06), (0.1, -0.05), (0.15, 0.04), (0.2, -0.02), (0.3, 0)]
    damage = {"duration": 0.6, "tracks": [
        T("body", "x", shake), T("top", "rotation", [(0, 0), (0.06, -2.5), (0.14, 2), (0.3, 0)]),
        T("cracks", "visible", [(0, True)]), T("chip", "visible", [(0, True), (0.55, False)]),
        T("chip", "y", [(0, 0), (0.55, -3.8)]), T("chip", "x", [(0, 0), (0.55, 0.6)]),
        T("chip", "rotation", [(0, 0), (0.55, -220)])]}
    damaged = {"duration": 2.0, "tracks": [
        T("cracks", "visible", [(0, True)]), T("top", "rotation", [(0, -1.5), (1, -0.8), (2, -1.5)])]}
    # the building is removed 1 s after its fall
    destroy = {"duration": 0.9, "tracks": [
        T("body", "x", [(0, 0), (0.05, 0.08), (0.1, -0.08), (0.15, 0.06), (0.2, 0)]),
        T("cracks", "visible", [(0, True), (0.35, False)]),
        T("top", "rotation", [(0, 0), (0.2, 6), (0.7, -75)]),
        T("top", "y", [(0, 0), (0.2, 0.15), (0.7, H.r3(-top_y + 0.5))]),
        T("top", "x", [(0, 0), (0.7, 1.2)]),
        T("top", "visible", [(0, True), (0.72, False)]),
        T("body", "sprite", [(0, f"{base}/Main"), (0.35, f"{base}/Ruin")]),
        T("dust", "visible", [(0, False), (0.3, True)]),
        T("dust", "scaleX", [(0, 0.4), (0.3, 0.5), (0.9, 1.4)]),
        T("dust", "scaleY", [(0, 0.4), (0.3, 0.5), (0.9, 1.6)])]}
    files[base + ".json"] = {"bones": bones, "slots": slots,
                             "animations": {"idle": idle, "damage": damage, "damaged": damaged, "destroy": destroy}}
    files[base + "/Controller.json"] = BUILDING_CONTROLLER


# ---------------------------------------------------------------- curtain
# On the interface: 100 reference pixels per unit, the screen 19.2 x 10.8 about the centre;
# wide enough to cover a 20:9 (and up to 24:9) view shown whole.

def curtain(files):
    base = "GameUI/Stage/Curtain"
    W, Hh = 1300, 1160
    folds = rect(0, 0, W, Hh, "#8c1f28", stroke=None)
    for x in range(0, W, 140):
        folds += rect(x + 70, 0, 70, Hh, "#a8202c", stroke=None) + line(x + 70, 0, x + 70, Hh, "#6e141c", 6)
    folds += rect(0, Hh - 90, W, 90, "#d9b44a", sw=8) + rect(0, Hh - 70, W, 14, "#a8802a", stroke=None)
    for x in range(30, W, 80):
        folds += circle(x, Hh - 20, 12, "#d9b44a", sw=4)
    left = folds + line(W - 4, 0, W - 4, Hh, OUT, 10)
    files[f"{base}/Left.svg"] = doc(W, Hh, left)
    files[f"{base}/Right.svg"] = H.mirror_svg(doc(W, Hh, left))
    emblem = circle(110, 110, 100, "#d9b44a", sw=10) + circle(110, 110, 78, "#6e141c", sw=6)
    emblem += path("M70,50 L150,50 L114,110 L150,170 L70,170 L106,110 Z", "#efe3c6", sw=7)  # an hourglass
    emblem += path("M84,160 L136,160 L110,128 Z", "#c8893a", stroke=None) + path("M92,62 L128,62 L110,90 Z", "#c8893a", stroke=None)
    files[f"{base}/Emblem.svg"] = doc(220, 220, emblem)
    valance = rect(0, 0, 2600, 90, "#6e141c", sw=8)
    for x in range(0, 2600, 100):
        valance += path(f"M{x},86 Q{x + 50},140 {x + 100},86", "#8c1f28", sw=6)
    files[f"{base}/Valance.svg"] = doc(2600, 150, valance)
    out = 13.5  # far enough that no fold shows on a wide screen
    bones = [{"name": "root"}, {"name": "left", "parent": "root", "x": 0.1}, {"name": "right", "parent": "root", "x": -0.1},
             {"name": "emblem", "parent": "root"}, {"name": "valance", "parent": "root", "y": 5.4}]
    slots = [
        {"name": "left", "bone": "left", "sprite": f"{base}/Left", "order": 1, "pivot": [1, 0.5], "size": [13.0, 11.6]},
        {"name": "right", "bone": "right", "sprite": f"{base}/Right", "order": 1, "pivot": [0, 0.5], "size": [13.0, 11.6]},
        {"name": "valance", "bone": "valance", "sprite": f"{base}/Valance", "order": 2, "pivot": [0.5, 1], "size": [26.0, 1.5]},
        {"name": "emblem", "bone": "emblem", "sprite": f"{base}/Emblem", "order": 3, "size": [2.2, 2.2]},
    ]
    open_ = {"duration": 0.9, "tracks": [
        T("emblem", "scaleX", [(0, 1), (0.12, 1.15), (0.3, 0)]), T("emblem", "scaleY", [(0, 1), (0.12, 1.15), (0.3, 0)]),
        T("left", "x", [(0, 0), (0.2, 0.25), (0.8, -out), (0.9, -out)]),
        T("right", "x", [(0, 0), (0.2, -0.25), (0.8, out), (0.9, out)]),
        T("valance", "y", [(0, 0), (0.3, 0), (0.9, 1.6)])]}
    close = {"duration": 0.9, "tracks": [
        T("emblem", "scaleX", [(0, 0), (0.6, 0), (0.78, 1.2), (0.9, 1)]),
        T("emblem", "scaleY", [(0, 0), (0.6, 0), (0.78, 1.2), (0.9, 1)]),
        T("left", "x", [(0, -out), (0.55, 0.15), (0.65, -0.1), (0.75, 0)]),
        T("right", "x", [(0, out), (0.55, -0.15), (0.65, 0.1), (0.75, 0)]),
        T("valance", "y", [(0, 1.6), (0.5, 0)])]}
    files[base + ".json"] = {"bones": bones, "slots": slots, "animations": {"open": open_, "close": close}}


def make(files):
    files["Objects/Stage/Back_00.svg"] = back_stone()
    files["Objects/Stage/Back_01.svg"] = back_bronze()
    files["Objects/Stage/Back_02.svg"] = back_middle()
    for age, name in enumerate(("StoneAgeArch", "BronzeAgeArch", "MiddleAgeArch")):
        building(files, age, name)
    curtain(files)
    backdrop(files)


def backdrop(files):
    """Behind the title and the ready scene: the three ages side by side at dusk, the sky
    above them left clear for the words."""
    W, Hh = 1920, 1080
    defs = vgrad("dusk", [(0, "#201814"), (0.6, "#3b2a20"), (1, "#5a3a26")])
    b = rect(0, 0, W, Hh, "url(#dusk)", stroke=None)
    b += circle(960, 760, 300, "#6e4a2a", stroke=None, extra='fill-opacity="0.5"')
    rnd = random.Random(31)
    for _ in range(60):  # stars, kept clear of the middle where the title stands
        x, y = rnd.randint(0, W), rnd.randint(10, 600)
        if 300 < x < 1620 and 180 < y < 520:
            continue
        b += circle(x, y, rnd.choice((2, 3, 4)), "#efe3c6", stroke=None, extra='fill-opacity="0.7"')
    for i, (ground, far) in enumerate((("#a0703f", "#7a4a26"), ("#c9a86a", "#2f8f8a"), ("#5a6472", "#3e5240"))):
        x0 = i * 640
        b += path(f"M{x0},{Hh} L{x0},800 Q{x0 + 320},{720 + 30 * i} {x0 + 640},800 L{x0 + 640},{Hh} Z", shade(far, 0.7), sw=6)
    b += rect(0, 940, W, 140, "#2c2018", stroke=None) + line(0, 940, W, 940, OUT, 6)
    for age, x in ((0, 320), (1, 960), (2, 1600)):
        p = building_parts(age)
        main, _, _ = p["Main"]
        top, _, _ = p["Top"]
        k = 0.55
        body = main.split(">\n", 1)[1].rsplit("</svg>", 1)[0]
        roof = top.split(">\n", 1)[1].rsplit("</svg>", 1)[0]
        top_y = (2.95, 3.45, 3.95)[age] * 100
        b += group(body, f"translate({x - 170 * k:g},{945 - 600 * k:g}) scale({k:g})")
        b += group(roof, f"translate({x - 170 * k:g},{945 - (top_y + 280) * k:g}) scale({k:g})")
    files["GameUI/Common/Backdrop.svg"] = doc(W, Hh, b, defs)
