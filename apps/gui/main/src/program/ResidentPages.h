#pragma once
// The program's read-only pages (its code, constants, images and font atlases) taken out of its
// resident set. They stay in the page cache: what runs or is read again comes back with a minor
// fault, while what start-up alone needed, or the glyphs of a language no longer shown, no longer
// count for the program (and are the first the kernel may reclaim).

#include <cstddef>

// Bytes of the program's own read-only segments given back; 0 when there was nothing to give.
size_t releaseReadOnlyPages();
// The same for the font atlases alone: the next frame brings back the glyphs it draws, not the
// code and tables that every frame runs.
size_t releaseGlyphPages();
