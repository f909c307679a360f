"""Model parts of the list pages, used by emit_pages.py: a list row's group fields."""


def group_fields(m, w, needle):
    """The reactive byte and focus target of a group. A list row ("listRow": true) is reactive only
    while it is the list's selected row, and hands the focus back to its list."""
    if not w.get("listRow"):
        return "1", "nullptr"
    parent = w.get("parent")
    if m.ids.get(parent) != "list":
        m.fail(f"{w['id']}: a list row must be a child of a list", needle)
    return "0", f"&{parent}"


CASES = {"keep": 0, "upper": 1, "lower": 2, "words": 3}


def case_mode(m, w, needle):
    """A label's case transform: "case" keep (default), upper, lower or words (each word capitalised)."""
    mode = w.get("case", "keep")
    if mode not in CASES:
        m.fail(f"{w['id']}: unknown case {mode}", needle)
    return CASES[mode]
