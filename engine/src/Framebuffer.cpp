#include "widget-engine/Framebuffer.h"

#include "ArcScan.h"
#include "Pixels.h"
#include "VectorSpans.h"

#include <sys/auxv.h>
#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <type_traits>

namespace Engine {

namespace {
// Surfaces of at least this size are mapped apart from the heap (see createSurface).
constexpr size_t surfaceMappedBytes = 64 * 1024;
} // namespace

namespace VectorSpans {

const Table* table()
{
    // x86-64 always has SSE2; 32-bit ARM processors may come without NEON.
    static const Table* const available = []() -> const Table* {
#if defined(__arm__)
        return getauxval(AT_HWCAP) & HWCAP_ARM_NEON ? &kernels : nullptr;
#else
        return &kernels;
#endif
    }();
    return available;
}

} // namespace VectorSpans

namespace {

RenderPath currentPath = VectorSpans::table() ? RenderPath::Vector : RenderPath::Portable;

// The vector loops when they are the path in force.
const VectorSpans::Table* vectorPath()
{
    return currentPath == RenderPath::Vector ? VectorSpans::table() : nullptr;
}

using namespace Pixels;

template <typename T>
constexpr bool is32 = std::is_same_v<T, unsigned int>;
template <typename T>
constexpr bool is16 = std::is_same_v<T, unsigned short>;
template <typename T>
constexpr bool is8 = std::is_same_v<T, unsigned char>;

// n words of one value, four blocks of 16 bytes at a time (the width of the vector registers of
// SSE2 and NEON): the stores a fill is made of, without a loop step for each of them.
template <typename T>
void fillWords(T* to, size_t n, T word)
{
    typedef T Block __attribute__((vector_size(16)));
    constexpr size_t per = sizeof(Block) / sizeof(T);
    const Block block = Block {} + word;
    size_t i = 0;
    for (; i + 4 * per <= n; i += 4 * per) {
        std::memcpy(to + i, &block, sizeof block);
        std::memcpy(to + i + per, &block, sizeof block);
        std::memcpy(to + i + 2 * per, &block, sizeof block);
        std::memcpy(to + i + 3 * per, &block, sizeof block);
    }
    for (; i + per <= n; i += per)
        std::memcpy(to + i, &block, sizeof block);
    for (; i < n; ++i)
        to[i] = word;
}

// The format a surface of pixel type T describes itself with.
template <typename T>
constexpr int32_t surfaceFormat = is32<T> ? Image::Argb8888 : is16<T> ? Image::Argb1555 : Image::Palette;

template <typename T>
bool isSurfaceFormat(int32_t format)
{
    if constexpr (is32<T>)
        return format == Image::Argb8888 || format == Image::Argb8888Alt;
    else if constexpr (is16<T>)
        return format == Image::Argb1555 || format == Image::Argb1555Alt;
    else
        return format == Image::Palette;
}

// 2^bits - 1 without overflowing for absurd bit counts.
int fullScale(int bits) { return bits <= 0 ? 0 : bits >= 30 ? INT_MAX : (1 << bits) - 1; }

} // namespace

RenderPath renderPath() { return currentPath; }

bool setRenderPath(RenderPath path)
{
    if (path == RenderPath::Vector && !VectorSpans::table())
        return false;
    currentPath = path;
    return true;
}

template <typename T>
Framebuffer<T>::Framebuffer(int physWidth, int physHeight, int alphaBits, T* pixels, int rotation)
    : m_physWidth(std::max(physWidth, 0))
    , m_physHeight(std::max(physHeight, 0))
    , m_alphaBits(alphaBits)
    , m_pixels(pixels)
    , m_rotation(rotation & 3)
{
    m_clip = Rect { 0, 0, int16_t(width()), int16_t(height()) };
}

template <typename T>
typename Framebuffer<T>::Cursor Framebuffer<T>::address(int x, int y) const
{
    const ptrdiff_t w = m_physWidth, h = m_physHeight;
    switch (m_rotation) {
    case 1:
        return { m_pixels + (h - 1 - x) * w + y, -w, 1 };
    case 2:
        return { m_pixels + (h - 1 - y) * w + (w - 1 - x), -1, -w };
    case 3:
        return { m_pixels + ptrdiff_t(x) * w + (w - 1 - y), w, -1 };
    default:
        return { m_pixels + ptrdiff_t(y) * w + x, 1, w };
    }
}

template <typename T>
bool Framebuffer<T>::clipArea(Area& a, const Rect& visible) const
{
    if (!m_pixels)
        return false;
    const int right = visible.x + visible.width, bottom = visible.y + visible.height;
    if (a.x > right || a.y > bottom)
        return false;
    if (a.x < visible.x) {
        const int d = visible.x - a.x;
        a.width -= d;
        a.sourceX += d;
        a.x = visible.x;
    }
    if (a.y < visible.y) {
        const int d = visible.y - a.y;
        a.height -= d;
        a.sourceY += d;
        a.y = visible.y;
    }
    a.width = std::min(a.width, right - a.x);
    a.height = std::min(a.height, bottom - a.y);
    return a.width > 0 && a.height > 0;
}

template <typename T>
template <typename Plot>
void Framebuffer<T>::forEachPixel(const Area& a, Plot plot)
{
    const Cursor c = address(a.x, a.y);
    for (int j = 0; j < a.height; ++j) {
        T* row = c.pixel + j * c.yStep;
        // Rows of rotations 0 and 180 lie contiguous in memory; let the compiler see that.
        if (c.xStep == 1) {
            for (int i = 0; i < a.width; ++i)
                plot(row[i]);
        } else if (c.xStep == -1) {
            T* start = row - (a.width - 1);
            for (int i = 0; i < a.width; ++i)
                plot(start[i]);
        } else {
            for (int i = 0; i < a.width; ++i)
                plot(row[i * c.xStep]);
        }
    }
}

template <typename T>
template <typename Row>
void Framebuffer<T>::forEachPhysicalRow(const Area& a, Row row)
{
    // Opposite corners of the logical rectangle are opposite corners of the physical one.
    const ptrdiff_t w = m_physWidth;
    const ptrdiff_t first = address(a.x, a.y).pixel - m_pixels;
    const ptrdiff_t last = address(a.x + a.width - 1, a.y + a.height - 1).pixel - m_pixels;
    const ptrdiff_t left = std::min(first % w, last % w), right = std::max(first % w, last % w);
    const ptrdiff_t top = std::min(first / w, last / w), bottom = std::max(first / w, last / w);
    for (ptrdiff_t y = top; y <= bottom; ++y)
        row(m_pixels + y * w + left, int(right - left + 1));
}

template <typename T>
template <typename Run>
void Framebuffer<T>::forEachRun(const Area& a, const uint8_t* first, ptrdiff_t sourceStride, int bytes, Run run)
{
    const Cursor c = address(a.x, a.y);
    if (c.xStep == 1 || c.xStep == -1) {
        // Upright or upside down: a logical row is a row of memory, backwards when turned.
        for (int j = 0; j < a.height; ++j) {
            T* row = c.pixel + j * c.yStep;
            const uint8_t* source = first + j * sourceStride;
            if (c.xStep == 1)
                run(row, source, ptrdiff_t(bytes), a.width);
            else
                run(row - (a.width - 1), source + ptrdiff_t(a.width - 1) * bytes, -ptrdiff_t(bytes), a.width);
        }
        return;
    }
    // Turned a quarter: a logical column is a row of memory, and its source a column.
    for (int i = 0; i < a.width; ++i) {
        T* column = c.pixel + i * c.xStep;
        const uint8_t* source = first + ptrdiff_t(i) * bytes;
        if (c.yStep == 1)
            run(column, source, sourceStride, a.height);
        else
            run(column - (a.height - 1), source + ptrdiff_t(a.height - 1) * sourceStride, -sourceStride, a.height);
    }
}

template <typename T>
Painter* Framebuffer<T>::createOffscreen()
{
    return static_cast<Framebuffer*>(createSurface(m_physWidth, m_physHeight));
}

template <typename T>
Surface* Framebuffer<T>::createSurface(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    const size_t count = size_t(width) * size_t(height);
    // A surface of a screen is mapped of its own: released, it goes back to the system at once,
    // where the allocator would keep it for the next allocation of that size.
    std::shared_ptr<T[]> pixels;
    if (count * sizeof(T) >= surfaceMappedBytes) {
        void* mapped = ::mmap(nullptr, count * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        pixels = std::shared_ptr<T[]>(static_cast<T*>(mapped), [bytes = count * sizeof(T)](T* p) { ::munmap(p, bytes); });
    } else {
        pixels = std::shared_ptr<T[]>(new T[count]);
    }
    auto* surface = new Framebuffer(width, height, m_alphaBits, pixels.get(), m_rotation);
    surface->m_ownedPixels = std::move(pixels);
    // Colours of an 8-bit surface are found in the palette, so the new one shares it.
    surface->setPalette(m_palette, m_paletteSize);
    return surface;
}

template <typename T>
void Framebuffer<T>::surfaceImage(Image& out)
{
    drawPendingFills();
    out.byteSize = uint32_t(size_t(m_physWidth) * size_t(m_physHeight) * sizeof(T));
    out.width = m_physWidth;
    out.height = m_physHeight;
    out.format = surfaceFormat<T>;
    out.pixels = reinterpret_cast<const uint8_t*>(m_pixels);
}

template <typename T>
bool Framebuffer<T>::setRotation(int degrees)
{
    // The waiting fills lie in the logical places of the rotation they were made in.
    drawPendingFills();
    const int turns = quarterTurns(degrees);
    if (turns < 0)
        return false;
    m_rotation = turns;
    return true;
}

template <typename T>
void Framebuffer<T>::setClipRect(const Rect& rect)
{
    m_clip = rect;
    m_clip.intersect(Rect { 0, 0, int16_t(width()), int16_t(height()) });
}

template <typename T>
void Framebuffer<T>::resetClip()
{
    m_clip = Rect { 0, 0, int16_t(width()), int16_t(height()) };
}

template <typename T>
void Framebuffer<T>::setPalette(const Color* colours, int count)
{
    m_palette = colours;
    m_paletteSize = colours ? std::max(count, 0) : 0;
}

template <typename T>
void Framebuffer<T>::setColors(Color foreground, Color background)
{
    m_foregroundRed = uint8_t(red(foreground));
    m_foregroundGreen = uint8_t(green(foreground));
    m_foregroundBlue = uint8_t(blue(foreground));
    m_foregroundAlpha = uint8_t(alpha(foreground));
    if constexpr (is32<T>) {
        m_backgroundPixel = background;
        m_foregroundPixel = foreground;
    } else if constexpr (is16<T>) {
        m_backgroundPixel = to1555(background);
        m_foregroundPixel = to1555(foreground);
    } else {
        // The palette holds ramps of 2^alphaBits entries from a background to a foreground
        // colour; mask coverage is drawn as an offset into the ramp that starts at the
        // background index.
        m_backgroundPixel = 0;
        m_foregroundPixel = 0;
        const int ramp = fullScale(m_alphaBits);
        bool haveBackground = false;
        for (int i = 0; i < m_paletteSize; ++i) {
            if (m_palette[i] == background) {
                m_backgroundPixel = T(i);
                haveBackground = true;
                if (m_palette[i] == foreground)
                    m_foregroundPixel = T(i);
                if (m_alphaBits == 0)
                    break;
            } else if (m_palette[i] == foreground) {
                m_foregroundPixel = T(i);
                if (haveBackground && i - int(m_backgroundPixel) == ramp)
                    break;
            }
        }
    }
}

template <typename T>
void Framebuffer<T>::fillInClip(const Rect& rect, bool blend)
{
    Area a { rect.x, rect.y, rect.width, rect.height, 0, 0 };
    if (!clipArea(a))
        return;
    T word;
    if constexpr (is8<T>) {
        const int index = m_backgroundPixel;
        if (blend && m_palette && index < m_paletteSize && alpha(m_palette[index]) == 0)
            return;
        word = m_backgroundPixel;
    } else {
        const Color c = background;
        const uint32_t a8 = alpha(c);
        word = is32<T> ? T(c) : T(to1555(c));
        if (blend && a8 == 0)
            return;
        if (blend && a8 != 0xff) {
            drawPendingFills();
            blendFill(a, red(c), green(c), blue(c), a8);
            return;
        }
    }
    // A small fill (a scale's tick) saves less overdraw than walking the waiting fills costs: it
    // draws them and itself at once.
    constexpr int64_t smallFill = 64;
    if (currentPath == RenderPath::Reference)
        forEachPixel(a, [word](T& d) { d = word; });
    else if (m_inFrame && !watcher && int64_t(a.width) * a.height > smallFill)
        addPendingFill(a, word);
    else {
        drawPendingFills();
        forEachPhysicalRow(a, [word](T* row, int n) { fillWords(row, size_t(n), word); });
    }
}

template <typename T>
void Framebuffer<T>::beginFrame()
{
    drawPendingFills();
    m_inFrame = true;
}

template <typename T>
void Framebuffer<T>::endFrame()
{
    drawPendingFills();
    m_inFrame = false;
}

template <typename T>
void Framebuffer<T>::drawWaitingFills()
{
    for (const PendingFill& f : m_pendingFills) {
        const T word = f.word;
        forEachPhysicalRow(f.area, [word](T* row, int n) { fillWords(row, size_t(n), word); });
    }
    m_pendingFills.clear();
}

// A waiting fill that the new one covers is dropped, one whose side it covers is cut to the rest:
// nothing else was drawn since, so the new fill is all that would show there.
template <typename T>
void Framebuffer<T>::addPendingFill(const Area& a, T word)
{
    const int left = a.x, top = a.y, right = a.x + a.width, bottom = a.y + a.height;
    size_t kept = 0;
    for (PendingFill& f : m_pendingFills) {
        Area& p = f.area;
        int pl = p.x, pt = p.y, pr = p.x + p.width, pb = p.y + p.height;
        if (top <= pt && bottom >= pb) {
            if (left <= pl && right > pl)
                pl = std::min(right, pr);
            if (right >= pr && left < pr)
                pr = std::max(left, pl);
        }
        if (left <= pl && right >= pr) {
            if (top <= pt && bottom > pt)
                pt = std::min(bottom, pb);
            if (bottom >= pb && top < pb)
                pb = std::max(top, pt);
        }
        if (pr <= pl || pb <= pt)
            continue;
        p.x = pl;
        p.y = pt;
        p.width = pr - pl;
        p.height = pb - pt;
        m_pendingFills[kept++] = f;
    }
    m_pendingFills.resize(kept);
    // A long run of fills draws the oldest: the list stays short to walk.
    if (m_pendingFills.size() >= 16) {
        const PendingFill oldest = m_pendingFills.front();
        m_pendingFills.erase(m_pendingFills.begin());
        forEachPhysicalRow(oldest.area, [word = oldest.word](T* row, int n) { fillWords(row, size_t(n), word); });
    }
    m_pendingFills.push_back({ a, word });
}

template <typename T>
void Framebuffer<T>::blendFill(const Area& a, uint32_t r, uint32_t g, uint32_t b, uint32_t a8)
{
    if constexpr (!is8<T>) {
        if (currentPath == RenderPath::Reference) {
            forEachPixel(a, [=](T& d) { d = Pixels::blend(d, r, g, b, a8); });
            return;
        }
        const uint32_t inverse = 255 - a8;
        if (const VectorSpans::Table* vector = vectorPath()) {
            forEachPhysicalRow(a, [&](T* row, int n) {
                if constexpr (is32<T>)
                    vector->fill32(row, n, r, g, b, a8);
                else
                    vector->fill16(row, n, r, g, b, a8);
            });
        } else if constexpr (is32<T>) {
            const uint32_t redBlue = (r << 16 | b) * a8, greenWeighted = g * a8;
            forEachPhysicalRow(a, [=](T* row, int n) {
                for (int i = 0; i < n; ++i)
                    row[i] = blendWeighted(row[i], inverse, redBlue, greenWeighted);
            });
        } else {
            const uint32_t rw = r * a8, gw = g * a8, bw = b * a8;
            forEachPhysicalRow(a, [=](T* row, int n) {
                for (int i = 0; i < n; ++i)
                    row[i] = blendWeighted(row[i], inverse, rw, gw, bw);
            });
        }
    }
}

template <typename T>
void Framebuffer<T>::clearWhole()
{
    // The whole buffer covers every fill still waiting.
    m_pendingFills.clear();
    if (!m_pixels)
        return;
    // One run over the whole buffer.
    fillWords(m_pixels, size_t(m_physWidth) * size_t(m_physHeight), m_backgroundPixel);
}

template <typename T>
void Framebuffer<T>::clear()
{
    if (clipStack().empty() && drawAreas().isEmpty())
        clearWhole();
    else
        fill(clipStack().empty() ? Rect { 0, 0, int16_t(width()), int16_t(height()) } : clipStack().back(), false);
}

template <typename T>
void Framebuffer<T>::clearRect(const Rect& rect)
{
    Rect r = rect;
    r.intersect(m_clip);
    if (!r.isEmpty())
        fill(r, false);
}

template <typename T>
template <int Format, bool SkipZero>
void Framebuffer<T>::drawSource(const Image& image, const Area& a, const Scaling& scaling)
{
    constexpr int bytes = Format == Image::Argb8888 ? 4 : Format == Image::Argb1555 ? 2 : 1;
    const uint32_t fr = m_foregroundRed, fg = m_foregroundGreen, fb = m_foregroundBlue;
    const int maxCoverage = fullScale(m_alphaBits);
    if constexpr (Format == Image::AlphaMask && !is8<T>) {
        if (m_foregroundAlpha == 0 || maxCoverage == 0)
            return;
    }
    const T backgroundIndex = m_backgroundPixel;
    const Color* palette = m_palette;
    const int paletteSize = m_paletteSize;

    auto put = [&](T& d, const uint8_t* s) {
        if constexpr (Format == Image::Palette) {
            const int index = *s;
            if ((SkipZero && index == 0) || index >= paletteSize)
                return;
            if constexpr (is8<T>) {
                if (alpha(palette[index]) != 0)
                    d = T(index);
            } else {
                d = T(palette[index]); // 16 bits keep the entry's low half
            }
        } else if constexpr (Format == Image::Argb8888) {
            const uint32_t v = load32(s);
            const uint32_t a8 = alpha(v);
            if (a8 != 0)
                d = Pixels::blend(d, red(v), green(v), blue(v), a8);
        } else if constexpr (Format == Image::Argb1555) {
            const uint16_t v = load16(s);
            if (SkipZero && v == 0)
                return;
            // Without its alpha bit a pixel is drawn half through.
            if (v & 0x8000)
                d = replaceChannels(d, red1555(v), green1555(v), blue1555(v));
            else
                d = Pixels::blend(d, red1555(v), green1555(v), blue1555(v), 128);
        } else {
            const uint32_t m = *s;
            if (m == 0)
                return;
            if constexpr (is8<T>) {
                d = T(backgroundIndex + m);
            } else {
                const uint32_t k = std::min<uint32_t>(m * 255 / uint32_t(maxCoverage), 255);
                d = Pixels::blend(d, fr, fg, fb, k);
            }
        }
    };

    const Scaling& m = scaling;
    const size_t stride = size_t(image.width) * bytes;
    if (currentPath != RenderPath::Reference && m.sourceWidth == m.width && m.sourceHeight == m.height) {
        // 1:1: every pixel has its source pixel beside the last one's; no error terms.
        const uint8_t* first =
            image.pixels + size_t(m.sourceY + m.skipY) * stride + size_t(m.sourceX + m.skipX) * bytes;
        const VectorSpans::Table* vector = vectorPath();
        if constexpr (!is8<T> && Format == Image::Argb8888) {
            if (vector) {
                forEachRun(a, first, ptrdiff_t(stride), bytes, [vector](T* d, const uint8_t* s, ptrdiff_t step, int n) {
                    if constexpr (is32<T>)
                        vector->image32(d, s, step, n);
                    else
                        vector->image16(d, s, step, n);
                });
            } else {
                // Opaque pixels are copied and transparent ones left, as the blend would.
                forEachRun(a, first, ptrdiff_t(stride), bytes, [](T* d, const uint8_t* s, ptrdiff_t step, int n) {
                    for (int k = 0; k < n; ++k) {
                        const uint32_t v = load32(s + k * step), a8 = alpha(v);
                        if (a8 == 0xff)
                            d[k] = replaceChannels(d[k], red(v), green(v), blue(v));
                        else if (a8 != 0)
                            d[k] = Pixels::blend(d[k], red(v), green(v), blue(v), a8);
                    }
                });
            }
            return;
        }
        if constexpr (!is8<T> && Format == Image::AlphaMask) {
            // Coverage of 8 bits is its own weight; other depths are scaled pixel by pixel.
            if (vector && maxCoverage == 255) {
                blendMask(*vector, a, first, ptrdiff_t(stride));
                return;
            }
        }
        forEachRun(a, first, ptrdiff_t(stride), bytes, [&](T* d, const uint8_t* s, ptrdiff_t step, int n) {
            for (int k = 0; k < n; ++k)
                put(d[k], s + k * step);
        });
        return;
    }

    // Nearest neighbour by error terms; equal sizes advance the source by one per pixel.
    // After n destination steps the source has advanced n * source / destination (truncated)
    // and the error term is destination - 1 - (n * source mod destination), so the visible
    // part starts exactly where the whole drawing would be at that point.
    const int64_t skippedX = int64_t(m.skipX) * m.sourceWidth, skippedY = int64_t(m.skipY) * m.sourceHeight;
    const int firstColumn = m.sourceX + int(skippedX / m.width);
    const int firstColumnError = m.width - 1 - int(skippedX % m.width);
    int sourceRow = m.sourceY + int(skippedY / m.height);
    int rowError = m.height - 1 - int(skippedY % m.height);
    const Cursor c = address(a.x, a.y);
    for (int j = 0; j < a.height; ++j) {
        T* row = c.pixel + j * c.yStep;
        const uint8_t* source = image.pixels + size_t(sourceRow) * stride;
        int sourceColumn = firstColumn;
        int columnError = firstColumnError;
        for (int i = 0; i < a.width; ++i) {
            put(row[i * c.xStep], source + size_t(sourceColumn) * bytes);
            columnError -= m.sourceWidth;
            while (columnError < 0) {
                ++sourceColumn;
                columnError += m.width;
            }
        }
        rowError -= m.sourceHeight;
        while (rowError < 0) {
            ++sourceRow;
            rowError += m.height;
        }
    }
}

template <typename T>
void Framebuffer<T>::blendMask(const VectorSpans::Table& vector, const Area& a, const uint8_t* first, ptrdiff_t stride)
{
    if constexpr (!is8<T>) {
        const uint32_t fr = m_foregroundRed, fg = m_foregroundGreen, fb = m_foregroundBlue;
        if constexpr (is32<T>) {
            // Upright, every row of the mask in one call: text is glyphs of a few pixels a row.
            const Cursor c = address(a.x, a.y);
            if (c.xStep == 1) {
                vector.maskRows32(c.pixel, c.yStep, first, stride, a.width, a.height, fr, fg, fb);
                return;
            }
        }
        forEachRun(a, first, stride, 1, [&](T* d, const uint8_t* s, ptrdiff_t step, int n) {
            if constexpr (is32<T>)
                vector.mask32(d, s, step, n, fr, fg, fb);
            else
                vector.mask16(d, s, step, n, fr, fg, fb);
        });
    }
}

template <typename T>
template <bool SkipZero>
void Framebuffer<T>::drawFormat(const Image& image, const Area& a, const Scaling& scaling)
{
    switch (image.format) {
    case Image::Palette:
        drawSource<Image::Palette, SkipZero>(image, a, scaling);
        break;
    // Palette surfaces do not draw colour images.
    case Image::Argb8888:
    case Image::Argb8888Alt:
        if constexpr (!is8<T>)
            drawSource<Image::Argb8888, SkipZero>(image, a, scaling);
        break;
    case Image::Argb1555:
    case Image::Argb1555Alt:
        if constexpr (!is8<T>)
            drawSource<Image::Argb1555, SkipZero>(image, a, scaling);
        break;
    case Image::AlphaMask:
        drawSource<Image::AlphaMask, SkipZero>(image, a, scaling);
        break;
    default:
        break;
    }
}

template <typename T>
void Framebuffer<T>::drawImageInClip(const Image* image, int sourceX, int sourceY, const Rect& destination)
{
    if (!image || !image->isUsable())
        return;
    Area a { destination.x, destination.y, destination.width, destination.height, sourceX, sourceY };
    if (!clipToSource(a, image->width, image->height))
        return;
    drawFormat<false>(*image, a, Scaling { a.sourceX, a.sourceY, a.width, a.height, a.width, a.height, 0, 0 });
}

// Each glyph as drawImageInClip draws it, with what is the same for all of them (the clip, the
// atlas's checks, the loops) found once.
template <typename T>
void Framebuffer<T>::drawGlyphsInClip(const Image& atlas, const GlyphCell* cells, int count)
{
    if constexpr (!is8<T>) {
        if (m_foregroundAlpha == 0)
            return;
    }
    const Rect visible = visibleClip();
    const VectorSpans::Table* vector = !is8<T> && fullScale(m_alphaBits) == 255 ? vectorPath() : nullptr;
    const size_t stride = size_t(atlas.width);
    for (const GlyphCell* cell = cells; cell != cells + count; ++cell) {
        const Rect& to = cell->destination;
        Area a { to.x, to.y, to.width, to.height, cell->sourceX, cell->sourceY };
        if (!clipToSource(a, atlas.width, atlas.height, visible))
            continue;
        if (vector)
            blendMask(*vector, a, atlas.pixels + size_t(a.sourceY) * stride + size_t(a.sourceX), ptrdiff_t(stride));
        else
            drawSource<Image::AlphaMask, false>(atlas, a,
                                                Scaling { a.sourceX, a.sourceY, a.width, a.height, a.width, a.height, 0, 0 });
    }
}

template <typename T>
bool Framebuffer<T>::clipToSource(Area& a, int sourceWidth, int sourceHeight, const Rect& visible) const
{
    // A source position before the image starts the drawing further into the destination.
    if (a.sourceX < 0) {
        a.x -= a.sourceX;
        a.width += a.sourceX;
        a.sourceX = 0;
    }
    if (a.sourceY < 0) {
        a.y -= a.sourceY;
        a.height += a.sourceY;
        a.sourceY = 0;
    }
    if (!clipArea(a, visible) || a.sourceX > sourceWidth || a.sourceY > sourceHeight)
        return false;
    a.width = std::min(a.width, sourceWidth - a.sourceX);
    a.height = std::min(a.height, sourceHeight - a.sourceY);
    return a.width > 0 && a.height > 0;
}

template <typename T>
void Framebuffer<T>::blitInClip(const Image& source, int sourceX, int sourceY, const Rect& destination)
{
    if (!isSurfaceFormat<T>(source.format) || !source.isUsable())
        return;
    Area a { destination.x, destination.y, destination.width, destination.height, sourceX, sourceY };
    if (!clipToSource(a, source.width, source.height))
        return;
    const size_t stride = size_t(source.width) * sizeof(T);
    const Cursor c = address(a.x, a.y);
    for (int j = 0; j < a.height; ++j) {
        T* row = c.pixel + j * c.yStep;
        const uint8_t* from = source.pixels + size_t(a.sourceY + j) * stride + size_t(a.sourceX) * sizeof(T);
        if (c.xStep == 1) {
            std::memcpy(row, from, size_t(a.width) * sizeof(T));
            continue;
        }
        for (int i = 0; i < a.width; ++i)
            std::memcpy(row + i * c.xStep, from + size_t(i) * sizeof(T), sizeof(T));
    }
}

template <typename T>
bool Framebuffer<T>::copyFromPreviousInClip(const Rect& area, int dx, int dy)
{
    if (!m_previous || m_previousRotation != m_rotation)
        return false;
    Area a { area.x, area.y, area.width, area.height, area.x - dx, area.y - dy };
    if (!clipToSource(a, width(), height()))
        return true;
    const Cursor to = address(a.x, a.y);
    const Cursor from = address(a.sourceX, a.sourceY);
    const T* source = m_previous + (from.pixel - m_pixels);
    for (int j = 0; j < a.height; ++j) {
        T* row = to.pixel + j * to.yStep;
        const T* in = source + j * from.yStep;
        if (to.xStep == 1) {
            std::memcpy(row, in, size_t(a.width) * sizeof(T));
            continue;
        }
        for (int i = 0; i < a.width; ++i)
            row[i * to.xStep] = in[i * from.xStep];
    }
    return true;
}

template <typename T>
void Framebuffer<T>::drawImageScaledInClip(const Image* image, const Rect& source, const Rect& destination)
{
    if (!image || !image->isUsable())
        return;
    int sx = source.x, sy = source.y, sw = source.width, sh = source.height;
    int dw = destination.width, dh = destination.height;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || sx < 0 || sy < 0)
        return;
    // A source reaching past the image is cut to it, and the destination by as much as that
    // part would have covered (source pixels per destination pixel in thousandths, at least
    // 1 so that magnifications beyond a thousand do not divide by zero).
    const int ratioX = std::max(1, int(int64_t(sw) * 1000 / dw));
    const int ratioY = std::max(1, int(int64_t(sh) * 1000 / dh));
    if (sx + sw > image->width) {
        const int over = sx + sw - image->width;
        sw = image->width - sx;
        dw -= int(int64_t(over) * 1000 / ratioX);
    }
    if (sy + sh > image->height) {
        const int over = sy + sh - image->height;
        sh = image->height - sy;
        dh -= int(int64_t(over) * 1000 / ratioY);
    }
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return;
    // The clip only chooses which of the scaled pixels are drawn; they stay where and what
    // they are in the whole drawing.
    Area visible { destination.x, destination.y, dw, dh, 0, 0 };
    if (!clipArea(visible))
        return;
    drawFormat<true>(*image, visible, Scaling { sx, sy, sw, sh, dw, dh, visible.sourceX, visible.sourceY });
}

template <typename T>
void Framebuffer<T>::drawImageOutlineInClip(const Image* image, int sourceX, int sourceY, const Rect& destination,
                                            int radius)
{
    if (!image || image->format != Image::AlphaMask || !image->isUsable() || radius < 0 || radius > 5)
        return;
    const int w = destination.width, h = destination.height;
    if (w <= 0 || h <= 0)
        return;
    Area a { destination.x - radius, destination.y - radius, w + 2 * radius, h + 2 * radius, sourceX - radius,
             sourceY - radius };
    if (!clipArea(a))
        return;

    // The mask pixels that count: the glyph's columns, and its rows with the radius above.
    const int firstColumn = std::max(sourceX, 0), columnEnd = std::min(sourceX + w, image->width);
    const int firstRow = std::max(sourceY - radius, 0), rowEnd = std::min(sourceY + h, image->height);
    auto set = [&](int u, int v) {
        return u >= firstColumn && u < columnEnd && v >= firstRow && v < rowEnd &&
               image->pixels[size_t(v) * size_t(image->width) + size_t(u)] != 0;
    };

    // Counts of set pixels in each column's vertical window, slid down the rows, then summed
    // over the horizontal window slid along each row: the cost per pixel does not grow with
    // the radius. Strips bound the count buffer without allocating.
    constexpr int strip = 256;
    uint8_t counts[strip + 2 * 5];
    const Cursor c = address(a.x, a.y);
    const T word = m_backgroundPixel;
    for (int i0 = 0; i0 < a.width; i0 += strip) {
        const int n = std::min(strip, a.width - i0);
        const int span = n + 2 * radius;
        const int u0 = a.sourceX + i0 - radius;
        for (int q = 0; q < span; ++q) {
            int sum = 0;
            for (int v = a.sourceY - radius; v <= a.sourceY + radius; ++v)
                sum += set(u0 + q, v);
            counts[q] = uint8_t(sum);
        }
        for (int j = 0; j < a.height; ++j) {
            const int v = a.sourceY + j;
            if (j > 0)
                for (int q = 0; q < span; ++q)
                    counts[q] = uint8_t(counts[q] + set(u0 + q, v + radius) - set(u0 + q, v - radius - 1));
            int sum = 0;
            for (int q = 0; q < 2 * radius + 1; ++q)
                sum += counts[q];
            T* row = c.pixel + j * c.yStep;
            for (int i = 0; i < n; ++i) {
                if (i > 0)
                    sum += counts[i + 2 * radius] - counts[i - 1];
                if (sum > 0)
                    row[(i0 + i) * c.xStep] = word;
            }
        }
    }
}

template <typename T>
void Framebuffer<T>::plotCoverage(int x, int y, int k)
{
    T& d = *address(x, y).pixel;
    if constexpr (is8<T>) {
        d = T(k); // an 8-bit surface drawn with arcs holds coverage
    } else {
        // Rounded up so that full coverage gives exactly the foreground.
        auto mixUp = [k](uint32_t f, uint32_t b) { return (uint32_t(k) * f + uint32_t(255 - k) * b + 255) >> 8; };
        if constexpr (is32<T>) {
            d = argb(m_foregroundAlpha, mixUp(m_foregroundRed, red(d)), mixUp(m_foregroundGreen, green(d)),
                     mixUp(m_foregroundBlue, blue(d)));
        } else {
            d = T((m_foregroundAlpha == 0xff ? 0x8000 : 0) | (mixUp(m_foregroundRed, red1555(d)) >> 3) << 10 |
                  (mixUp(m_foregroundGreen, green1555(d)) >> 3) << 5 | mixUp(m_foregroundBlue, blue1555(d)) >> 3);
        }
    }
}

template <typename T>
int Framebuffer<T>::drawArcInClip(Arc* arc, int cx, int cy, int start, int end)
{
    if (!arc)
        return 0;
    ArcScan::Octant octants[ArcScan::maxOctants];
    const int count = ArcScan::planArc(*arc, start, end, octants);
    // A centre this far off cannot reach the surface, and its sums would overflow.
    constexpr int farAway = 1 << 20;
    if (!m_pixels || cx < -farAway || cx > farAway || cy < -farAway || cy > farAway)
        return 0;
    const Rect visible = visibleClip();
    auto plot = [this, &visible](int x, int y, int k) {
        if (x >= visible.x && x < visible.x + visible.width && y >= visible.y && y < visible.y + visible.height)
            plotCoverage(x, y, k);
    };
    for (int i = 0; i < count; ++i)
        ArcScan::scanOctant(*arc, octants[i], cx, cy, visible, plot);
    return count;
}

// A drawing with the clip narrowed to each draw area in turn; without areas, once.
template <typename T>
template <typename Draw>
void Framebuffer<T>::inEachArea(Draw draw)
{
    const Areas& areas = drawAreas();
    if (areas.isEmpty()) {
        draw();
        return;
    }
    const Rect clip = m_clip;
    for (const Rect& r : areas) {
        m_clip = clip;
        m_clip.intersect(r);
        if (!m_clip.isEmpty())
            draw();
    }
    m_clip = clip;
}

template <typename T>
void Framebuffer<T>::fill(const Rect& rect, bool blend)
{
    inEachArea([&] { fillInClip(rect, blend); });
}

template <typename T>
void Framebuffer<T>::drawImage(const Image* image, int sourceX, int sourceY, const Rect& destination)
{
    drawPendingFills();
    inEachArea([&] { drawImageInClip(image, sourceX, sourceY, destination); });
}

template <typename T>
void Framebuffer<T>::drawGlyphs(const Image& atlas, const GlyphCell* cells, int count)
{
    // A watcher looks at each glyph's ground before the glyph is drawn.
    if (watcher || outlineRadius > 0 || currentPath == RenderPath::Reference || atlas.format != Image::AlphaMask ||
        !atlas.isUsable()) {
        Painter::drawGlyphs(atlas, cells, count);
        return;
    }
    drawPendingFills();
    // The areas do not overlap: each pixel still takes the glyphs in their order.
    inEachArea([&] { drawGlyphsInClip(atlas, cells, count); });
}

template <typename T>
void Framebuffer<T>::blit(const Image& source, int sourceX, int sourceY, const Rect& destination)
{
    drawPendingFills();
    inEachArea([&] { blitInClip(source, sourceX, sourceY, destination); });
}

template <typename T>
bool Framebuffer<T>::copyFromPrevious(const Rect& area, int dx, int dy)
{
    if (!m_previous || m_previousRotation != m_rotation)
        return false;
    drawPendingFills();
    // The pixels come from inside the clip as well: outside it the previous frame shows what
    // the ancestors left there (their ground), not what moved.
    Rect moved = area;
    moved.intersect(Rect { int16_t(m_clip.x + dx), int16_t(m_clip.y + dy), m_clip.width, m_clip.height });
    inEachArea([&] { copyFromPreviousInClip(moved, dx, dy); });
    return true;
}

template <typename T>
void Framebuffer<T>::drawImageScaled(const Image* image, const Rect& source, const Rect& destination)
{
    drawPendingFills();
    inEachArea([&] { drawImageScaledInClip(image, source, destination); });
}

template <typename T>
int Framebuffer<T>::drawArc(Arc* arc, int cx, int cy, int start, int end)
{
    int result {};
    drawPendingFills();
    inEachArea([&] { result = drawArcInClip(arc, cx, cy, start, end); });
    return result;
}

template <typename T>
void Framebuffer<T>::drawImageOutline(const Image* image, int sourceX, int sourceY, const Rect& destination,
                                      int radius)
{
    drawPendingFills();
    inEachArea([&] { drawImageOutlineInClip(image, sourceX, sourceY, destination, radius); });
}

template class Framebuffer<unsigned int>;
template class Framebuffer<unsigned short>;
template class Framebuffer<unsigned char>;

} // namespace Engine
