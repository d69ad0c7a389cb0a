// Drawing rules of the kept surfaces, pixel by pixel.
#include <gtest/gtest.h>

#include <thread>

#include "platform/ui/draw.h"
#include "tests/platform_ui/ui_test.h"

// Draws on a small surface and reads the pixels back, to pin down which of them each drawing call
// may change. The fixture gives every test its own 40 by 30 surface, two pens and a brush. A test
// that checks pixels fills the surface white, sets the tools or colours on it, draws, and then
// probes single pixels or measures the box and count of one colour. Pen, brush, colours and
// position are state of the surface, so selecting must come before drawing. The last two tests
// check the dirty mark across threads and the null results of the creation calls.
static const Colour kWhite = Rgb(255, 255, 255);
static const Colour kRed = Rgb(255, 0, 0);
static const Colour kBlue = Rgb(0, 0, 255);

class Draw : public ::testing::Test {
  protected:
    void SetUp() override {
        UiTestStart(); // the character cells are made at start-up
        s = SurfaceCreate(40, 30);
        pen = PenCreate(PenSolid, kBlue);
        nullPen = PenCreate(PenNull, 0);
        brush = BrushCreate(kRed);
        // A fatal failure here makes GoogleTest skip the test body, so the tests use the four
        // handles without checking them again.
        ASSERT_TRUE(s && pen && nullPen && brush);
    }
    void TearDown() override {
        // The surface goes first, while the pens and the brush that may still be selected into it
        // exist.
        SurfaceDelete(s);
        PenDelete(pen);
        PenDelete(nullPen);
        BrushDelete(brush);
    }
    // The pixels of colour c, as a bounding box [x0, x1) x [y0, y1), and their count.
    int Box(Colour c, int *x0, int *y0, int *x1, int *y1) {
        // When no pixel matches, the count is 0 and the box stays inverted, from 1 << 30 to -1, so
        // the corners mean something only for a count above 0.
        int n = 0;
        *x0 = *y0 = 1 << 30;
        *x1 = *y1 = -1;
        for (int y = 0; y < SurfaceHeight(s); y++)
            for (int x = 0; x < SurfaceWidth(s); x++) {
                if (SurfaceGetPixel(s, x, y) != c) continue;
                // The upper bounds are one past the pixel: a single match at (5, 6) gives [5, 6) x
                // [6, 7), so x1 - x0 is the width.
                n++;
                *x0 = std::min(*x0, x), *y0 = std::min(*y0, y);
                *x1 = std::max(*x1, x + 1), *y1 = std::max(*y1, y + 1);
            }
        return n;
    }
    SurfaceHandle s;
    PenHandle pen, nullPen;
    BrushHandle brush;
};

TEST_F(Draw, FilledRectangleCoversAllButTheLastColumnAndRowInAnyCornerOrder) {
    // The same two columns, 5 and 15, and rows, 6 and 12, with the opposite corners given in each
    // of the four possible orders.
    const int corners[4][4] = {{5, 6, 15, 12}, {15, 12, 5, 6}, {15, 6, 5, 12}, {5, 12, 15, 6}};
    for (const auto &c : corners) {
        FillSurface(s, kWhite);
        SelectPen(s, nullPen);
        SelectBrush(s, brush);
        DrawRectangle(s, c[0], c[1], c[2], c[3]);
        int x0, y0, x1, y1;
        // The box is 10 by 6 and loses its last column and row, which leaves 9 * 5 = 45 pixels.
        // Count and bounds together prove a solid block without holes.
        EXPECT_EQ(Box(kRed, &x0, &y0, &x1, &y1), 9 * 5) << c[0] << "," << c[1];
        EXPECT_EQ(x0, 5);
        EXPECT_EQ(y0, 6);
        EXPECT_EQ(x1, 14);
        EXPECT_EQ(y1, 11);
    }
}

