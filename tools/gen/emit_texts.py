"""Emits gen/Texts_gen.h and gen/Texts_gen.cpp: the GUI's translation table, one array of texts
per language indexed by text id, from model/texts/<Language>.json.

The languages stand in the order of the Language enumeration. English names every text that
exists; every other language lists exactly the same ids (an empty text where it shows
nothing) and keeps the placeholders of the English text. Id 0 is the empty text and the last
id the overload marker in every language. Any other shape stops the build.

    emit_texts.py --model <folder> --out <folder>      the table
    emit_texts.py --model <folder> --chars             the "chars" lines of every character
                                                       beyond ASCII the texts use, for the fonts
    --fonts <list files>                               also refuses a character beyond ASCII
                                                       that one of these font lists lacks
"""
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from cpp import BANNER, header  # noqa: E402
from model import ModelError, Source  # noqa: E402

LANGUAGES = ("English", "Chinese", "Spanish", "German")
OVERLOAD = "ERROR_TEXT_ARRAY_OVERLOAD"
PLACEHOLDER = re.compile(r"%[0-9]")
CHARS_PER_LINE = 40


def languages_of(model_folder, own):
    """The main model has every language; a program's own model those of its files, English first."""
    if not own:
        return LANGUAGES
    folder = os.path.join(model_folder, "texts")
    return tuple(n for n in LANGUAGES if n == "English" or os.path.exists(os.path.join(folder, n + ".json")))


def load(model_folder, languages=LANGUAGES):
    folder = os.path.join(model_folder, "texts")
    return [Source(os.path.join(folder, name + ".json"), f"texts/{name}.json") for name in languages]


def rows_of(src, name):
    if src.data.get("language") != name:
        src.fail(f"names language {src.data.get('language')!r}, expected {name!r}")
    rows = src.data.get("texts")
    if not isinstance(rows, list) or not rows:
        src.fail("\"texts\" must be a list of [id, text] rows")
    texts = {}
    # Rows are looked for from the previous row's line on, so a message names the row itself.
    start = 0
    for row in rows:
        if not (isinstance(row, list) and len(row) == 2 and isinstance(row[0], int) and isinstance(row[1], str)):
            src.fail(f"row {row!r} is no [id, text] pair")
        tid, text = row
        needle = f"[{tid}, "
        if texts and tid <= max(texts):
            src.fail(f"id {tid} does not rise after {max(texts)}", needle, start)
        if "\0" in text:
            src.fail(f"id {tid}: a NUL would cut the text short", needle, start)
        start = max(start, src.line_of(needle, start) - 1)
        texts[tid] = text
    return texts


def check(srcs, languages=LANGUAGES, own=False):
    """The texts of every language by id, after every rule held. Id 1 is "%0" in the main model,
    where the page modules take it as the template of a label that shows one value."""
    tables = [rows_of(src, name) for src, name in zip(srcs, languages)]
    english = tables[0]
    last = max(english)
    if english[last] != OVERLOAD:
        srcs[0].fail(f"the last id {last} must be {OVERLOAD!r}", f"[{last}, ")
    if 0 in english:
        srcs[0].fail("id 0 is the empty text and is not listed", "[0, ")
    if not own and english.get(1) != "%0":
        srcs[0].fail("id 1 must be \"%0\"", "[1, ")
    for tid, text in english.items():
        if text == "":
            srcs[0].fail(f"id {tid}: an empty English text is left out, not listed", f"[{tid}, ")
    for src, table in zip(srcs[1:], tables[1:]):
        for tid in sorted(set(english) ^ set(table)):
            where = "only here" if tid in table else "missing here"
            src.fail(f"id {tid} ({english.get(tid, '')!r}) is {where}; every language lists the English ids",
                     f"[{tid}, " if tid in table else None)
        for tid, text in table.items():
            # A text shown empty drops nothing only when English has no placeholder either.
            if (text or PLACEHOLDER.search(english[tid])) and sorted(PLACEHOLDER.findall(text)) != sorted(PLACEHOLDER.findall(english[tid])):
                src.fail(f"id {tid}: placeholders {PLACEHOLDER.findall(text)} differ from the English "
                         f"{PLACEHOLDER.findall(english[tid])}", f"[{tid}, ")
        for tid in (1, last):
            if table[tid] != english[tid]:
                src.fail(f"id {tid} must be {english[tid]!r} in every language", f"[{tid}, ")
    return tables, last + 1


