/*
 * Puts one installed face under the font names the code under test opens, inside the process's
 * test root, and measures text with FreeType and cairo directly as a reference. A Fonts object
 * must live for as long as fonts are opened by path.
 */
#include "UiTestSupport.h"

#include "TestRoot.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;

namespace uitest {

namespace {

const char* const testFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

} // namespace

Fonts::Fonts()
{
    const fs::path folder = testsupport::TestRoot::process().path("/usr/share/fonts/truetype");
    fs::create_directories(folder);
    // copy_file throws if the test face is not installed, so a test stops here instead of
    // measuring with no font.
    for (const char* name : Ui::fontFiles)
        fs::copy_file(testFace, folder / name, fs::copy_options::overwrite_existing);
}

Fonts::~Fonts()
{
    // The error code keeps remove_all from throwing out of the destructor. The whole /usr/share of
    // the test root goes, not just the fonts.
    std::error_code ignored;
    fs::remove_all(testsupport::TestRoot::process().path("/usr/share"), ignored);
}

bool measureTextLiteral(int font, int size, const char* text, TextExtents* extents)
{
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0)
        return false;
    FT_Face face;
    if (FT_New_Face(library, Ui::fontPath(font).c_str(), 0, &face) != 0) {
        FT_Done_FreeType(library);
        return false;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1920, 1200);
    cairo_t* context = cairo_create(surface);
    cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    cairo_set_font_face(context, cairoFace);
    cairo_set_font_size(context, double(size));
    cairo_text_extents_t measured;
    cairo_text_extents(context, text, &measured);
    // Bearings round down and sizes round up, so -1.2 becomes -2 and 10.1 becomes 11.
    extents->x_bearing = int32_t(std::floor(measured.x_bearing));
    extents->y_bearing = int32_t(std::floor(measured.y_bearing));
    extents->width = int32_t(std::ceil(measured.width));
    extents->height = int32_t(std::ceil(measured.height));
    // The cairo objects go before the FreeType face, because cairo uses that face without owning
    // it.
    cairo_font_face_destroy(cairoFace);
    cairo_destroy(context);
    cairo_surface_destroy(surface);
    // cairo keys its font caches by the FreeType face's address, which the next call may reuse.
    cairo_debug_reset_static_data();
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return true;
}

} // namespace uitest
