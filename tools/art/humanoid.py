"""Two-legged figures: the parts (drawn facing right) and the rig with its animations.
A figure that faces left (the enemies) is the same rig mirrored."""
import copy

from svg import OUT, circle, doc, ellipse, group, line, path, poly, rect, shade

# ---------------------------------------------------------------- parts

def leg_svg(o, back=False):
    k = 0.78 if back else 1.0
    pants, boot = shade(o["legs"], k), shade(o["boots"], k)
    w, h = 30 * o["s"], 90 * o["s"]
    b = group(
        rect(6, 3, 15, 72, pants, rx=7)
        + path("M5,72 L21,72 Q29,74 29,82 L29,87 L4,87 Z", boot)
        + (rect(5, 40, 17, 9, shade(o["trim"], k), rx=3) if o.get("kneepad") else ""),
        f"scale({o['s']})")
    return doc(w, h, b)


def arm_svg(o, back=False):
    k = 0.78 if back else 1.0
    w, h = 22 * o["s"], 64 * o["s"]
    sleeve, hand = shade(o["sleeve"], k), shade(o["hand"], k)
    b = rect(4, 3, 14, 38, sleeve, rx=7)
    b += rect(5, 36, 12, 16, shade(o.get("forearm", o["hand"]), k), rx=5)
    b += circle(11, 54, 7.5, hand)
    if o.get("pauldron"):
        b += path("M1,14 Q1,1 11,1 Q21,1 21,14 Z", shade(o["trim"], k))
    return doc(w, h, group(b, f"scale({o['s']})"))


def torso_svg(o):
    bw, s = o["bw"], o["s"]
    w, h = 56 * bw * s, 70 * s
    W = 56 * bw
    c = W / 2
    top, waist = W / 2 - 3, W / 2 - 7 * bw
    # seen from the side: a straight back, the chest rounding forward, narrower at the waist
    body = path(f"M{c - top + 2},12 Q{c},1 {c + top - 2},9 Q{c + top + 3},30 {c + waist + 1},62 "
                f"L{c - waist},62 Q{c - top - 1},36 {c - top + 2},12 Z", o["tunic"])
    if o.get("belly"):
        body += ellipse(c + 5, 42, waist - 2, 18, shade(o["tunic"], 1.12))
    if o.get("plate"):
        body += path(f"M{c - top + 7},14 Q{c},8 {c + top - 7},14 L{c + waist - 5},50 Q{c},56 {c - waist + 5},50 Z",
                     o["plate"])
        body += line(c, 16, c, 48, shade(o["plate"], 0.7), 3)
    if o.get("sash"):
        body += path(f"M{c - top + 2},12 L{c - top + 12},10 L{c + waist},56 L{c + waist - 10},60 Z", o["sash"])
    if o.get("emblem"):
        body += circle(c + 2, 30, 7, o["emblem"])
    if o.get("necklace"):
        for i in range(5):
            body += circle(c - 10 + i * 5, 15 + abs(i - 2) * 2, 2.4, o["necklace"], sw=1.5)
    body += rect(c - waist - 1, 54, 2 * waist + 2, 9, o["belt"], rx=2)
    body += rect(c - 4, 54, 8, 9, o["trim"], rx=1, sw=2.5)
    # skirt or tabard below the belt, over the hips
    body += path(f"M{c - waist - 2},62 L{c + waist + 2},62 L{c + waist + 5},69 L{c - waist - 5},69 Z",
                 shade(o["tunic"], 0.85), sw=4)
    return doc(w, h, group(body, f"scale({s})"))