def check_enum_keys(model_folder, count):
    """Every text key of the GUI's enumeration types names a text of the table."""
    path = os.path.join(model_folder, "gui", "enumtypes.json")
    if not os.path.exists(path):
        return
    src = Source(path, "gui/enumtypes.json")
    for t in src.data["types"]:
        for value, key in t["values"]:
            if not 0 <= key < count:
                src.fail(f"{t['name']}: value {value} has text id {key}, outside 0..{count - 1}",
                         f'"name": "{t["name"]}"')


def check_fonts(tables, list_paths, languages=LANGUAGES):
    """Every character beyond ASCII of every text is in every font list (the fonts' own ASCII
    sets are theirs to choose). Read with the font generator's own reader."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fontgen"))
    from fontgen import FontgenError, load_font_list
    used = {}
    for name, table in zip(languages, tables):
        for tid, text in table.items():
            for c in text:
                if ord(c) > 0x7F:
                    used.setdefault(c, f"{name} id {tid}")
    for path in list_paths:
        try:
            font = load_font_list(path)
        except FontgenError as e:
            raise ModelError(str(e)) from None
        lacking = sorted(c for c in used if ord(c) not in font.codes)
        if lacking:
            where = ", ".join(f"U+{ord(c):04X} ({used[c]})" for c in lacking[:8])
            raise ModelError(f"{font.name} lacks {len(lacking)} character(s) of the texts: {where}; put the "
                             f"output of emit_texts.py --chars into engine/fonts/cjk.txt")


def literal(text):
    # JSON's escapes are C++'s for everything a text holds; the UTF-8 stays as it is.
    return json.dumps(text, ensure_ascii=False)


def texts_header(count, languages=LANGUAGES):
    body = ("namespace gen::texts {\n\n"
            f"inline constexpr unsigned textCount = {count};\n"
            f"inline constexpr unsigned languageCount = {len(languages)};\n"
            "// Position i holds the texts of the Language enumeration's value i.\n"
            "inline constexpr const char* languageNames[] = {"
            + ", ".join(f"\"{n}\"" for n in languages) + "};\n\n"
            "}  // namespace gen::texts\n\n"
            "// Indexed by the language, then by the text id; every entry points at a text.\n"
            "extern const char* const* const TranslationTable[gen::texts::languageCount];\n")
    return header([], body)


def texts_source(tables, count, languages=LANGUAGES):
    out = [BANNER, "#include \"gen/Texts_gen.h\"\n\nnamespace {\n\n"]
    for name, table in zip(languages, tables):
        out.append(f"const char* const {name}[gen::texts::textCount] = {{\n")
        out += [f"    {literal(table.get(tid, ''))},\n" for tid in range(count)]
        out.append("};\n\n")
    out.append("}  // namespace\n\n")
    out.append("const char* const* const TranslationTable[gen::texts::languageCount] = {"
               + ", ".join(languages) + "};\n")
    return "".join(out)


def chars_lines(tables):
    used = sorted({c for table in tables for text in table.values() for c in text if ord(c) > 0x7F})
    text = "".join(used)
    return [f"chars {text[i:i + CHARS_PER_LINE]}" for i in range(0, len(text), CHARS_PER_LINE)]


def main():
    import argparse
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--model", required=True)
    parser.add_argument("--out")
    parser.add_argument("--chars", action="store_true")
    parser.add_argument("--fonts", nargs="*", default=[])
    parser.add_argument("--app", help="a program's own GUI model: its texts/ and gui/ stand there")
    args = parser.parse_args()
    folder = args.app or args.model
    languages = languages_of(folder, bool(args.app))
    try:
        tables, count = check(load(folder, languages), languages, bool(args.app))
        check_enum_keys(folder, count)
        check_fonts(tables, args.fonts, languages)
    except ModelError as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    if args.chars:
        print("\n".join(chars_lines(tables)))
        return 0
    if not args.out:
        parser.error("--out or --chars")
    folder = os.path.join(args.out, "gen")
    os.makedirs(folder, exist_ok=True)
    for name, content in (("Texts_gen.h", texts_header(count, languages)), ("Texts_gen.cpp", texts_source(tables, count, languages))):
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(content)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
