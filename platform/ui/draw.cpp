// Pixel drawing on kept surfaces. Plain code only: the capture notification thread draws meters
// and time displays through these functions, and it must never reach the window system.
#include "platform/ui/draw.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "platform/ui/ui_internal.h"

// A full table makes PenCreate return null. A surface with no pen selected still draws, but
// without an outline.
constexpr int kPenCapacity = 1024;     // three per slider (100), a handful per other window
constexpr int kBrushCapacity = 1024;   // two per button (100) plus meters, sliders and panels
constexpr int kSurfaceCapacity = 1024; // every window's kept surface plus off-screen ones
constexpr int kSurfaceMaxSide = 8192;  // larger than any screen; guards the pixel count

// A slot of the pen table. Handles are the addresses of slots, so a slot keeps its place for the
// life of the program.
struct Pen {
    int used;
    int style;
    uint32_t pixel;
};

struct Brush {
    int used;
    uint32_t pixel;
};

// A slot of the surface table. The pixels lie row after row with no padding, so pixel (x, y) is at
// y * width + x.
struct Surface {
    uint32_t *pixels; // null marks a free slot
    int width, height;
    Pen *pen;
    Brush *brush;
    uint32_t textPixel, backPixel;
    int backMode;
    int x, y; // current position for LineTo
    // Atomic because one thread may draw while the user-interface thread takes the flag.
    std::atomic<int> dirty;
};

static Pen pens[kPenCapacity];
static Brush brushes[kBrushCapacity];
static Surface surfaces[kSurfaceCapacity];
static uint8_t glyphRows[256][kCharHeight]; // bit 7 = leftmost pixel of the cell

// Swaps the byte order: a Colour has red in the low byte, a pixel has it in bits 16 to 23.
// Rgb(255, 128, 0) is 0x0080ff as a Colour and becomes 0xffff8000.
static uint32_t ToPixel(Colour c) {
    return 0xff000000u | ((uint32_t)ColourRed(c) << 16) | ((uint32_t)ColourGreen(c) << 8) |
           (uint32_t)ColourBlue(c);
}

static Colour FromPixel(uint32_t p) {
    return Rgb((p >> 16) & 255, (p >> 8) & 255, p & 255);
}

// Copies the 16 row bytes, so the caller's array need not stay. A character that was given no
// glyph has all-zero rows and draws as a blank cell.
void DrawSetGlyph(int ch, const uint8_t rows[kCharHeight]) {
    if (ch < 0 || ch > 255) return;
    std::memcpy(glyphRows[ch], rows, kCharHeight);
}

PenHandle PenCreate(int style, Colour colour) {
    // An unknown style is refused before a slot is taken. The null pen does take one.
    if (style != PenNull && style != PenSolid) return nullptr;
    for (Pen &p : pens) {
        if (p.used) continue;
        p.used = 1;
        p.style = style;
        p.pixel = ToPixel(colour);
        return &p;
    }
    return nullptr;
}

// HasPen tests the used flag, so a surface that still has this pen selected draws no outline while
// the slot is free.
void PenDelete(PenHandle pen) {
    if (pen) pen->used = 0;
}

BrushHandle BrushCreate(Colour colour) {
    for (Brush &b : brushes) {
        if (b.used) continue;
        b.used = 1;
        b.pixel = ToPixel(colour);
        return &b;
    }
    return nullptr;
}

void BrushDelete(BrushHandle brush) {
    if (brush) brush->used = 0;
}

