#pragma once

// GUI texts are named by number only; the GUI program owns the table and the language.

#include <cstdint>

namespace Engine {

// Index of a text in every language's table; 0 is the empty text.
using TextId = int32_t;

} // namespace Engine

// The text of id in the current language. Defined by the GUI program (the engine's own weak
// stand-in gives "" to programs without texts); the pointer stays valid for the life of the
// program.
const char* lookupText(Engine::TextId id);
