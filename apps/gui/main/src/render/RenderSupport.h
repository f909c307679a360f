#pragma once
// What every page renderer shares, over whichever generated GUI variable table it is built
// with: plain variables set from name=value texts, and the drawn pixels written as a PNG.

#include "gen/Pages_gen.h"
#include "guivars/GuiVariableTable.h"
#include "widget-engine/Events.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/TextId.h"

#include "PngFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace render {

inline bool number(const std::string& text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0';
}

// A plain variable by its kind: an enumeration by number or by its shown text. False, with the
// reason in error when there is one, for a value that does not fit.
inline bool setPlain(GuiVariables::Var id, gen::gui::Kind kind, const std::string& value, std::string& error)
{
    using gen::gui::Kind;
    double n = 0;
    const bool numeric = number(value, n);
    switch (kind) {
    case Kind::Flag:
        if (value != "true" && value != "false" && !numeric)
            break;
        return GuiVariables::variable<bool>(id)->setValue(value == "true" || (numeric && n != 0));
    case Kind::Int:
        if (!numeric)
            break;
        return GuiVariables::variable<int>(id)->setValue(int(n));
    case Kind::Float:
        if (!numeric)
            break;
        return GuiVariables::variable<float>(id)->setValue(float(n));
    case Kind::String:
        return GuiVariables::variable<const char*>(id)->setValue(value.c_str());
    case Kind::Enum: {
        auto* v = GuiVariables::variable<GuiType::CEnum<int>>(id);
        if (numeric)
            return v->setValue(int(n));
        for (unsigned i = 0; i < v->size(); ++i)
            if (value == lookupText(v->textKey(int(i))))
                return v->setValue(int(i));
        error = "no entry \"" + value + "\"";
        return false;
    }
    }
    error = "\"" + value + "\" does not fit";
    return false;
}

// name=value for a plain variable; false with the reason in error (an unknown name included).
inline bool setPlainByName(const std::string& name, const std::string& value, std::string& error)
{
    for (unsigned i = 0; i < gen::gui::plainCount; ++i) {
        if (name != gen::gui::plainEntries[i].name)
            continue;
        std::string why;
        if (setPlain(GuiVariables::Var(i), gen::gui::plainEntries[i].kind, value, why))
            return true;
        error = name + ": " + (why.empty() ? "refused " + value : why);
        return false;
    }
    error = "no GUI variable " + name;
    return false;
}

// Queues a GUI event of the model by its name; false for no such name.
inline bool postEvent(const std::string& name)
{
    for (unsigned i = 0; i < GuiEventNameCount; ++i) {
        if (name == GuiEventNames[i]) {
            Engine::GuiManager::instance().postEvent(Engine::firstUserEvent + i);
            return true;
        }
    }
    return false;
}

// RGB PNG of ARGB8888 pixels; false when the file cannot be written.
inline bool writePng(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height)
{
    return pixels.size() >= size_t(width) * size_t(height) && writeRgbPng(path, pixels.data(), width, height);
}

} // namespace render
