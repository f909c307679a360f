#pragma once

// Plain value texts shared by every int, float, bool and string variable, and the hex text
// of byte buffers.

#include <cstddef>
#include <string>

namespace IntrospectionGen {

std::string toTextInt(const void* value, unsigned index);    // "%d"
std::string toTextFloat(const void* value, unsigned index);  // "%f"
std::string toTextBool(const void* value, unsigned index);   // "true" / "false"
std::string toTextString(const void* value, unsigned index); // up to the terminating zero
// Two lower-case hex digits per byte, first byte first.
std::string bytesToHex(const void* data, size_t count);

} // namespace IntrospectionGen
