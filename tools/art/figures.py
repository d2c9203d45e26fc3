"""The game's figures: three characters in three ages, the six enemies, with controllers."""
import humanoid as H
from svg import circle, doc, ellipse, group, line, path, poly, rect, shade

PLAYER_FEET = 0.1  # the model stands 1.0 below the character, whose collider is 1.8 tall about its centre
ENEMY_FEET = 0.0   # the model stands 1.0 below the enemy root; its collider sits 0.1 lower
# The enemies' health bars float 2.0 (bosses 3.5) above the root, 3.0 and 4.5 above the feet:
# the figures are drawn so that their heads end just below them.
MAMMOTH_SCALE = 1.70

STONE = dict(skin="#e0a878", hair="#3a2212", tunic="#a0703f", trim="#c8893a", belt="#4a2c17",
             sleeve="#e0a878", hand="#e0a878", legs="#7a4a26", boots="#4a2c17", wood="#8a5a2b",
             metal="#8d8478", necklace="#efe3c6")
BRONZE = dict(skin="#d9a06e", hair="#2b1a10", tunic="#efe6cf", trim="#d49a48", belt="#b0772e",
              sleeve="#efe6cf", hand="#d9a06e", legs="#e6cf94", boots="#8a5a2b", wood="#7a4f2a",
              metal="#c58a3a", helm="#b0772e", plume="#2f8f8a", sash="#2f8f8a")
MIDDLE = dict(skin="#e4b48c", hair="#3d2b1f", tunic="#a8202c", trim="#d9b44a", belt="#3b2a20",
              sleeve="#6f7a88", hand="#e4b48c", legs="#5a6472", boots="#2c2a2e", wood="#5e4030",
              metal="#c6ced8", helm="#aab4c0", plume="#a8202c", forearm="#aab4c0")

CHARACTERS = {
    # name: weapon, held item, body build, looks per age
    "Hunter": ("Spear", "spear", dict(s=1.0, bw=1.0), [
        dict(STONE, gear="band", feather="#efe3c6", necklace="#efe3c6"),
        dict(BRONZE, gear="crest", sash="#2f8f8a"),
        dict(MIDDLE, gear="kettle", plate=None, emblem="#d9b44a"),
    ], (0.45, 0.33, 0.44, 0.6, 55.0, -130.0)),
    "Slinger": ("Stone", "sling", dict(s=0.95, bw=0.86), [
        dict(STONE, gear="hair", tunic="#6b7d35", legs="#8a6a3a", sleeve="#e0a878"),
        dict(BRONZE, gear="cap", tunic="#2f8f8a", helm="#e6cf94", sleeve="#d9a06e"),
        dict(MIDDLE, gear="hood", hair="#a8202c", tunic="#5e4030", sleeve="#7a5a40", forearm="#e4b48c"),
    ], (0.28, 0.36, 0.56, 0.72, 0.0, 0.0)),
    "Warrior": ("Axe", "axe", dict(s=1.08, bw=1.3), [
        dict(STONE, gear="horned", helm="#7a4a26", tunic="#7a4a26", beard="#3a2212", necklace="#efe3c6"),
        dict(BRONZE, gear="crest", plate="#c58a3a", tunic="#2f8f8a", pauldron=True, kneepad=True),
        dict(MIDDLE, gear="greathelm", plate="#aab4c0", tunic="#a8202c", sleeve="#aab4c0", pauldron=True,
             kneepad=True, hand="#6f7a88"),
    ], (0.6, 0.35, 0.5, 0.66, 0.0, 0.0)),
}

ENEMY_LOOK = dict(skin="#b98a66", hair="#1f1a1d", trim="#8c1f28", belt="#241c20", wood="#5b3a22",
                  metal="#7c8088", boots="#241c20", eye="#d8262e", paint="#d8262e")