def head_svg(o):
    s = o["s"]
    w, h = 52 * s, 56 * s
    skin, hair = o["skin"], o["hair"]
    b = rect(19, 40, 12, 12, shade(skin, 0.9), rx=3)  # neck
    b += path("M36,22 L46,31 L38,35 Z", skin, sw=3.5)  # the nose, its root hidden by the face
    b += circle(25, 28, 17, skin)
    eye = o.get("eye", "#1b1b1b")
    b += ellipse(33, 25, 2.6, 3.4, eye, stroke=None)
    b += line(29, 19.5, 37, 20.5, OUT, 3)  # brow
    b += line(32, 36, 37, 35.5, OUT, 2.5)  # mouth
    if o.get("paint"):
        b += line(27, 29, 37, 29, o["paint"], 3)
    if o.get("beard"):
        b += path("M13,30 Q14,50 30,48 Q40,47 40,38 L33,39 Q26,41 22,34 Z", o["beard"], sw=3.5)
    gear = o.get("gear", "hair")
    if gear == "hair":
        b += path("M8,27 Q6,9 24,8 Q40,7 41,19 Q33,14 25,17 Q22,24 14,26 L13,36 Q8,34 8,27 Z", hair, sw=4)
    elif gear == "band":
        b += path("M8,27 Q6,9 24,8 Q40,7 41,19 Q33,14 25,17 Q22,24 14,26 L13,36 Q8,34 8,27 Z", hair, sw=4)
        b += path("M9,19 Q25,13 41,17 L41,22 Q25,18 9,24 Z", o["trim"], sw=3)
        b += path("M10,20 Q1,8 4,-1 Q11,8 13,19 Z", o.get("feather", "#efe3c6"), sw=3)
    elif gear == "hood":
        b += path("M5,40 Q2,6 26,6 Q44,6 44,22 L36,20 Q24,16 16,28 L16,44 Z", hair, sw=4.5)
    elif gear == "cap":
        b += path("M8,24 Q10,4 30,6 Q42,10 42,22 Z", o["helm"], sw=4.5)
        b += rect(6, 20, 38, 6, shade(o["helm"], 0.8), rx=3, sw=3.5)
    elif gear == "crest":
        b += path("M7,28 Q6,8 25,8 Q43,8 43,26 L36,24 L36,16 L16,16 L16,34 L8,34 Z", o["helm"], sw=4.5)
        b += path("M9,10 Q10,-2 26,0 Q40,1 42,8 Q26,2 9,10 Z", o["plume"], sw=3.5)
    elif gear == "kettle":
        b += path("M10,22 Q10,6 25,6 Q40,6 40,22 Z", o["helm"], sw=4.5)
        b += path("M2,22 L48,22 L44,27 L6,27 Z", shade(o["helm"], 0.85), sw=4)
    elif gear == "greathelm":
        b = rect(19, 40, 12, 12, shade(o["helm"], 0.8), rx=3)
        b += path("M8,46 L8,16 Q8,6 25,6 Q42,6 42,16 L42,46 Z", o["helm"], sw=5)
        b += rect(24, 22, 19, 5, "#141414", stroke=None)
        b += line(25, 33, 40, 33, shade(o["helm"], 0.65), 3)
        b += path("M20,8 Q18,-4 8,-6 Q24,-6 30,6 Z", o["plume"], sw=3)
    elif gear == "horned":
        b += path("M8,26 Q7,8 25,8 Q43,8 43,26 Z", o["helm"], sw=4.5)
        b += path("M12,14 Q0,10 2,-4 Q8,6 17,9 Z", "#efe3c6", sw=3.5)
        b += path("M36,12 Q46,6 44,-6 Q40,6 31,8 Z", "#efe3c6", sw=3.5)
    elif gear == "mask":
        b += path("M8,27 Q6,9 24,8 Q40,7 41,19 Q33,14 25,17 Q22,24 14,26 L13,36 Q8,34 8,27 Z", hair, sw=4)
        b += path("M22,18 L44,18 L44,32 Q36,36 26,32 Z", o["mask"], sw=3.5)
        b += ellipse(35, 24, 2.6, 3, "#d8262e", stroke=None)
    return doc(w, h, group(b, f"scale({s})"))


