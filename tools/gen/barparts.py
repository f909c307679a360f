"""Model parts of the main page's key bars, used by emit_pages.py: a position that follows an int
variable as it stands (the soft-key columns the shell derives)."""
import json

# property -> setter of Engine::Widget that takes a 16-bit coordinate.
POSITIONS = {"x": "&Engine::Widget::setX", "y": "&Engine::Widget::setY"}


def handles_value(v):
    """A binding {target, property: x or y, variable}: the position is the variable's value."""
    return "variable" in v and v.get("property") in POSITIONS


def value(m, v):
    from emit_pages import WIDGET_KINDS
    from pageparts import fail_at
    target, prop, name = v.get("target"), v["property"], v["variable"]
    # The row's own text, in the module or in the template it came from.
    where = [f'"target": "{target}", "property": "{prop}", "variable": {json.dumps(name)}', f'"{target}"']
    if m.ids.get(target) not in WIDGET_KINDS:
        fail_at(m, f"{prop} of {target}, which names no widget", where)
    try:
        var, row = m.ctx.conditions.variable(name)
    except ValueError as e:
        fail_at(m, str(e), where)
    if row["kind"] != "int":
        fail_at(m, f"{target}.{prop} follows {name}, which is no int", where)
    mod = m.fresh("m")
    t = "Engine::Modifier<Engine::Widget, int, int16_t>"
    ref = m.widget_refs.get(target, f"&{target}")
    m.defs.append(f"{t} {mod};")
    m.setup.append(f"{mod}.bind({ref}, {POSITIONS[prop]}, {m.var_expr(var)});")
    m.observe([var], t, mod)
