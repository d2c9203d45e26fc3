"""Interface art: age icons, portraits, info cards, HUD buttons, panels, the pad, effects."""
import json
import math
import os

import humanoid as H
from figures import CHARACTERS
from svg import OUT, circle, doc, ellipse, group, line, path, poly, rect, shade

AGE_COLORS = [("#c8893a", "#7a4a26", "#6b7d35"), ("#c58a3a", "#2f8f8a", "#e6cf94"), ("#6f7a88", "#a8202c", "#c6ced8")]


def strip(svg_text):
    """The drawing of an SVG document and its size, to be placed inside another."""
    w = float(svg_text.split('width="')[1].split('"')[0])
    h = float(svg_text.split('height="')[1].split('"')[0])
    body = svg_text.split(">\n", 1)[1].rsplit("</svg>", 1)[0]
    return body, w, h


def place(svg_text, x, y, scale):
    body, _, _ = strip(svg_text)
    return group(body, f"translate({x:g},{y:g}) scale({scale:g})")


def age_emblem(age):
    """An emblem per age, in a 100 x 100 box: a flint hand-axe, a bronze sun shield, a knight's shield."""
    light, dark, accent = AGE_COLORS[age]
    b = circle(50, 50, 44, dark, sw=7) + circle(50, 50, 34, shade(dark, 0.75), stroke=None)
    if age == 0:
        b += path("M50,18 Q72,40 66,66 Q50,82 34,66 Q28,40 50,18 Z", "#b9aa8e", sw=5)
        b += path("M50,26 L44,48 L54,58 L48,72", "none", "#7c705c", 3)
    elif age == 1:
        b += circle(50, 50, 24, light, sw=5) + circle(50, 50, 10, accent, sw=4)
        for k in range(8):
            a = k * math.pi / 4
            b += line(50 + 14 * math.cos(a), 50 + 14 * math.sin(a), 50 + 22 * math.cos(a), 50 + 22 * math.sin(a), shade(light, 0.6), 3)
    else:
        b += path("M28,24 L72,24 L72,46 Q72,70 50,80 Q28,70 28,46 Z", dark, sw=5)
        b += path("M50,24 L50,78 M28,44 L72,44", "none", accent, 5)
        b += circle(50, 44, 6, "#d9b44a", sw=3)
    return b


def icon(age, gameover=False):
    b = age_emblem(age)
    if gameover:  # a laurel ring around the age the run reached
        for side in (-1, 1):
            for k in range(6):
                y = 78 - k * 11
                x = 50 + side * (44 - abs(k - 2.5) * 2)
                b += ellipse(x, y, 5, 9, "#6b7d35", sw=2.5, extra=f'transform="rotate({side * (20 + k * 12)} {x:g} {y:g})"')
        return doc(100, 100, group(b, "translate(10,10) scale(0.8)"))
    return doc(100, 100, b)


def figure_bust(name, age, files):
    """Head and shoulders of a character from its own parts, for portraits and cards."""
    base = f"Objects/Player/{name}_{age}"
    torso, tw, th = strip(files[base + "/Torso.svg"])
    head, hw, hh = strip(files[base + "/Head.svg"])
    return torso, tw, th, head, hw, hh


def bust(name, age, cx, top, k, files):
    """Head and shoulders from the character's own head part, shoulders in its tunic."""
    look = CHARACTERS[name][3][age]
    head, hw, hh = strip(files[f"Objects/Player/{name}_{age}/Head.svg"])
    w = 38 * k
    b = group(head, f"translate({cx - hw * k * 0.5:g},{top - 8 * k:g}) scale({k:g})")
    b += path(f"M{cx - w:g},{top + 58 * k:g} Q{cx - w + 2:g},{top + 43 * k:g} {cx:g},{top + 41 * k:g} "
              f"Q{cx + w - 2:g},{top + 43 * k:g} {cx + w:g},{top + 58 * k:g} Z", look.get("plate") or look["tunic"], sw=6)
    b += path(f"M{cx - 12 * k:g},{top + 42 * k:g} Q{cx:g},{top + 50 * k:g} {cx + 12 * k:g},{top + 42 * k:g}", "none",
              look["trim"], 5)
    return b


def portrait(name, age, files):
    light, dark, accent = AGE_COLORS[age]
    b = rect(4, 4, 122, 122, light, rx=18, sw=7)
    b += circle(65, 66, 46, shade(light, 1.25), stroke=None)
    b += bust(name, age, 65, 30, 1.6, files)
    b += rect(4, 4, 122, 122, "none", rx=18, sw=7)
    return doc(130, 130, b)