ENEMIES = {
    # name: (held item, build, look, walk period, attack length, shield)
    "Raider": ("club", dict(s=1.42, bw=1.05),
               dict(ENEMY_LOOK, gear="mask", mask="#efe3c6", tunic="#5d3b63", sleeve="#b98a66",
                    hand="#b98a66", legs="#3e2a44"), 0.8, 0.5, False),
    "Runner": ("dagger", dict(s=1.38, bw=0.82),
               dict(ENEMY_LOOK, gear="hood", hair="#2f3a3f", tunic="#3c4a4f", sleeve="#2f3a3f",
                    hand="#b98a66", legs="#2a3236", sash="#8c1f28"), 0.5, 0.4, False),
    "Brute": ("hammer", dict(s=1.42, bw=1.5),
              dict(ENEMY_LOOK, gear="horned", helm="#3e2a44", tunic="#5d3b63", belly=True,
                   sleeve="#b98a66", hand="#b98a66", legs="#3e2a44", beard="#1f1a1d"), 1.0, 0.7, False),
    "Colossus": ("mace", dict(s=2.12, bw=1.35),
                 dict(ENEMY_LOOK, skin="#b0772e", gear="crest", helm="#8a5a22", plume="#1f5e5b",
                      tunic="#1f5e5b", plate="#c58a3a", sleeve="#b0772e", hand="#b0772e",
                      legs="#8a5a22", boots="#5a3a14", eye="#7fe0d8", paint=None, pauldron=True,
                      kneepad=True, metal="#c58a3a"), 1.3, 0.9, False),
    "Knight": ("sword", dict(s=2.16, bw=1.2),
               dict(ENEMY_LOOK, gear="greathelm", helm="#5a6472", plume="#1d1712", tunic="#3b3f52",
                    plate="#6f7a88", sleeve="#5a6472", hand="#4a505c", legs="#4a505c",
                    shield="#3b3f52", trim="#a8202c", pauldron=True, kneepad=True, metal="#c6ced8"),
               1.0, 0.75, True),
}

PLAYER_CONTROLLER = {
    "default": "Walk",
    "states": [
        {"name": "Walk", "animation": "walk"},
        {"name": "Attack", "animation": "attack", "loop": False},
        {"name": "Hit", "animation": "hit", "loop": False},
        {"name": "Dead", "animation": "dead", "loop": False},
    ],
    "transitions": [
        {"from": "Walk", "to": "Attack", "trigger": "isFire"},
        {"from": "Attack", "to": "Attack", "trigger": "isFire"},
        {"from": "Hit", "to": "Attack", "trigger": "isFire"},
        {"from": "Walk", "to": "Hit", "trigger": "isDamage"},
        {"from": "Attack", "to": "Hit", "trigger": "isDamage"},
        {"from": "Hit", "to": "Hit", "trigger": "isDamage"},
        {"from": "Walk", "to": "Dead", "trigger": "isDead"},
        {"from": "Attack", "to": "Dead", "trigger": "isDead"},
        {"from": "Hit", "to": "Dead", "trigger": "isDead"},
        {"from": "Attack", "to": "Walk"},
        {"from": "Hit", "to": "Walk"},
    ],
}

ENEMY_CONTROLLER = {
    "default": "Walk",
    "states": [
        {"name": "Walk", "animation": "walk"},
        {"name": "Attack", "animation": "attack", "loop": False},
        {"name": "Hit", "animation": "hit", "loop": False},
        {"name": "Dead", "animation": "dead", "loop": False},
    ],
    "transitions": [
        {"from": "Walk", "to": "Attack", "trigger": "isAttack"},
        {"from": "Attack", "to": "Attack", "trigger": "isAttack"},
        {"from": "Hit", "to": "Attack", "trigger": "isAttack"},
        {"from": "Walk", "to": "Hit", "trigger": "isDamage"},
        {"from": "Attack", "to": "Hit", "trigger": "isDamage"},
        {"from": "Hit", "to": "Hit", "trigger": "isDamage"},
        {"from": "Walk", "to": "Dead", "trigger": "isDead"},
        {"from": "Attack", "to": "Dead", "trigger": "isDead"},
        {"from": "Hit", "to": "Dead", "trigger": "isDead"},
        {"from": "Attack", "to": "Walk"},
        {"from": "Hit", "to": "Walk"},
    ],
}


