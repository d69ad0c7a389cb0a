// The meter's painting: background, graticule, labels and name. The bars are left to the next
// update, which comes every block while the stream runs.
#include <cstdio>
#include <cstring>

#include "app/core/util.h"
#include "controls/meter.h"

static void Line(SurfaceHandle s, int x0, int y, int x1) {
    MoveTo(s, x0, y);
    LineTo(s, x1, y);
}

static void Label(SurfaceHandle s, int leftEdge, int rightEdge, int row, const char *text) {
    int len = (int)std::strlen(text), tw = 0, th = 0;
    TextExtent(s, text, len, &tw, &th);
    DrawText(s, (leftEdge + rightEdge - tw) / 2, row - 8, text, len);
}

// Where the labels of a kind are centred: between the bars, or between the bar and the edge.
static void LabelSpan(const Meter *m, int *from, int *to) {
    int bar1Right = m->bar1Left + m->barWidth;
    *from = bar1Right;
    *to = m->settings.kind == MeterStereo ? m->bar2Left : m->clientRight - 10;
}

// One tick of the given length at row y: on both sides of the gap for a stereo meter (the
// full length spans the gap), else to the right of the bar.
static void Tick(const Meter *m, int y, int length, int full) {
    SurfaceHandle s = m->surface;
    int bar1Right = m->bar1Left + m->barWidth;
    if (m->settings.kind != MeterStereo) {
        Line(s, bar1Right, y, bar1Right + length);
    } else if (full) {
        Line(s, bar1Right, y, m->bar2Left);
    } else {
        Line(s, bar1Right, y, bar1Right + length);
        Line(s, m->bar2Left - 1, y, m->bar2Left - 1 - length);
    }
}

static void DbGraticule(Meter *m) {
    SurfaceHandle s = m->surface;
    int range = m->settings.range, H = m->barHeight;
    int n = range / 10 + 1; // major lines, every 10 dB
    if (n < 2) return;      // too short a scale for lines
    int from = 0, to = 0;
    LabelSpan(m, &from, &to);
    for (int i = 0; i < n; i++) {
        int y = m->bar1Bottom - MulDiv(i, H, n - 1) - 1;
        Tick(m, y, 10, 1);
        if (i != n - 1) {
            for (int j = 1; j <= 9; j++) {
                int y1 = y - MulDiv(j, H / (n - 1), 10) - 1;
                Tick(m, y1, j == 5 ? 5 : 2, 0); // 5 dB and 1 dB ticks
            }
        }
        char text[12];
        std::snprintf(text, sizeof text, "%d", range - 10 * i);
        Label(s, from, to, y, text);
    }
}

static void Name(Meter *m) {
    SurfaceHandle s = m->surface;
    int len = (int)strnlen(m->settings.name, kNameCapacity - 1), tw = 0, th = 0;
    TextExtent(s, m->settings.name, len, &tw, &th);
    DrawText(s, (m->clientRight - tw) / 2, m->clientBottom - 20, m->settings.name, len);
}

static void LinearGraticule(Meter *m) {
    static const struct {
        double f;
        int full;
        const char *label;
    } kRows[] = {
        {0, 1, nullptr},      {0.1, 1, "20"},       {0.177827, 0, nullptr},
        {0.3162277, 1, "10"}, {0.3548, 0, nullptr}, {0.398107, 0, nullptr},
        {0.4467, 0, nullptr}, {0.5, 1, "6"},        {0.562, 0, nullptr},
        {0.631, 0, nullptr},  {0.70795, 1, "3"},    {0.794, 0, nullptr},
        {0.891, 0, nullptr},  {1, 1, "0"},
    };
    int from = 0, to = 0;
    LabelSpan(m, &from, &to);
    for (const auto &r : kRows) {
        int y = m->bar1Bottom - (int)(m->barHeight * r.f);
        Tick(m, y, r.full ? 10 : 5, r.full);
        if (r.label) Label(m->surface, from, to, y, r.label);
    }
}

void MeterPaintGraticule(Meter *m) {
    SurfaceHandle s = m->surface;
    if (!s) return;
    SelectBrush(s, m->backBrush);
    // The whole client area: the null pen leaves a rectangle's last row and column out.
    DrawRectangle(s, m->clientLeft, m->clientTop, m->clientRight + 1, m->clientBottom + 1);
    PenHandle nullPen = SelectPen(s, m->graticulePen); // the module's null pen, current at entry
    if (m->settings.kind != MeterLamp) {
        if (!m->settings.dbScale) {
            LinearGraticule(m); // linear meters carry no name
        } else {
            DbGraticule(m);
            Name(m);
        }
    }
    SelectPen(s, nullPen);
    SelectBrush(s, m->barBrush);
}
