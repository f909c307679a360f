"""Text editors of the page model, used by emit_pages.py, and the check of the page model's own
literal texts (key captions, fixed texts) against the font lists.

A text editor row: {id, kind: "stringEdit", parent, rect, variable: a string variable, size: the
bytes of each of its two buffers (the text holds size - 2), commitOnChange (default false: the
variable is written on commit only), lengthVariable: an int variable that follows the text's
length (optional), cursorFg, cursorBg, style, selectionDisplay (default 0: the cursor shows also
without the focus)}. reset, commit, rollback, next and previous act on it as on the other editors.
"""
import json
import os
import sys

from model import ModelError
from pageparts import fail_at


# Value properties a text editor takes beside a widget's.
EDIT_PROPS = {"cursorForeground": ("Engine::EditWidget", "Engine::Color", "&Engine::EditWidget::setCursorForeground")}


def widget(m, w, needle):
    """The editor's two text buffers, kept by the module, and its edit record."""
    from emit_pages import EDIT_STYLES, colour
    i = w["id"]
    size = w.get("size")
    if not isinstance(size, int) or isinstance(size, bool) or size < 3:
        fail_at(m, f"{i}: a text editor needs its buffer size (3 bytes or more)", [f'"id": "{i}"', needle])
    style = w.get("style", "list")
    if style not in EDIT_STYLES:
        fail_at(m, f"{i}: unknown edit style {style}", [f'"id": "{i}"', needle])
    cursor_fg = colour(m.reader, w.get("cursorFg", "white"), needle)
    cursor_bg = colour(m.reader, w.get("cursorBg", "transparent"), needle)
    m.defs.append(f"char {i}_text[{size}];")
    m.defs.append(f"char {i}_rollback[{size}];")
    m.defs.append(f"const Engine::EditWidget::Descriptor {i}_e {{ &{i}_w, 0, 0, {cursor_fg}, {cursor_bg}, nullptr, "
                  f"{EDIT_STYLES[style]}, {int(bool(w.get('commitOnChange', False)))}, "
                  f"{int(w.get('selectionDisplay', 0))}, 0 }};")
    m.defs.append(f"const Engine::StringEdit::Descriptor {i}_d {{ &{i}_e, {i}_text, {i}_rollback, {size} }};")


def bind(m, w, var, needle):
    """The editor's variable, loaded as working and rollback text; then its length variable, which
    gets the loaded text's length at once."""
    i = w["id"]
    m.setup.append(f"{i}.setVariable({m.var_expr(var)});")
    m.setup.append(f"{i}.loadFromVariable(true, true);")
    if bind_length(m, w, needle):
        m.setup.append(f"{i}.publishLength();")


def bind_length(m, w, needle):
    """An editor's length variable (a text editor's or a number editor's), when it names one: the
    int that follows the length of the text the editor shows."""
    i = w["id"]
    if not w.get("lengthVariable"):
        return False
    length, row = m.named_variable(w["lengthVariable"], needle)
    if row["kind"] != "int":
        fail_at(m, f"{i}: its length variable {length} is {row['kind']}, not int", [f'"id": "{i}"', needle])
    m.setup.append(f"{i}.setLengthVariable({m.var_expr(length)});")
    return True


# --- glyphs of the page model's own texts ---------------------------------------------------------

# Keys of a row that name things rather than hold a text to draw.
NAME_KEYS = ("id", "kind", "parent", "font", "template", "variable", "lengthVariable", "image", "comment")


def strings(value, skip=()):
    """Every text inside a row, its naming keys left out."""
    if isinstance(value, str):
        yield value
    elif isinstance(value, list):
        for v in value:
            yield from strings(v)
    elif isinstance(value, dict):
        for k, v in value.items():
            if k not in skip:
                yield from strings(v)


def check_glyphs(modules, font_lists):
    """A literal text beyond ASCII draws nothing where its font lacks a glyph, so the build stops:
    a widget's texts (a key pad's captions) need the glyphs in the font that draws them (its own
    or, for a pad, its key label's), a concatenation's those of its label's font; any other
    literal text in every font."""
    if not font_lists:
        return
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fontgen"))
    from fontgen import FontgenError, load_font_list
    fonts = {}
    for path in font_lists:
        try:
            fonts[os.path.splitext(os.path.basename(path))[0]] = load_font_list(path).codes
        except FontgenError as e:
            raise ModelError(str(e)) from None
    for m in modules:
        widgets = {w.get("id"): w for w in m.sections["widgets"]}
        for key, rows in m.sections.items():
            for row in rows:
                if key == "widgets":
                    drawn = row.get("font", "font21")
                    drawn = widgets.get(row.get("template"), {}).get("font", drawn) if row.get("template") else drawn
                    wanted = [drawn] if drawn in fonts else []
                elif key == "texts" and row.get("label") in widgets:
                    # A concatenation draws in its label's font.
                    drawn = widgets[row["label"]].get("font", "font21")
                    wanted = [drawn] if drawn in fonts else []
                else:
                    wanted = list(fonts)
                for text in strings(row, NAME_KEYS if key == "widgets" else ("comment",)):
                    for c in text:
                        lacking = [f for f in wanted if ord(c) > 0x7F and ord(c) not in fonts[f]]
                        if lacking:
                            needle = json.dumps(text, ensure_ascii=False)
                            fail_at(m, f"{lacking[0]} has no glyph for U+{ord(c):04X} of {needle}: add it to "
                                       f"engine/fonts/{lacking[0]}.txt", [f'"caption": {needle}', needle])