TEST_F(Draw, RectangleWithAPenOutlinesTheWholeBoxAndFillsInside) {
    FillSurface(s, kWhite);
    SelectPen(s, pen);
    SelectBrush(s, brush);
    DrawRectangle(s, 2, 3, 10, 9);
    // The outline runs along columns 2 and 9 and rows 3 and 8, so (10, 8) is already outside and
    // the brush fills columns 3 to 8 and rows 4 to 7.
    EXPECT_EQ(SurfaceGetPixel(s, 2, 3), kBlue);
    EXPECT_EQ(SurfaceGetPixel(s, 9, 8), kBlue);
    EXPECT_EQ(SurfaceGetPixel(s, 10, 8), kWhite);
    EXPECT_EQ(SurfaceGetPixel(s, 3, 4), kRed);
    EXPECT_EQ(SurfaceGetPixel(s, 8, 7), kRed);
}

TEST_F(Draw, LinesStopBeforeTheirEndPoint) {
    struct {
        // The count is the longer of the two distances: from x 3 to 10 that is 7 pixels, 3 to 9,
        // with 9 as lastX.
        int x0, y0, x1, y1, count, lastX, lastY;
    } cases[] = {
        {3, 4, 10, 4, 7, 9, 4},   // right
        {10, 4, 3, 4, 7, 4, 4},   // left
        {6, 2, 6, 20, 18, 6, 19}, // down
        {2, 2, 8, 8, 6, 7, 7},    // diagonal
    };
    for (const auto &c : cases) {
        FillSurface(s, kWhite);
        SelectPen(s, pen);
        MoveTo(s, c.x0, c.y0);
        LineTo(s, c.x1, c.y1);
        int x0, y0, x1, y1;
        EXPECT_EQ(Box(kBlue, &x0, &y0, &x1, &y1), c.count);
        EXPECT_EQ(SurfaceGetPixel(s, c.x0, c.y0), kBlue);
        EXPECT_EQ(SurfaceGetPixel(s, c.lastX, c.lastY), kBlue);
        EXPECT_EQ(SurfaceGetPixel(s, c.x1, c.y1), kWhite);
    }
    // The null pen draws nothing but still moves the position.
    FillSurface(s, kWhite);
    SelectPen(s, nullPen);
    MoveTo(s, 0, 0);
    LineTo(s, 20, 0);
    SelectPen(s, pen);
    LineTo(s, 20, 5);
    EXPECT_EQ(SurfaceGetPixel(s, 10, 0), kWhite);
    // Blue here proves that the second line began at (20, 0), where the unseen line ended. Had the
    // position stayed at (0, 0), this pixel would be white.
    EXPECT_EQ(SurfaceGetPixel(s, 20, 0), kBlue);
}

TEST_F(Draw, EllipseFillsItsBox) {
    FillSurface(s, kWhite);
    SelectPen(s, nullPen);
    SelectBrush(s, brush);
    DrawEllipse(s, 4, 4, 18, 18); // a 14-pixel lamp
    int x0, y0, x1, y1;
    Box(kRed, &x0, &y0, &x1, &y1);
    // Unlike the rectangle under the null pen, the ellipse loses no last column or row: it spans 4
    // to 17, which is 14 pixels.
    EXPECT_EQ(x0, 4);
    EXPECT_EQ(y0, 4);
    EXPECT_EQ(x1, 18);
    EXPECT_EQ(y1, 18);
    EXPECT_EQ(SurfaceGetPixel(s, 11, 11), kRed);
    EXPECT_EQ(SurfaceGetPixel(s, 4, 4), kWhite); // corners of the box stay out
    EXPECT_EQ(SurfaceGetPixel(s, 17, 17), kWhite);
    EXPECT_EQ(SurfaceGetPixel(s, 4, 11), kRed); // the widest row meets both sides
    EXPECT_EQ(SurfaceGetPixel(s, 17, 11), kRed);
}