def item_svg(kind, o):
    """The thing held in the front hand, drawn upright, gripped at its pivot."""
    m, wood = o.get("metal", "#9aa3ad"), o.get("wood", "#8a5a2b")
    if kind == "spear":
        b = rect(5, 22, 6, 138, wood, rx=3, sw=4)
        b += poly([(8, 0), (15, 22), (8, 30), (1, 22)], m, sw=4)
        b += rect(3, 28, 10, 5, o["trim"], rx=2, sw=2.5)
        return doc(16, 162, b), [0.16, 1.62], [0.5, 0.36]
    if kind == "sling":
        b = line(8, 2, 4, 40, "#5a3a1c", 3) + line(8, 2, 13, 40, "#5a3a1c", 3)
        b += path("M2,38 Q8,52 15,38 Z", "#7a4f2a", sw=3)
        b += circle(8.5, 42, 5.5, m, sw=3)
        return doc(18, 52, b), [0.18, 0.52], [0.45, 0.96]
    if kind == "axe":
        b = rect(16, 14, 8, 64, wood, rx=3, sw=4)
        b += path("M20,6 Q40,2 42,20 Q40,38 20,30 Z", m, sw=4.5)
        b += path("M20,10 Q8,14 9,22 Q14,26 20,26 Z", shade(m, 0.8), sw=3.5)
        return doc(46, 80, b), [0.46, 0.8], [0.43, 0.1]
    if kind == "club":
        b = path("M10,78 L14,78 L20,10 Q12,0 6,10 Z", wood, sw=4.5)
        for y in (22, 36):
            b += poly([(17, y), (25, y + 3), (17, y + 6)], "#efe3c6", sw=2.5)
        return doc(28, 82, b), [0.28, 0.82], [0.45, 0.08]
    if kind == "dagger":
        b = rect(6, 30, 6, 12, "#3b2a20", rx=2, sw=3) + rect(2, 26, 14, 5, o["trim"], rx=2, sw=2.5)
        b += poly([(9, 0), (14, 26), (4, 26)], m, sw=3.5)
        return doc(18, 44, b), [0.18, 0.44], [0.5, 0.2]
    if kind == "hammer":
        b = rect(18, 20, 9, 84, wood, rx=3, sw=4.5)
        b += rect(2, 2, 42, 28, m, rx=4, sw=5.5)
        b += rect(8, 8, 30, 5, shade(m, 1.2), rx=2, stroke=None)
        return doc(46, 106, b), [0.46, 1.06], [0.5, 0.08]
    if kind == "sword":
        b = rect(9, 78, 8, 18, "#3b2a20", rx=2, sw=3.5) + rect(1, 72, 24, 7, o["trim"], rx=3, sw=3)
        b += poly([(13, 0), (19, 10), (19, 72), (7, 72), (7, 10)], m, sw=4)
        b += line(13, 12, 13, 68, shade(m, 0.7), 2)
        return doc(26, 98, b), [0.26, 0.98], [0.5, 0.12]
    if kind == "mace":
        b = rect(14, 30, 9, 80, o["wood"], rx=3, sw=4.5)
        b += circle(18.5, 22, 17, m, sw=5)
        for x, y in ((18.5, 2), (37, 22), (0, 22), (31, 8), (6, 8)):
            b += circle(x, y, 4, shade(m, 0.8), sw=3)
        return doc(40, 112, b), [0.4, 1.12], [0.46, 0.08]
    raise ValueError(kind)


def shield_svg(o):
    b = path("M4,6 L60,6 L60,30 Q60,62 32,76 Q4,62 4,30 Z", o["shield"], sw=6)
    b += path("M32,10 L32,70 M8,30 L56,30", "none", o["trim"], 6)
    return doc(64, 80, b), [0.64, 0.8], [0.5, 0.45]


# ---------------------------------------------------------------- rig

def rig(base, o, item_kind, feet_y, shield=False):
    """Bones, slots and the part paths of a figure whose parts lie under `base`."""
    s, bw = o["s"], o["bw"]
    hip_y = feet_y + 0.83 * s
    bones = [
        {"name": "root"},
        {"name": "hip", "parent": "root", "y": r3(hip_y)},
        {"name": "torso", "parent": "hip", "y": r3(0.02 * s)},
        {"name": "neck", "parent": "torso", "x": r3(0.02 * s), "y": r3(0.6 * s)},
        {"name": "armB", "parent": "torso", "x": r3(-0.1 * s * bw), "y": r3(0.54 * s)},
        {"name": "handB", "parent": "armB", "y": r3(-0.52 * s)},
        {"name": "armF", "parent": "torso", "x": r3(0.06 * s * bw), "y": r3(0.54 * s), "rotation": 22},
        {"name": "hand", "parent": "armF", "y": r3(-0.52 * s), "rotation": -22},
        {"name": "legB", "parent": "hip", "x": r3(-0.07 * s * bw)},
        {"name": "legF", "parent": "hip", "x": r3(0.07 * s * bw)},
    ]
    arm = [r3(0.22 * s), r3(0.64 * s)]
    leg = [r3(0.3 * s), r3(0.9 * s)]
    _, isize, ipivot = item_svg(item_kind, o)
    slots = [
        {"name": "armB", "bone": "armB", "sprite": base + "/ArmBack", "order": 1, "pivot": [0.5, 0.94], "size": arm},
        {"name": "legB", "bone": "legB", "sprite": base + "/LegBack", "order": 3, "pivot": [0.4, 0.96], "size": leg},
        {"name": "legF", "bone": "legF", "sprite": base + "/Leg", "order": 4, "pivot": [0.4, 0.96], "size": leg},
        {"name": "torso", "bone": "torso", "sprite": base + "/Torso", "order": 5, "pivot": [0.5, 0.08],
         "size": [r3(0.56 * bw * s), r3(0.7 * s)]},
        {"name": "head", "bone": "neck", "sprite": base + "/Head", "order": 7, "pivot": [0.48, 0.1],
         "size": [r3(0.52 * s), r3(0.56 * s)]},
        {"name": "weapon", "bone": "hand", "sprite": base + "/Weapon", "order": 8, "pivot": ipivot,
         "size": [r3(v * s) for v in isize]},
        {"name": "armF", "bone": "armF", "sprite": base + "/Arm", "order": 9, "pivot": [0.5, 0.94], "size": arm},
    ]
    if shield:
        _, ssize, spivot = shield_svg(o)
        slots.insert(1, {"name": "shield", "bone": "handB", "sprite": base + "/Shield", "order": 2,
                         "pivot": spivot, "size": [r3(v * s) for v in ssize]})
    return {"bones": bones, "slots": slots}