def info_card(index, name, files, tables):
    """The ready scene's card: the character full length, its weapon and its three strengths."""
    weapon = CHARACTERS[name][0]
    row = tables["Char"][index]
    light, dark, accent = AGE_COLORS[0]
    b = rect(6, 6, 388, 588, "#efe3c6", rx=26, sw=8) + rect(24, 24, 352, 330, light, rx=16, sw=6)
    b += bust(name, 0, 200, 100, 3.6, files)
    b += rect(24, 24, 352, 330, "none", rx=16, sw=6)
    proj = files[f"Objects/Player/{weapon}_0.svg"]
    b += rect(40, 372, 320, 70, "#d8cbb0", rx=14, sw=5) + place(proj, 80, 377, 3.0)
    # strength bars: speed, power, health against the strongest row in the table
    rows = tables["Char"]
    for i, (key, color) in enumerate((("cSpeed", "#2f8f8a"), ("cPower", "#a8202c"), ("cHealth", "#6b7d35"))):
        y = 462 + i * 40
        frac = row[key] / max(r[key] for r in rows)
        b += circle(60, y + 12, 13, color, sw=4)
        b += rect(84, y, 280, 24, "#d8cbb0", rx=12, sw=4) + rect(84, y, 280 * frac, 24, color, rx=12, sw=4)
    return doc(400, 600, b)


def star_points(cx, cy, r_out, r_in, n=5):
    pts = []
    for k in range(2 * n):
        r = r_out if k % 2 == 0 else r_in
        a = -math.pi / 2 + k * math.pi / n
        pts.append((round(cx + r * math.cos(a), 1), round(cy + r * math.sin(a), 1)))
    return pts


def round_button(glyph, fill):
    b = circle(60, 60, 54, fill, sw=8) + circle(60, 54, 44, shade(fill, 1.2), stroke=None) + glyph
    return doc(120, 120, b)


