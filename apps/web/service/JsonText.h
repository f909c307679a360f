#pragma once

// Texts put into JSON answers by hand.

#include <string>

// Escapes a text for a JSON string: tab, line feed, carriage return, double quote and
// backslash as \u00XX, as the web client expects, every other control character the same
// way, and bytes that are not UTF-8 as U+FFFD, so the answer always parses.
std::string jsonEscape(const std::string& text);

// The text with each byte that starts no UTF-8 sequence replaced by U+FFFD, the rest as it is.
std::string validUtf8(const std::string& text);