def parts(o, item_kind, shield=False):
    """File name (without extension) -> SVG text for every part of a figure."""
    p = {
        "Leg": leg_svg(o), "LegBack": leg_svg(o, True), "Arm": arm_svg(o), "ArmBack": arm_svg(o, True),
        "Torso": torso_svg(o), "Head": head_svg(o), "Weapon": item_svg(item_kind, o)[0],
    }
    if shield:
        p["Shield"] = shield_svg(o)[0]
    return p


def r3(v):
    return round(v, 3)


# ---------------------------------------------------------------- animations

def track(target, prop, keys, stepped=False):
    t = {"target": target, "property": prop, "keys": [[r3(a), r3(b) if isinstance(b, float) else b] for a, b in keys]}
    if stepped:
        t["interpolation"] = "stepped"
    return t


def walk(period, stride, bob, footsteps, arm_swing=None):
    """A walk cycle: legs and arms swing in opposition, the hips rise between steps."""
    q = period / 4
    a = stride if arm_swing is None else arm_swing
    tracks = [
        track("legF", "rotation", [(0, stride), (q, 0), (2 * q, -stride), (3 * q, 0), (period, stride)]),
        track("legB", "rotation", [(0, -stride), (q, 0), (2 * q, stride), (3 * q, 0), (period, -stride)]),
        track("armF", "rotation", [(0, -a), (2 * q, a), (period, -a)]),
        track("armB", "rotation", [(0, a), (2 * q, -a), (period, a)]),
        track("hip", "y", [(0, 0), (q, bob), (2 * q, 0), (3 * q, bob), (period, 0)]),
        track("torso", "rotation", [(0, -3), (q, -5), (2 * q, -3), (3 * q, -5), (period, -3)]),
        track("neck", "rotation", [(0, 2), (q, -1), (2 * q, 2), (3 * q, -1), (period, 2)]),
    ]
    events = [{"time": 0, "name": "PlayEffectSound", "int": 1},
              {"time": r3(2 * q), "name": "PlayEffectSound", "int": 1}] if footsteps else []
    return {"duration": r3(period), "tracks": tracks, "events": events}


def idle(period=1.6):
    h = period / 2
    return {"duration": period, "tracks": [
        track("torso", "scaleY", [(0, 1), (h, 1.03), (period, 1)]),
        track("armF", "rotation", [(0, -4), (h, 2), (period, -4)]),
        track("armB", "rotation", [(0, 4), (h, -2), (period, 4)]),
        track("neck", "rotation", [(0, 0), (h, 3), (period, 0)]),
    ]}


def throw(d, windup, release, follow, hide_item, start_stop=True, fire_event=("PlayEffectSound", 0),
          two_hands=False, item_wind=0.0, item_release=0.0, whirl=False):
    """A throw or a blow: anticipation back, a fast swing, follow-through, recovery."""
    tw, tr, tf = d * windup, d * release, d * follow
    arm = [(0, 0), (tw, -145), (tr, 55), (tf, 80), (d, 0)]
    if whirl:  # a sling: one full turn overhead, let go as the hand comes forward
        arm = [(0, 0), (tw * 0.5, -110), (tw, -200), (tr, -285), (tf, -320), (d, -360)]
    tracks = [
        track("armF", "rotation", arm),
        track("armB", "rotation", arm if two_hands else [(0, 0), (tw, 35), (tr, -40), (d, 0)]),
        track("torso", "rotation", [(0, 0), (tw, 14), (tr, -16), (tf, -20), (d, 0)]),
        track("hip", "x", [(0, 0), (tw, -0.06), (tr, 0.08), (d, 0)]),
        track("hip", "y", [(0, 0), (tw, -0.04), (tr, -0.06), (d, 0)]),
        track("legF", "rotation", [(0, 0), (tw, 18), (tr, 28), (d, 0)]),
        track("legB", "rotation", [(0, 0), (tw, -10), (tr, -24), (d, 0)]),
        track("neck", "rotation", [(0, 0), (tw, 8), (tr, -10), (d, 0)]),
        track("hand", "rotation", [(0, 0), (tw, item_wind), (tr, item_release), (d, 0)]),
    ]
    if hide_item:
        tracks.append(track("weapon", "visible", [(0, True), (tr, False), (d * 0.97, True)]))
    events = []
    if start_stop:
        events.append({"time": 0, "name": "StartAttack"})
    events.append({"time": r3(tr), "name": fire_event[0], "int": fire_event[1]})
    if start_stop:
        events.append({"time": r3(d), "name": "StopAttack"})
    return {"duration": r3(d), "tracks": tracks, "events": events}