SurfaceHandle SurfaceCreate(int width, int height) {
    // The limit keeps the product below at no more than 8192 x 8192 = 67,108,864 pixels, or 256
    // MiB.
    if (width <= 0 || height <= 0 || width > kSurfaceMaxSide || height > kSurfaceMaxSide)
        return nullptr;
    for (Surface &s : surfaces) {
        if (s.pixels) continue;
        // The slot counts as taken once pixels is set, so a failed allocation leaves it free and
        // needs no undoing.
        s.pixels = new (std::nothrow) uint32_t[(size_t)width * (size_t)height];
        if (!s.pixels) return nullptr;
        s.width = width;
        s.height = height;
        s.pen = nullptr;
        s.brush = nullptr;
        s.textPixel = ToPixel(Rgb(0, 0, 0));
        s.backPixel = ToPixel(Rgb(255, 255, 255));
        s.backMode = BackOpaque;
        s.x = s.y = 0;
        for (size_t i = 0; i < (size_t)width * (size_t)height; i++)
            s.pixels[i] = 0xffffffffu;
        // Starts dirty, so the first refresh presents the white image even if nothing has been
        // drawn.
        s.dirty.store(1, std::memory_order_release);
        return &s;
    }
    return nullptr;
}

void SurfaceDelete(SurfaceHandle s) {
    if (!s || !s->pixels) return;
    delete[] s->pixels;
    // Null both frees the slot and makes the drawing functions return early for this handle.
    s->pixels = nullptr;
}

int SurfaceWidth(SurfaceHandle s) {
    return s ? s->width : 0;
}
int SurfaceHeight(SurfaceHandle s) {
    return s ? s->height : 0;
}

// Returning the old pen lets a caller put it back after drawing. Null is accepted and means no
// outline.
PenHandle SelectPen(SurfaceHandle s, PenHandle pen) {
    if (!s) return nullptr;
    Pen *old = s->pen;
    s->pen = pen;
    return old;
}

BrushHandle SelectBrush(SurfaceHandle s, BrushHandle brush) {
    if (!s) return nullptr;
    Brush *old = s->brush;
    s->brush = brush;
    return old;
}

// The old colour is rebuilt from the stored pixel. The 0 returned for a null surface is also the
// value of black.
Colour SetTextColour(SurfaceHandle s, Colour c) {
    if (!s) return 0;
    Colour old = FromPixel(s->textPixel);
    s->textPixel = ToPixel(c);
    return old;
}

Colour SetBackColour(SurfaceHandle s, Colour c) {
    if (!s) return 0;
    Colour old = FromPixel(s->backPixel);
    s->backPixel = ToPixel(c);
    return old;
}

int SetBackMode(SurfaceHandle s, int mode) {
    if (!s) return 0;
    int old = s->backMode;
    // An unknown mode changes nothing, yet the current mode is still returned.
    if (mode == BackTransparent || mode == BackOpaque) s->backMode = mode;
    return old;
}

// The release store pairs with the exchange in SurfaceTakeDirty: whoever takes the flag also sees
// the pixels written before it was set. It must therefore come after the drawing.
static void Touch(Surface *s) {
    s->dirty.store(1, std::memory_order_release);
}

// Clips each pixel by itself, so lines and glyphs may run off any side.
static void Plot(Surface *s, int x, int y, uint32_t p) {
    if (x >= 0 && y >= 0 && x < s->width && y < s->height) s->pixels[(size_t)y * s->width + x] = p;
}

// Fills [x0, x1) x [y0, y1), clipped.
static void Fill(Surface *s, int x0, int y0, int x1, int y1, uint32_t p) {
    // After clipping, an area that is empty or wholly outside has its start at or past its end,
    // and the loops do not run.
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > s->width) x1 = s->width;
    if (y1 > s->height) y1 = s->height;
    for (int y = y0; y < y1; y++) {
        uint32_t *row = s->pixels + (size_t)y * s->width;
        for (int x = x0; x < x1; x++)
            row[x] = p;
    }
}

static int HasPen(const Surface *s) {
    return s->pen && s->pen->used && s->pen->style == PenSolid;
}