def character(files, name, age):
    weapon, item, build, looks, (d, wind, rel, fol, iw, ir) = CHARACTERS[name]
    o = dict(looks[age], **build)
    base = f"Objects/Player/{name}_{age}"
    for part, text in H.parts(o, item).items():
        files[f"{base}/{part}.svg"] = text
    r = H.rig(base, o, item, PLAYER_FEET)
    height = 1.9 * o["s"]
    r["animations"] = {
        "idle": H.idle(),
        "walk": H.walk(0.7 if name == "Slinger" else 0.8, 26, 0.05, True),
        "attack": H.throw(d, wind, rel, fol, True, two_hands=(name == "Warrior"), item_wind=iw, item_release=ir,
                          whirl=(item == "sling")),
        "hit": H.hit(blow_event=("PlayEffectSound", 2)),
        "dead": H.dead(PLAYER_FEET, height, blow_event=("PlayEffectSound", 2)),
    }
    files[base + ".json"] = r
    files[base + "/Controller.json"] = PLAYER_CONTROLLER
    files[f"Objects/Player/{weapon}_{age}.svg"] = projectile(weapon, o)


def projectile(weapon, o):
    """The flying weapon, pointing right, in a 0.8 x 0.3 box."""
    m, wood, trim = o["metal"], o["wood"], o["trim"]
    trail = "".join(line(4, 15 + dy, 30 - abs(dy), 15 + dy, "#ffffff", 3, 'stroke-opacity="0.55"')
                    for dy in (-6, 0, 6))
    if weapon == "Spear":  # bold enough to follow in flight on a phone
        b = rect(6, 11, 54, 8, wood, rx=4, sw=3.5)
        b += poly([(78, 15), (56, 3), (62, 15), (56, 27)], m, sw=4)
        b += path("M8,15 L1,6 M8,15 L1,24", "none", trim, 4)
        b += rect(52, 9, 6, 12, trim, rx=2, sw=2.5)
        return doc(80, 30, b)
    if weapon == "Stone":
        b = trail + path("M12,15 L52,9 L52,21 Z", "#ffffff", None, extra='fill-opacity="0.35"')
        b += ellipse(60, 15, 12, 10.5, m, sw=4) + ellipse(56, 11, 4, 3, shade(m, 1.3), stroke=None)
        return doc(80, 30, b)
    # the spinning axe: the blade with arcs of its turn
    b = path("M20,4 A26,11 0 0 0 20,26", "none", "#ffffff", 3, 'stroke-opacity="0.6"')
    b += path("M60,26 A26,11 0 0 0 60,4", "none", "#ffffff", 3, 'stroke-opacity="0.6"')
    b += rect(16, 11, 46, 8, wood, rx=4, sw=3.5)
    b += path("M54,15 Q58,0 72,2 Q79,15 72,28 Q58,30 54,15 Z", m, sw=4)
    b += path("M24,15 Q20,6 14,7 Q12,15 14,23 Q20,24 24,15 Z", shade(m, 0.8), sw=3)
    return doc(80, 30, b)


def enemy(files, name):
    item, build, look, period, d, shield = ENEMIES[name]
    o = dict(look, **build)
    base = f"Objects/Enemy/{name}"
    for part, text in H.parts(o, item, shield).items():
        files[f"{base}/{part}.svg"] = H.mirror_svg(text)
    r = H.rig(base, o, item, ENEMY_FEET, shield)
    height = 1.9 * o["s"]
    r["animations"] = {
        "walk": H.walk(period, 22 if name != "Runner" else 32, 0.05 * o["s"], False),
        "attack": H.throw(d, 0.45, 0.62, 0.75, False, start_stop=False, two_hands=(name in ("Brute", "Colossus"))),
        "hit": H.hit(),
        "dead": H.dead(ENEMY_FEET, height, 0.9),  # the enemy is removed 1 s after its death
    }
    files[base + ".json"] = H.mirror_rig(r)
    files[base + "/Controller.json"] = ENEMY_CONTROLLER