def hit(d=0.35, blow_event=None):
    """A recoil: thrown back at once, settles back to stance."""
    t1 = 0.06
    tracks = [
        track("torso", "rotation", [(0, 0), (t1, 22), (d * 0.6, -4), (d, 0)]),
        track("neck", "rotation", [(0, 0), (t1, 18), (d, 0)]),
        track("hip", "x", [(0, 0), (t1, -0.14), (d, 0)]),
        track("armF", "rotation", [(0, 0), (t1, 45), (d, 0)]),
        track("armB", "rotation", [(0, 0), (t1, 35), (d, 0)]),
        track("legF", "rotation", [(0, 0), (t1, 14), (d, 0)]),
        track("root", "scaleX", [(0, 1), (t1, 0.92), (d * 0.5, 1.03), (d, 1)]),
    ]
    events = [{"time": 0, "name": blow_event[0], "int": blow_event[1]}] if blow_event else []
    return {"duration": d, "tracks": tracks, "events": events}


def dead(feet_y, height, d=1.0, blow_event=None):
    """A death: a stagger, the knees go, the body falls backwards and settles."""
    lie = feet_y + 0.2 * height / 2  # root height at which the fallen body rests on the ground
    tracks = [
        track("root", "rotation", [(0, 0), (0.15, -8), (0.55, 92), (0.65, 85), (0.75, 90), (d, 90)]),
        track("root", "y", [(0, 0), (0.3, -0.08), (0.55, lie), (0.65, lie + 0.08), (0.75, lie), (d, lie)]),
        track("torso", "rotation", [(0, 0), (0.15, 20), (0.55, -6), (d, 0)]),
        track("neck", "rotation", [(0, 0), (0.15, 22), (0.6, -10), (d, -4)]),
        track("armF", "rotation", [(0, 0), (0.2, 110), (0.55, 160), (0.7, 140), (d, 145)]),
        track("armB", "rotation", [(0, 0), (0.2, 70), (0.55, 150), (d, 130)]),
        track("legF", "rotation", [(0, 0), (0.3, 40), (0.6, 12), (d, 8)]),
        track("legB", "rotation", [(0, 0), (0.3, -20), (0.6, 4), (d, -2)]),
        track("hand", "rotation", [(0, 0), (0.3, 60), (d, 90)]),
    ]
    events = [{"time": 0, "name": blow_event[0], "int": blow_event[1]}] if blow_event else []
    return {"duration": d, "tracks": tracks, "events": events}


# ---------------------------------------------------------------- mirroring

def mirror_rig(r):
    """The rig facing the other way: x and rotations negated, pivots flipped."""
    m = copy.deepcopy(r)
    for b in m["bones"]:
        if "x" in b:
            b["x"] = -b["x"]
        if "rotation" in b:
            b["rotation"] = -b["rotation"]
    for s in m["slots"]:
        s["pivot"] = [r3(1 - s["pivot"][0]), s["pivot"][1]]
    for clip in m.get("animations", {}).values():
        if isinstance(clip, dict):
            for t in clip["tracks"]:
                if t["property"] in ("x", "rotation"):
                    t["keys"] = [[k, -v] for k, v in t["keys"]]
    return m


def mirror_svg(text):
    """An SVG part flipped left to right inside its own box."""
    head, rest = text.split(">\n", 1)
    w = float(head.split('width="')[1].split('"')[0])
    body = rest.rsplit("</svg>", 1)[0]
    return f'{head}>\n<g transform="matrix(-1 0 0 1 {w:g} 0)">\n{body}</g>\n</svg>\n'
