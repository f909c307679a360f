"""Emits the event ids and names, the paths, the GUI's subscription ranges and the check unit."""
from cpp import BANNER, header, text
from model import EVENT_COUNT


def event_ids(model):
    out = ["namespace gen {\n\n", "enum EventId : uint32_t {\n"]
    out += [f"    {name} = {i},\n" for i, name in enumerate(model.event_names)]
    out.append("};\n\n")
    out.append(f"inline constexpr uint32_t eventCount = {EVENT_COUNT};\n\n")
    out.append("// Name of every event, indexed by its id.\n")
    out.append("extern const char* const eventNameTable[eventCount];\n\n}  // namespace gen\n")
    return header(["<cstdint>"], "".join(out))


def event_names(model):
    out = [BANNER, '#include "gen/EventIds.h"\n\nnamespace gen {\n\n',
           "const char* const eventNameTable[eventCount] = {\n"]
    out += [f"    {text(name)},  // {i}\n" for i, name in enumerate(model.event_names)]
    out.append("};\n\n}  // namespace gen\n")
    return "".join(out)


def paths(model):
    out = ["// Fixed device paths, folder names, device nodes and file extensions. Folder texts keep\n",
           "// their slashes exactly; programs join absolute ones with host::path() where they use them.\n",
           "namespace gen::paths {\n\n"]
    for p in model.paths:
        out.append(f"inline constexpr const char {p['name']}[] = {text(p['text'])};  // {p['role']}\n")
    out.append("\nstruct Entry {\n    const char* name;\n    const char* text;\n};\n\n")
    out.append(f"inline constexpr Entry table[{len(model.paths)}] = {{\n")
    out += [f"    {{\"{p['name']}\", {p['name']}}},\n" for p in model.paths]
    out.append("};\n\n")
    limited = [p for p in model.paths if "maxBytes" in p]
    out.append("// The largest file of each data file type (by its extension) that a program reads or takes\n"
               "// from the USB stick.\n")
    out += [f"inline constexpr std::size_t {p['name']}MaxBytes = {p['maxBytes']};\n" for p in limited]
    out.append("\nstruct FileLimit {\n    const char* extension;\n    std::size_t maxBytes;\n};\n\n")
    out.append(f"inline constexpr FileLimit fileLimits[{len(limited)}] = {{\n")
    out += [f"    {{{p['name']}, {p['name']}MaxBytes}},\n" for p in limited]
    out.append("};\n\n}  // namespace gen::paths\n")
    return header(["<cstddef>"], "".join(out))


def subscriptions(model):
    out = ["namespace gen {\n\n",
           "// Event ids the GUI's backend handler subscribes to, as inclusive ranges.\n",
           "struct EventRange {\n    uint32_t first;\n    uint32_t last;\n};\n\n",
           f"inline constexpr EventRange guiSubscriptionRanges[{len(model.subscriptions)}] = {{\n"]
    out += [f"    {{{a}, {b}}},\n" for a, b in model.subscriptions]
    out.append("};\n\n")
    out.append(f"inline constexpr uint32_t guiSubscriptionCount = {model.subscription_count};\n\n")
    out.append("}  // namespace gen\n")
    return header(["<cstdint>"], "".join(out))


def checks(model):
    """A unit that includes every header, so the layout asserts run wherever gen_model builds."""
    names = ["Enums", "Records", "Blocks", "Variables", "EventIds", "Paths", "Subscriptions"]
    return BANNER + "".join(f'#include "gen/{n}.h"\n' for n in names)