TEST_F(Draw, TextSitsInEightBySixteenCells) {
    int w = 0, h = 0;
    TextExtent(s, "Input", 5, &w, &h);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 16);
    FillSurface(s, kWhite);
    SetTextColour(s, kBlue);
    SetBackColour(s, kRed);
    SetBackMode(s, BackOpaque);
    DrawText(s, 4, 5, "MW", 2);
    int x0, y0, x1, y1;
    EXPECT_GT(Box(kBlue, &x0, &y0, &x1, &y1), 10);
    EXPECT_GE(x0, 4);
    // Two cells of 8 from x = 4 end at 20, and one cell of 16 from y = 5 ends at 21.
    EXPECT_LE(x1, 20);
    EXPECT_GE(y0, 5);
    EXPECT_LE(y1, 21);
    EXPECT_LT(x0, 12); // M in the first cell, W reaching into the second
    EXPECT_GT(x1, 12);
    // Opaque: the cells' background is the back colour; nothing beyond them.
    EXPECT_EQ(SurfaceGetPixel(s, 4, 5), kRed);
    EXPECT_EQ(SurfaceGetPixel(s, 19, 20), kRed);
    EXPECT_EQ(SurfaceGetPixel(s, 20, 20), kWhite);
    EXPECT_EQ(SurfaceGetPixel(s, 19, 21), kWhite);
    // Transparent: only the character's own pixels change.
    FillSurface(s, kWhite);
    SetBackMode(s, BackTransparent);
    DrawText(s, 4, 5, "MW", 2);
    // The back colour is still red, so a single painted background pixel would show up in this
    // count.
    EXPECT_EQ(Box(kRed, &x0, &y0, &x1, &y1), 0);
    EXPECT_GT(Box(kBlue, &x0, &y0, &x1, &y1), 10);
}

TEST_F(Draw, BitBltCopiesAndClips) {
    SurfaceHandle src = SurfaceCreate(10, 10);
    ASSERT_TRUE(src);
    FillSurface(src, kRed);
    SurfaceSetPixel(src, 0, 0, kBlue);
    FillSurface(s, kWhite);
    BitBlt(s, 35, 25, 10, 10, src, 0, 0); // runs off the right and bottom edges
    EXPECT_EQ(SurfaceGetPixel(s, 35, 25), kBlue);
    // Only 5 by 5 pixels fit, so the last one, (39, 29), comes from source pixel (4, 4).
    EXPECT_EQ(SurfaceGetPixel(s, 39, 29), kRed);
    EXPECT_EQ(SurfaceGetPixel(s, 34, 25), kWhite);
    BitBlt(s, -2, -2, 5, 5, src, 0, 0); // off the top left: the source moves with it
    // Target (0, 0) takes source (2, 2), which is red. Blue would mean that the source had started
    // again at its own corner.
    EXPECT_EQ(SurfaceGetPixel(s, 0, 0), kRed);
    EXPECT_EQ(SurfaceGetPixel(s, 2, 2), kRed);
    EXPECT_EQ(SurfaceGetPixel(s, 3, 3), kWhite);
    SurfaceDelete(src);
}

TEST_F(Draw, DrawingMarksTheSurfaceDirtyFromAnyThread) {
    // Clears whatever mark is left from before, so that the next call has a known answer.
    SurfaceTakeDirty(s);
    EXPECT_EQ(SurfaceTakeDirty(s), 0);
    std::thread t([this] {
        SelectPen(s, nullPen);
        SelectBrush(s, brush);
        DrawRectangle(s, 0, 0, 5, 5);
    });
    t.join();
    // Taking the mark also clears it, so one drawing is reported once.
    EXPECT_EQ(SurfaceTakeDirty(s), 1);
    EXPECT_EQ(SurfaceTakeDirty(s), 0);
}

TEST_F(Draw, UnusableSizesAndFullTablesGiveNull) {
    EXPECT_EQ(SurfaceCreate(0, 10), nullptr);
    EXPECT_EQ(SurfaceCreate(10, -1), nullptr);
    EXPECT_EQ(SurfaceCreate(100000, 10), nullptr);
    EXPECT_EQ(PenCreate(7, 0), nullptr);
    std::vector<PenHandle> all;
    // The loop ends only when creation is refused, so it relies on the number of pens being
    // limited.
    while (PenHandle p = PenCreate(PenSolid, 0))
        all.push_back(p);
    EXPECT_GT(all.size(), 100u);
    for (PenHandle p : all)
        PenDelete(p);
    // Deleting has to make room again, or one full table would block pens for good.
    PenHandle again = PenCreate(PenSolid, 0);
    EXPECT_NE(again, nullptr);
    PenDelete(again);
}
