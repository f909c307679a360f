"""Model parts first needed by the camera page, used by emit_pages.py: text parts that show an
enumeration entry's own text or a duration, and a widget's disabled background."""
import json

import pageparts
from model import ModelError

# Widget properties a binding may set beside emit_pages.py's own: (target class, value type, setter).
WIDGET_PROPS = {"selectedForeground": ("Engine::Widget", "Engine::Color", "&Engine::Widget::setSelectedForegroundColor"),
                "disabledForeground": ("Engine::Widget", "Engine::Color", "&Engine::Widget::setDisabledForegroundColor")}


def text_part(m, concat, part, expr, kind, observed, needle):
    """A text part emit_pages.py does not build itself, or False: an enumeration shown with "%s"
    gets its entry's translated text."""
    fmt = part.get("format", "%s")
    pattern = f", {json.dumps(part['pattern'])}" if "pattern" in part else ""
    if kind == "enum" and pageparts.fits(fmt, "string"):
        s, t = m.fresh("s"), m.fresh("x")
        # The entry's text is looked up at each formatting, so it follows the language.
        m.defs.append(f"Engine::Translator<Engine::EnumVariable> {t};")
        m.defs.append(f"Engine::StringProvider<const char*> {s} {{ {json.dumps(fmt)}, nullptr{pattern} }};")
        m.setup += [f"{t}.setVariable({expr});", f"{concat}.push(&{s});", f"{s}.setProvider(&{t});"]
        provider_type = "Engine::StringProvider<const char*>"
        pageparts.name_part(m, part, s, "string", needle)
    else:
        return False
    m.observe([observed, "Language"], provider_type, s)
    return True


def disabled_background(m, w, needle):
    """The background a widget draws while it or a group above it is disabled (default transparent)."""
    from emit_pages import colour
    value = w.get("disabledBg", "transparent")
    try:
        return colour(m.reader, value, needle)
    except ModelError as e:
        # Named at its own row, also when a template holds it.
        pageparts.fail_at(m, str(e).split(": ", 1)[1], [f'"disabledBg": {json.dumps(value)}', needle])