void DrawRectangle(SurfaceHandle s, int left, int top, int right, int bottom) {
    if (!s || !s->pixels) return;
    // Puts the corners in order first, because the insets of one pixel below assume left <= right
    // and top <= bottom.
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    if (HasPen(s)) {
        uint32_t p = s->pen->pixel;
        // With a pen, corners (10, 10) and (14, 13) give a brush area of x 11 to 12, y 11, and an
        // outline on x 10 to 13, y 10 to 12.
        if (s->brush) Fill(s, left + 1, top + 1, right - 1, bottom - 1, s->brush->pixel);
        // Without this test a box of zero width or height would still get a line, since two of the
        // fills are always one pixel thick.
        if (right - left >= 1 && bottom - top >= 1) {
            Fill(s, left, top, right, top + 1, p);
            Fill(s, left, bottom - 1, right, bottom, p);
            Fill(s, left, top, left + 1, bottom, p);
            Fill(s, right - 1, top, right, bottom, p);
        }
    } else if (s->brush) {
        // Without a pen the last column and row are left out: the same corners fill x 10 to 12, y
        // 10 to 11.
        Fill(s, left, top, right - 1, bottom - 1, s->brush->pixel);
    }
    Touch(s);
}

// The run [x0, x1) of row y of the pixels whose centres lie inside the ellipse inscribed in
// [left, right) x [top, bottom); 0 when the row holds none.
static int EllipseSpan(int left, int top, int right, int bottom, int y, int *x0, int *x1) {
    if (y < top || y >= bottom) return 0;
    double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
    double rx = (right - left) / 2.0, ry = (bottom - top) / 2.0;
    // Measures from the centre of the row, scaled so that the ellipse reaches from -1 to 1. The
    // caller must rule out a box of zero height, which would divide by zero.
    double dy = (y + 0.5 - cy) / ry;
    double q = 1.0 - dy * dy;
    if (q < 0) return 0;
    double half = rx * std::sqrt(q);
    // Keeps the pixels whose centre x + 0.5 is within half of cx. In the box [0, 8) x [0, 8), row
    // 0 has half = 1.94, so a = ceil(1.56) = 2 and b = floor(5.44) + 1 = 6: pixels 2 to 5.
    int a = (int)std::ceil(cx - half - 0.5);
    int b = (int)std::floor(cx + half - 0.5) + 1;
    if (a < left) a = left;
    if (b > right) b = right;
    *x0 = a;
    *x1 = b;
    return a < b;
}

void DrawEllipse(SurfaceHandle s, int left, int top, int right, int bottom) {
    if (!s || !s->pixels) return;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    if (right - left < 1 || bottom - top < 1) return;
    int pen = HasPen(s);
    for (int y = top; y < bottom; y++) {
        int x0, x1;
        if (!EllipseSpan(left, top, right, bottom, y, &x0, &x1)) continue;
        if (s->brush) Fill(s, x0, y, x1, y + 1, s->brush->pixel);
        if (!pen) continue;
        // The outline: every pixel of the shape with a neighbour above or below outside it,
        // and both ends of each run.
        int u0 = 0, u1 = 0, d0 = 0, d1 = 0;
        // A neighbouring row outside the box returns 0, which makes the whole of the top and
        // bottom rows outline.
        int up = EllipseSpan(left, top, right, bottom, y - 1, &u0, &u1);
        int down = EllipseSpan(left, top, right, bottom, y + 1, &d0, &d1);
        for (int x = x0; x < x1; x++) {
            int edge =
                x == x0 || x == x1 - 1 || !up || !down || x < u0 || x >= u1 || x < d0 || x >= d1;
            if (edge) Plot(s, x, y, s->pen->pixel);
        }
    }
    Touch(s);
}

void MoveTo(SurfaceHandle s, int x, int y) {
    if (!s) return;
    s->x = x;
    s->y = y;
}