def make(files, data_dir):
    tables = {n: json.load(open(os.path.join(data_dir, n + ".json"))) for n in ("Char", "Weapon")}
    for age in range(3):
        files[f"GameUI/Stage/Icon_Age_0{age}.svg"] = icon(age)
        files[f"GameUI/Gameover/Icon_Age_0{age}.svg"] = icon(age, True)
        for name in CHARACTERS:
            files[f"GameUI/Stage/Photo_{name}_0{age}.svg"] = portrait(name, age, files)
    for i, row in enumerate(tables["Char"]):
        files[f"Objects/Ready/Info_Character_0{i}.svg"] = info_card(i, row["cName"], files, tables)

    files["GameUI/Stage/PauseBtn.svg"] = round_button(rect(38, 32, 14, 56, "#efe3c6", rx=4, sw=5) + rect(68, 32, 14, 56, "#efe3c6", rx=4, sw=5), "#5a6472")
    star = poly([(60, 14), (71, 46), (104, 48), (78, 68), (88, 100), (60, 82), (32, 100), (42, 68), (16, 48), (49, 46)], "#f7d34a", sw=6)
    files["GameUI/Stage/SkillBtn.svg"] = round_button(star, "#a8202c")
    files["GameUI/Stage/AttackBtn.svg"] = round_button(
        path("M34,86 L80,28 L92,40 L46,92 Z", "#c6ced8", sw=6) + rect(26, 80, 26, 12, "#7a4a26", rx=4, sw=4, extra='transform="rotate(-50 39 86)"'),
        "#7a4a26")
    files["GameUI/Stage/VPadBg.svg"] = doc(300, 300, circle(150, 150, 140, "#1d1712", sw=8, extra='fill-opacity="0.35"')
                                           + circle(150, 150, 100, "none", "#efe3c6", 4, 'stroke-opacity="0.5"')
                                           + "".join(poly(pts, "#efe3c6", None, extra='fill-opacity="0.6"') for pts in (
                                               [(150, 22), (136, 44), (164, 44)], [(150, 278), (136, 256), (164, 256)],
                                               [(22, 150), (44, 136), (44, 164)], [(278, 150), (256, 136), (256, 164)])))
    files["GameUI/Stage/VPadKnob.svg"] = doc(140, 140, circle(70, 70, 62, "#efe3c6", sw=8) + circle(70, 70, 40, "#d8cbb0", sw=4))
    files["GameUI/Common/Panel.svg"] = doc(400, 300, rect(6, 6, 388, 288, "#3b2a20", rx=30, sw=10)
                                           + rect(22, 22, 356, 256, "#efe3c6", rx=20, sw=5))
    files["GameUI/Common/Button.svg"] = doc(340, 110, rect(5, 5, 330, 100, "#a0703f", rx=26, sw=8)
                                            + rect(18, 14, 304, 40, "#c8893a", rx=18, stroke=None))
    files["GameUI/Common/ButtonAlt.svg"] = doc(340, 110, rect(5, 5, 330, 100, "#1f5e5b", rx=26, sw=8)
                                               + rect(18, 14, 304, 40, "#2f8f8a", rx=18, stroke=None))
    # any button that cannot be pressed: the button's shape in greys
    files["GameUI/Common/ButtonOff.svg"] = doc(340, 110, rect(5, 5, 330, 100, "#8a8580", rx=26, stroke="#4a4642", sw=8)
                                               + rect(18, 14, 304, 40, "#a9a49e", rx=18, stroke=None))
    # panels over twice as wide as tall, so the border keeps its width
    files["GameUI/Common/PanelWide.svg"] = doc(800, 300, rect(6, 6, 788, 288, "#3b2a20", rx=30, sw=10)
                                               + rect(22, 22, 756, 256, "#efe3c6", rx=20, sw=5))
    files["GameUI/Common/CloseBtn.svg"] = round_button(path("M38,38 L82,82 M82,38 L38,82", "none", "#efe3c6", 12), "#a8202c")

    burst = poly([(40, 0), (48, 28), (76, 16), (56, 40), (80, 56), (50, 52), (44, 80), (34, 54), (6, 66), (24, 42), (0, 22), (30, 28)],
                 "#ffd34a", sw=4)
    burst += poly([(40, 16), (45, 33), (62, 28), (50, 42), (62, 52), (46, 48), (40, 64), (35, 48), (20, 54), (30, 42), (18, 30), (34, 32)],
                  "#ffffff", stroke=None)
    files["Objects/Effect/Hit.svg"] = doc(80, 80, group(burst, "translate(4,4) scale(0.9)"))
    # the special skill: a flying blaze of every age's strength, a star at its heart
    skill = circle(100, 100, 92, "#ffd34a", None, extra='fill-opacity="0.25"')
    skill += circle(100, 100, 80, "none", "#ffd34a", 12, 'stroke-opacity="0.9"')
    for k in range(8):
        a = k * math.pi / 4
        x, y = 100 + 64 * math.cos(a), 100 + 64 * math.sin(a)
        skill += path(f"M{x:.0f},{y:.0f} q{-28 * math.sin(a):.0f},{28 * math.cos(a):.0f} {-44 * math.cos(a):.0f},{-44 * math.sin(a):.0f}",
                      "none", "#ffffff", 6, 'stroke-opacity="0.8"')
    skill += poly(star_points(100, 100, 46, 20), "#fff1c9", sw=6) + circle(100, 100, 12, "#ffffff", stroke=None)
    files["Objects/Effect/Skill.svg"] = doc(200, 200, skill)
    # upgrades: red arrows with a blade for power, green arrows with a cross for health
    for name, color, glyph in (("PowerUp", "#a8202c", path("M62,96 L118,40 L128,50 L72,106 Z", "#c6ced8", sw=5)
                                + rect(50, 96, 26, 12, "#7a4a26", rx=3, sw=4, extra='transform="rotate(-45 63 102)"')),
                               ("HealthUp", "#4f8a2a", rect(78, 44, 24, 72, "#ffffff", rx=4, sw=5)
                                + rect(54, 68, 72, 24, "#ffffff", rx=4, sw=5) + rect(80, 70, 20, 20, "#ffffff", stroke=None))):
        b = circle(90, 90, 78, color, None, extra='fill-opacity="0.22"') + circle(90, 80, 52, shade(color, 1.1), sw=6) + glyph
        for x, h in ((22, 40), (158, 40), (90, 30)):
            y = 170 if x != 90 else 166
            b += poly([(x, y - h - 14), (x - 14, y - h + 4), (x - 6, y - h + 4), (x - 6, y), (x + 6, y), (x + 6, y - h + 4), (x + 14, y - h + 4)],
                      "#ffd34a", sw=4)
        files[f"Objects/Effect/{name}.svg"] = doc(180, 180, b)
    files["Objects/Effect/Dust.svg"] = doc(120, 60, "".join(circle(x, y, r, "#d8cbb0", shade("#d8cbb0", 0.7), 3) for x, y, r in ((30, 40, 18), (60, 30, 24), (92, 40, 18))))