# ---------------------------------------------------------------- the mammoth

def mammoth(files):
    """Four legs, a trunk and tusks; drawn facing right, mirrored to walk left."""
    base = "Objects/Enemy/Mammoth"
    fur, dark, tusk = "#7a4a26", "#5a341a", "#efe3c6"
    p = {}
    body = path("M20,60 Q10,10 90,8 Q190,0 238,40 Q262,70 250,118 Q240,150 200,150 L50,150 Q14,140 20,60 Z", fur, sw=7)
    for i in range(7):
        x = 40 + i * 28
        body += path(f"M{x},150 L{x + 6},166 L{x + 14},150", dark, sw=4)
    body += path("M40,40 Q80,20 120,30", "none", dark, 4) + path("M60,70 Q100,55 150,62", "none", dark, 4)
    p["Body"] = (doc(270, 170, body), [2.7, 1.7], [0.5, 0.3])
    head = path("M10,40 Q10,0 60,4 Q108,10 108,56 Q108,86 90,96 L96,150 Q98,176 80,180 Q70,170 76,150 L66,100 Q24,100 10,40 Z", fur, sw=7)
    head += path("M70,86 Q130,96 134,58 Q128,86 78,74 Z", tusk, sw=5)
    head += circle(72, 40, 6, "#1b1b1b", stroke=None) + circle(70, 38, 2, "#ffffff", stroke=None)
    head += path("M20,20 Q34,30 26,58 Q10,44 20,20 Z", dark, sw=4)
    p["Head"] = (doc(140, 184, head), [1.4, 1.84], [0.2, 0.62])
    leg = rect(6, 4, 46, 100, fur, rx=18, sw=7) + rect(2, 92, 54, 22, "#3e2a1a", rx=9, sw=6)
    p["Leg"] = (doc(58, 118, leg), [0.58, 1.18], [0.5, 0.9])
    p["LegBack"] = (doc(58, 118, rect(6, 4, 46, 100, dark, rx=18, sw=7) + rect(2, 92, 54, 22, "#2c1d12", rx=9, sw=6)),
                    [0.58, 1.18], [0.5, 0.9])
    p["Tail"] = (doc(24, 70, path("M12,2 Q18,40 10,56 Q2,66 8,68 Q22,62 20,40 Z", dark, sw=4)), [0.24, 0.7], [0.5, 0.96])
    for k, (text, _, _) in p.items():
        files[f"{base}/{k}.svg"] = H.mirror_svg(text)
    bones = [
        {"name": "root"},
        # low enough that the legs stand on the ground
        {"name": "body", "parent": "root", "x": 0, "y": H.r3(ENEMY_FEET + 1.17)},
        {"name": "head", "parent": "body", "x": 1.05, "y": 0.6},
        {"name": "legFF", "parent": "body", "x": 0.75, "y": -0.1},
        {"name": "legFB", "parent": "body", "x": 0.55, "y": -0.05},
        {"name": "legBF", "parent": "body", "x": -0.8, "y": -0.1},
        {"name": "legBB", "parent": "body", "x": -0.6, "y": -0.05},
        {"name": "tail", "parent": "body", "x": -1.25, "y": 0.5, "rotation": 20},
    ]

    def slot(name, bone, part, order):
        _, size, pivot = p[part]
        return {"name": name, "bone": bone, "sprite": f"{base}/{part}", "order": order, "pivot": pivot, "size": size}

    slots = [slot("tail", "tail", "Tail", 0), slot("legFB", "legFB", "LegBack", 1), slot("legBB", "legBB", "LegBack", 1),
             slot("body", "body", "Body", 3), slot("legFF", "legFF", "Leg", 4), slot("legBF", "legBF", "Leg", 4),
             slot("head", "head", "Head", 5)]
    T = H.track
    s = 14
    walk = {"duration": 1.6, "tracks": [
        T("legFF", "rotation", [(0, s), (0.8, -s), (1.6, s)]), T("legBB", "rotation", [(0, s), (0.8, -s), (1.6, s)]),
        T("legFB", "rotation", [(0, -s), (0.8, s), (1.6, -s)]), T("legBF", "rotation", [(0, -s), (0.8, s), (1.6, -s)]),
        T("body", "y", [(0, 0), (0.4, 0.06), (0.8, 0), (1.2, 0.06), (1.6, 0)]),
        T("head", "rotation", [(0, 0), (0.4, -5), (0.8, 0), (1.2, -5), (1.6, 0)]),
        T("tail", "rotation", [(0, 0), (0.8, 15), (1.6, 0)])]}
    attack = {"duration": 1.0, "tracks": [
        T("body", "rotation", [(0, 0), (0.4, 16), (0.55, -4), (1.0, 0)]),
        T("body", "y", [(0, 0), (0.4, 0.3), (0.55, -0.05), (1.0, 0)]),
        T("head", "rotation", [(0, 0), (0.4, 30), (0.55, -25), (0.7, -15), (1.0, 0)]),
        T("legFF", "rotation", [(0, 0), (0.4, 40), (0.55, -6), (1.0, 0)]),
        T("legFB", "rotation", [(0, 0), (0.4, 30), (0.55, 0), (1.0, 0)]),
        T("legBF", "rotation", [(0, 0), (0.4, -16), (0.55, 0), (1.0, 0)])],
        "events": [{"time": 0.55, "name": "PlayEffectSound", "int": 0}]}
    hit = {"duration": 0.4, "tracks": [
        T("body", "rotation", [(0, 0), (0.07, 6), (0.4, 0)]), T("body", "x", [(0, 0), (0.07, -0.15), (0.4, 0)]),
        T("head", "rotation", [(0, 0), (0.07, 22), (0.4, 0)])]}
    dead = {"duration": 0.9, "tracks": [
        T("body", "rotation", [(0, 0), (0.15, 8), (0.6, -14), (0.9, -12)]),
        T("body", "y", [(0, 0), (0.15, 0.1), (0.6, -0.9), (0.68, -0.8), (0.9, -0.85)]),
        T("head", "rotation", [(0, 0), (0.15, 35), (0.6, -30), (0.9, -28)]),
        T("legFF", "rotation", [(0, 0), (0.6, 80), (0.9, 85)]), T("legFB", "rotation", [(0, 0), (0.6, 70), (0.9, 75)]),
        T("legBF", "rotation", [(0, 0), (0.6, -70), (0.9, -75)]), T("legBB", "rotation", [(0, 0), (0.6, -60), (0.9, -65)]),
        T("tail", "rotation", [(0, 0), (0.6, -30), (0.9, -25)])]}
    r = {"bones": bones, "slots": slots, "animations": {"walk": walk, "attack": attack, "hit": hit, "dead": dead}}
    files[base + ".json"] = H.mirror_rig(scaled(r, MAMMOTH_SCALE))
    files[base + "/Controller.json"] = ENEMY_CONTROLLER


def scaled(r, k):
    """The rig k times its size about its root: lengths, parts and moves, not angles."""
    for b in r["bones"]:
        for axis in ("x", "y"):
            if axis in b:
                b[axis] = H.r3(b[axis] * k)
    for s in r["slots"]:
        s["size"] = [H.r3(v * k) for v in s["size"]]
    for clip in r["animations"].values():
        for t in clip["tracks"]:
            if t["property"] in ("x", "y"):
                t["keys"] = [[a, H.r3(v * k)] for a, v in t["keys"]]
    return r


def make(files):
    for name in CHARACTERS:
        for age in range(3):
            character(files, name, age)
    for name in ENEMIES:
        enemy(files, name)
    mammoth(files)