void LineTo(SurfaceHandle s, int x1, int y1) {
    if (!s || !s->pixels) return;
    int x0 = s->x, y0 = s->y;
    // The position moves before the pen is tested, so a line without a pen still acts as a MoveTo.
    s->x = x1;
    s->y = y1;
    if (!HasPen(s)) return;
    uint32_t p = s->pen->pixel;
    // Bresenham; the end point itself is not drawn.
    int dx = x1 > x0 ? x1 - x0 : x0 - x1, sx = x0 < x1 ? 1 : -1;
    // dy is kept zero or negative, so err = dx + dy balances the steps of both axes in whole
    // numbers.
    int dy = y1 > y0 ? y0 - y1 : y1 - y0, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    // From (0, 0) to (4, 2) this plots (0, 0), (1, 1), (2, 1) and (3, 2). Equal start and end
    // points plot nothing.
    while (x0 != x1 || y0 != y1) {
        Plot(s, x0, y0, p);
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    Touch(s);
}

void DrawText(SurfaceHandle s, int x, int y, const char *text, int length) {
    if (!s || !s->pixels || !text) return;
    if (length < 0) length = (int)std::strlen(text);
    for (int i = 0; i < length; i++) {
        int cx = x + kCharWidth * i;
        if (s->backMode == BackOpaque)
            Fill(s, cx, y, cx + kCharWidth, y + kCharHeight, s->backPixel);
        // The cast keeps characters above 127 from becoming a negative index where char is signed.
        const uint8_t *rows = glyphRows[(uint8_t)text[i]];
        for (int r = 0; r < kCharHeight; r++) {
            uint8_t bits = rows[r];
            // Each shift drops the column just handled, and the loop ends when no set bits remain:
            // 0x90 plots columns 0 and 3, then stops.
            for (int c = 0; bits; c++, bits = (uint8_t)(bits << 1))
                if (bits & 0x80) Plot(s, cx + c, y + r, s->textPixel);
        }
    }
    Touch(s);
}

// The cells are fixed, so the surface is not needed. Either output may be null.
void TextExtent(SurfaceHandle, const char *text, int length, int *width, int *height) {
    if (length < 0) length = text ? (int)std::strlen(text) : 0;
    if (width) *width = kCharWidth * length;
    if (height) *height = kCharHeight;
}

void FillSurface(SurfaceHandle s, Colour colour) {
    if (!s || !s->pixels) return;
    Fill(s, 0, 0, s->width, s->height, ToPixel(colour));
    Touch(s);
}

void BitBlt(SurfaceHandle dst, int x, int y, int w, int h, SurfaceHandle src, int sx, int sy) {
    if (!dst || !src || !dst->pixels || !src->pixels) return;
    // Clip against both surfaces, moving the source with the destination.
    if (sx < 0) x -= sx, w += sx, sx = 0;
    // A negative source start moves the destination along: sy = -3, y = 5, h = 10 becomes sy = 0,
    // y = 8, h = 7. y and h must change before sy is reset.
    if (sy < 0) y -= sy, h += sy, sy = 0;
    // The reverse case: x = -4, sx = 0, w = 10 becomes x = 0, sx = 4, w = 6.
    if (x < 0) sx -= x, w += x, x = 0;
    if (y < 0) sy -= y, h += y, y = 0;
    if (w > src->width - sx) w = src->width - sx;
    if (h > src->height - sy) h = src->height - sy;
    if (w > dst->width - x) w = dst->width - x;
    if (h > dst->height - y) h = dst->height - y;
    if (w <= 0 || h <= 0) return;
    for (int r = 0; r < h; r++)
        std::memmove(dst->pixels + (size_t)(y + r) * dst->width + x,
                     src->pixels + (size_t)(sy + r) * src->width + sx, (size_t)w * 4);
    Touch(dst);
}

Colour SurfaceGetPixel(SurfaceHandle s, int x, int y) {
    if (!s || !s->pixels || x < 0 || y < 0 || x >= s->width || y >= s->height) return 0;
    return FromPixel(s->pixels[(size_t)y * s->width + x]);
}

void SurfaceSetPixel(SurfaceHandle s, int x, int y, Colour colour) {
    if (!s || !s->pixels) return;
    Plot(s, x, y, ToPixel(colour));
    Touch(s);
}

// Reads and clears in one step, so a drawing call that falls between two refreshes is not lost.
int SurfaceTakeDirty(SurfaceHandle s) {
    return s ? s->dirty.exchange(0, std::memory_order_acq_rel) : 0;
}

// The pointer is the surface's own memory and is valid until SurfaceDelete.
const uint32_t *SurfacePixels(SurfaceHandle s) {
    return s ? s->pixels : nullptr;
}
