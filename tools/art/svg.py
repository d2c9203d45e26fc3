"""Small SVG writing helpers shared by the art generator: one outline colour and width
everywhere, so every age reads as the same game."""

OUT = "#1d1712"  # the bold dark outline of every shape
SW = 5  # outline width in part pixels (100 px per world unit)


def fmt(v):
    return f"{v:.1f}".rstrip("0").rstrip(".") if isinstance(v, float) else str(v)


def doc(w, h, body, defs=""):
    d = f"<defs>{defs}</defs>\n" if defs else ""
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{fmt(w)}" height="{fmt(h)}" '
            f'viewBox="0 0 {fmt(w)} {fmt(h)}">\n{d}{body}</svg>\n')


def style(fill, stroke=OUT, sw=SW, extra=""):
    s = f'fill="{fill}"'
    if stroke:
        s += f' stroke="{stroke}" stroke-width="{fmt(sw)}" stroke-linejoin="round" stroke-linecap="round"'
    return s + (" " + extra if extra else "")


def rect(x, y, w, h, fill, rx=0, stroke=OUT, sw=SW, extra=""):
    r = f' rx="{fmt(rx)}"' if rx else ""
    return f'<rect x="{fmt(x)}" y="{fmt(y)}" width="{fmt(w)}" height="{fmt(h)}"{r} {style(fill, stroke, sw, extra)}/>\n'


def circle(cx, cy, r, fill, stroke=OUT, sw=SW, extra=""):
    return f'<circle cx="{fmt(cx)}" cy="{fmt(cy)}" r="{fmt(r)}" {style(fill, stroke, sw, extra)}/>\n'


def ellipse(cx, cy, rx, ry, fill, stroke=OUT, sw=SW, extra=""):
    return f'<ellipse cx="{fmt(cx)}" cy="{fmt(cy)}" rx="{fmt(rx)}" ry="{fmt(ry)}" {style(fill, stroke, sw, extra)}/>\n'


def path(d, fill, stroke=OUT, sw=SW, extra=""):
    return f'<path d="{d}" {style(fill, stroke, sw, extra)}/>\n'


def poly(points, fill, stroke=OUT, sw=SW, extra=""):
    pts = " ".join(f"{fmt(float(x))},{fmt(float(y))}" for x, y in points)
    return f'<polygon points="{pts}" {style(fill, stroke, sw, extra)}/>\n'


def line(x1, y1, x2, y2, stroke=OUT, sw=SW, extra=""):
    return (f'<line x1="{fmt(x1)}" y1="{fmt(y1)}" x2="{fmt(x2)}" y2="{fmt(y2)}" stroke="{stroke}" '
            f'stroke-width="{fmt(sw)}" stroke-linecap="round" {extra}/>\n')


def group(body, transform="", extra=""):
    t = f' transform="{transform}"' if transform else ""
    e = " " + extra if extra else ""
    return f"<g{t}{e}>\n{body}</g>\n"


def vgrad(gid, stops):
    s = "".join(f'<stop offset="{fmt(o)}" stop-color="{c}"/>' for o, c in stops)
    # In percent: the SVG loader takes bare numbers as user units even in bounding-box units.
    return f'<linearGradient id="{gid}" x1="0%" y1="0%" x2="0%" y2="100%">{s}</linearGradient>'


def shade(color, k):
    """`color` darkened (k < 1) or lightened (k > 1)."""
    r, g, b = (int(color[i:i + 2], 16) for i in (1, 3, 5))
    if k <= 1:
        r, g, b = (int(c * k) for c in (r, g, b))
    else:
        t = k - 1
        r, g, b = (int(c + (255 - c) * t) for c in (r, g, b))
    return f"#{r:02x}{g:02x}{b:02x}"
