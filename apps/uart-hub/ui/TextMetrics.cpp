/*
 * Measures texts with cairo on FreeType faces, builds the font paths and cuts texts to the length
 * of a view's field. One function-local static holds the library, the faces and the drawing
 * context. measureText() fills it step by step on demand, so the first call for a font pays for
 * opening it and later calls reuse it.
 */
#include "TextMetrics.h"

#include "AddonLog.h"
#include "Host.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>

namespace Ui {

const char* const fontFiles[2] = { "HKGroteskPro-Light-1.ttf", "HKGroteskPro-Medium.ttf" };

std::string fontPath(int font)
{
    // There is no range check here: font must be 0 or 1.
    return host::path("/usr/share/fonts/truetype/") + fontFiles[font];
}

namespace {

// A layout pass measures hundreds of texts inside the serial manager's 20 ms pass: the library,
// the faces and a 1 x 1 surface (extents do not depend on its size) are made once.
struct Faces {
    FT_Library library = nullptr;
    bool libraryFailed = false;
    FT_Face face[2] = { nullptr, nullptr };
    cairo_font_face_t* cairoFace[2] = { nullptr, nullptr };
    cairo_surface_t* surface = nullptr;
    cairo_t* context = nullptr;

    ~Faces()
    {
        // Users go before what they use: the context before its surface, each cairo face before
        // the FreeType face it wraps, the library last.
        if (context)
            cairo_destroy(context);
        if (surface)
            cairo_surface_destroy(surface);
        for (int i = 0; i < 2; ++i) {
            if (cairoFace[i])
                cairo_font_face_destroy(cairoFace[i]);
            if (face[i])
                FT_Done_Face(face[i]);
        }
        if (library)
            FT_Done_FreeType(library);
    }
};

Faces& faces()
{
    static Faces instance;
    return instance;
}

} // namespace

bool measureText(int font, int size, const char* text, TextExtents* extents)
{
    if (font < 0 || font > 1)
        return false;
    Faces& f = faces();
    if (!f.library && FT_Init_FreeType(&f.library) != 0) {
        // Left null, so the next call tries to start the library again.
        f.library = nullptr;
        addon_lib_log(0, "Cannot initialize FreeType");
        return false;
    }
    if (!f.cairoFace[font]) {
        if (FT_New_Face(f.library, fontPath(font).c_str(), 0, &f.face[font]) != 0) {
            f.face[font] = nullptr;
            addon_lib_log(0, "Cannot find font file: %s", fontFiles[font]);
            return false;
        }
        f.cairoFace[font] = cairo_ft_font_face_create_for_ft_face(f.face[font], 0);
    }
    if (!f.context) {
        f.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        f.context = cairo_create(f.surface);
    }
    // Both fonts and all sizes share the context, so face and size are set anew on each call.
    cairo_set_font_face(f.context, f.cairoFace[font]);
    cairo_set_font_size(f.context, double(size));
    cairo_text_extents_t measured;
    cairo_text_extents(f.context, text, &measured);
    extents->x_bearing = int32_t(std::floor(measured.x_bearing));
    // A bare cast would cut toward zero: -30.4 must become -31, not -30.
    extents->y_bearing = int32_t(std::floor(measured.y_bearing));
    extents->width = int32_t(std::ceil(measured.width));
    extents->height = int32_t(std::ceil(measured.height));
    return true;
}

void copyViewText(char (&field)[257], const std::string& text)
{
    size_t length = text.size();
    // Exactly 256 bytes still fit uncut. With 257 bytes ending in a two-byte character, text[256]
    // is a continuation byte, so length drops to 255 and the whole character is left out.
    if (length > 256) {
        length = 256;
        // Back up over continuation bytes to the start of the character that does not fit.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    memcpy(field, text.data(), length);
    field[length] = '\0';
}

} // namespace Ui
