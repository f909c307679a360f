"""Key pads of the page model, used by emit_pages.py: the widget kind "keyPad" with its key tables
and the actions that type its keys into an editor.

A key pad row: {id, kind: "keyPad", parent, rect, template: its key label (a label inside it),
layouts: [[key, ...], ...]} or, for one key page, "keys": [key, ...]; a key is {code, caption}
where code is a character ("1") or its number (10 ends a line, 8 is the backspace key, 13 a
hidden key) and caption the text drawn (none: the key shows its code). Optional: style,
commitOnChange (default false), selectionDisplay (default 1), showWindow, gap [x, y].

Actions: {insertKey: editor, keyPad: pad} types the key under the pad's cursor into the editor
(the backspace key deletes), {backspace: editor}, {clearText: editor}, {negate: number editor},
{moveKey: pad, columns, lines, wrap} moves the cursor, {firstKey: pad} puts it on the first key of
the first line, and {reset: pad} reloads the pad anew.
"""
import json

ROW_END, HIDDEN, BACKSPACE = 10, 13, 8


def key_code(m, key, needle):
    code = key.get("code") if isinstance(key, dict) else None
    if isinstance(code, str) and len(code) == 1:
        code = ord(code)
    if not isinstance(code, int) or isinstance(code, bool) or not 0 <= code < 128:
        m.fail(f"{json.dumps(key, ensure_ascii=False)} is no key {{code, caption}} with a character code", needle)
    return code


def c_char(code):
    if code == ROW_END:
        return "'\\n'"
    if code == HIDDEN:
        return "'\\r'"
    if code == ord("'") or code == ord("\\"):
        return f"'\\{chr(code)}'"
    return f"'{chr(code)}'" if 32 <= code < 127 else str(code)


def widget(m, w, needle):
    """The pad's edit record (its key label as template) and its key pages."""
    from emit_pages import EDIT_STYLES
    i = w["id"]
    layouts = w.get("layouts")
    if layouts is None and "keys" in w:
        layouts = [w["keys"]]
    if not isinstance(layouts, list) or not layouts or not all(isinstance(p, list) and p for p in layouts):
        m.fail(f"{i}: a key pad needs its keys (keys or layouts, lists of {{code, caption}})", needle)
    style = w.get("style", 0)
    if isinstance(style, str):
        if style not in EDIT_STYLES:
            m.fail(f"{i}: unknown edit style {style}", needle)
        style = EDIT_STYLES[style]
    template = "nullptr"
    if "template" in w:
        m.defs.append(f"extern Engine::Label {w['template']};")
        template = f"&{w['template']}"
    m.defs.append(f"const Engine::EditWidget::Descriptor {i}_e {{ &{i}_w, 0, 0, 0, 0, {template}, {int(style)}, "
                  f"{int(w.get('commitOnChange', False))}, {int(w.get('selectionDisplay', 1))}, 0 }};")
    pages = []
    for k, page in enumerate(layouts):
        keys = []
        for key in page:
            code = key_code(m, key, needle)
            caption = key.get("caption")
            if caption is not None and not isinstance(caption, str):
                m.fail(f"{i}: a key's caption is a text", needle)
            keys.append(f"{{ {c_char(code)}, {json.dumps(caption, ensure_ascii=False) if caption is not None else 'nullptr'} }}")
        lines = 1 + sum(1 for key in page if key_code(m, key, needle) == ROW_END)
        if lines > 8:
            m.fail(f"{i}: key page {k + 1} has {lines} lines, a pad draws 8", needle)
        m.defs.append(f"const Engine::KeyPad::Key {i}_keys{k}[] = {{ {', '.join(keys)} }};")
        pages.append(f"{{ {i}_keys{k}, {len(keys)} }}")
    m.defs.append(f"const Engine::KeyPad::Layout {i}_layouts[] = {{ {', '.join(pages)} }};")
    gx, gy = w.get("gap", [0, 0])
    m.defs.append(f"const Engine::KeyPad::Descriptor {i}_d {{ &{i}_e, {int(w.get('showWindow', 0))}, {int(gx)}, "
                  f"{int(gy)}, {i}_layouts, {len(pages)} }};")


def check_templates(m):
    """Every pad's template is a label inside it (the pad draws each key through it); the pad is
    defined after its label, since its constructor adopts the label."""
    for w in m.sections["widgets"]:
        t = w.get("template")
        if w.get("kind") != "keyPad" or t is None:
            continue
        if not any(c.get("id") == t and c.get("parent") == w["id"] and c.get("kind") == "label"
                   for c in m.sections["widgets"]):
            m.fail(f"{w['id']}: its template {t} is no label inside it", f'"{w["id"]}"')
        pad = f"Engine::KeyPad {w['id']} {{ {w['id']}_d }};"
        label = f"Engine::Label {t} {{ {t}_d }};"
        m.defs.remove(pad)
        m.defs.insert(m.defs.index(label) + 1, pad)


def action(m, a, n):
    """The key pad actions: (class) or None for any other action."""
    def target(key, kinds):
        t = a[key]
        if m.ids.get(t) not in kinds:
            m.edit_fail(f"{key} on {t}, which names no {' or '.join(kinds)}", f'"{key}": {json.dumps(t)}')
        return t

    editors = ("numberEdit", "floatEdit", "stringEdit", "enumEdit")
    if "insertKey" in a:
        editor, pad = target("insertKey", editors), a.get("keyPad")
        if m.ids.get(pad) != "keyPad":
            m.edit_fail(f"insertKey into {editor}: {pad} is no key pad", f'"insertKey": {json.dumps(editor)}')
        m.defs.append(f"Engine::EditInsertCharacter {n} {{ &{editor}, &{pad} }};")
        return "Engine::EditInsertCharacter"
    simple = {"backspace": ("Engine::EditBackspace", editors), "clearText": ("Engine::EditClearString", editors),
              "negate": ("Engine::EditNegate", ("numberEdit", "floatEdit"))}
    for key, (cls, kinds) in simple.items():
        if key in a:
            m.defs.append(f"{cls} {n} {{ &{target(key, kinds)} }};")
            return cls
    if "moveKey" in a:
        pad = target("moveKey", ("keyPad",))
        m.defs.append(f"Engine::KeypadNavigate {n} {{ &{pad}, {int(a.get('columns', 0))}, {int(a.get('lines', 0))}, "
                      f"{'true' if a.get('wrap') else 'false'} }};")
        return "Engine::KeypadNavigate"
    if "firstKey" in a:
        # As far up and left as a pad reaches, without wrapping.
        pad = target("firstKey", ("keyPad",))
        m.defs.append(f"Engine::KeypadNavigate {n} {{ &{pad}, -Engine::KeyPad::maxKeysPerLine, -Engine::KeyPad::maxLines, false }};")
        return "Engine::KeypadNavigate"
    if "reset" in a and m.ids.get(a["reset"]) == "keyPad":
        m.defs.append(f"Engine::EditReset {n} {{ &{a['reset']} }};")
        m.setup.append(f"{n}.setFlag(Engine::Action::SetRollback, true);")
        return "Engine::EditReset"
    return None
