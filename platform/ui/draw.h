#pragma once
// Drawing surfaces: a kept pixel image per custom window, and off-screen images, with the drawing
// rules every widget's arithmetic was laid out for:
// - a rectangle drawn with the null pen covers [left, right - 1) x [top, bottom - 1); with a
// 1-pixel
//   pen the outline runs on [left, right) x [top, bottom) and the brush fills the inside; corners
//   given in either order draw the same area;
// - a line runs from its start point up to, not including, its end point;
// - an ellipse fills its box [left, right) x [top, bottom);
// - text sits in 8 x 16 pixel cells (character i of a text at x + 8 i), so a text's extent is
//   8 x length by 16.
// The drawing itself is plain code on the pixels and never calls the window system, so the
// capture notification thread may draw (under the program lock) into a window's kept surface;
// every drawing call marks the surface dirty and the user-interface thread presents it.
#include <cstdint>

// 24-bit colour, red in the low byte (as the widgets' tables give their colours).
typedef uint32_t Colour;
constexpr Colour Rgb(int r, int g, int b) {
    return (uint32_t)(r & 255) | ((uint32_t)(g & 255) << 8) | ((uint32_t)(b & 255) << 16);
}
constexpr int ColourRed(Colour c) {
    return (int)(c & 255);
}
constexpr int ColourGreen(Colour c) {
    return (int)((c >> 8) & 255);
}
constexpr int ColourBlue(Colour c) {
    return (int)((c >> 16) & 255);
}

constexpr int kCharWidth = 8;   // pixels per character cell
constexpr int kCharHeight = 16; // pixels per text line

struct Surface;
struct Pen;
struct Brush;
typedef Surface *SurfaceHandle;
typedef Pen *PenHandle;
typedef Brush *BrushHandle;

enum PenStyle { PenNull = 0, PenSolid = 1 };
enum BackMode { BackTransparent = 1, BackOpaque = 2 };

// Pens, brushes and surfaces are made and freed on the user-interface thread (creation time of
// a window); null when their table is full or the size is unusable.
PenHandle PenCreate(int style, Colour colour); // 1-pixel solid, or the null pen
void PenDelete(PenHandle pen);
BrushHandle BrushCreate(Colour colour); // solid
void BrushDelete(BrushHandle brush);

// An off-screen surface of w x h pixels, filled white. Freed with SurfaceDelete.
SurfaceHandle SurfaceCreate(int width, int height);
void SurfaceDelete(SurfaceHandle surface);
int SurfaceWidth(SurfaceHandle surface);
int SurfaceHeight(SurfaceHandle surface);

// Current objects of a surface. A new surface has the null pen, no brush (rectangles and
// ellipses then draw only their outline), black text on white and an opaque text background.
// Each select returns the previous object.
PenHandle SelectPen(SurfaceHandle surface, PenHandle pen);
BrushHandle SelectBrush(SurfaceHandle surface, BrushHandle brush);
Colour SetTextColour(SurfaceHandle surface, Colour colour);
Colour SetBackColour(SurfaceHandle surface, Colour colour);
int SetBackMode(SurfaceHandle surface, int mode);

// Drawing; coordinates are the surface's pixels and everything is clipped to it.
void DrawRectangle(SurfaceHandle surface, int left, int top, int right, int bottom);
void DrawEllipse(SurfaceHandle surface, int left, int top, int right, int bottom);
void MoveTo(SurfaceHandle surface, int x, int y);
void LineTo(SurfaceHandle surface, int x, int y); // from the current position; then moves there
void DrawText(SurfaceHandle surface, int x, int y, const char *text, int length);
void TextExtent(SurfaceHandle surface, const char *text, int length, int *width, int *height);
void FillSurface(SurfaceHandle surface, Colour colour); // every pixel, ignoring pen and brush

// Copies w x h pixels from (sx, sy) of src to (x, y) of dst.
void BitBlt(SurfaceHandle dst, int x, int y, int w, int h, SurfaceHandle src, int sx, int sy);

Colour SurfaceGetPixel(SurfaceHandle surface, int x, int y); // 0 outside
void SurfaceSetPixel(SurfaceHandle surface, int x, int y, Colour colour);

// Dirty flag: set by every drawing call, taken by the display refresh. Thread-safe.
int SurfaceTakeDirty(SurfaceHandle surface);

// The pixels as 0xffRRGGBB words, row after row (for presenting and saving images).
const uint32_t *SurfacePixels(SurfaceHandle surface);
