// Zero-crossing gain application behind the look-ahead rings.
#include "dsp/lookahead.h"

#include <cstring>

#include "dsp/fixedpoint.h"

// Delays each band and channel through a ring and scales what leaves by a held gain, which
// LookAheadFrame replaces when the leaving record carries a positive one; LookAheadStart must run
// first.
void LookAheadStart(LookAheadState *s) {
    std::memset(s, 0, sizeof *s);
    for (auto &band : s->appliedGain)
        band[0] = band[1] = kAppliedGainStart;
}

void LookAheadFrame(LookAheadState *s, const BandValues v[2], const int32_t gains[2][kBands],
                    int32_t out[2][kBands]) {
    for (int b = 0; b < kBands; b++) {
        LookAheadRecord *ring = s->ring[b];
        const int32_t pos = s->pos[b];
        LookAheadRecord &r = ring[pos];
        int32_t delayed[2];
        for (int ch = 0; ch < 2; ch++) {
            delayed[ch] = r.sample[ch];
            r.sample[ch] = v[ch].band[b];
            // Taken before the clear below, which would otherwise lose the finished cycle's
            // minimum; 0 keeps the held gain.
            if (r.gain[ch] > 0) s->appliedGain[b][ch] = r.gain[ch];
            r.gain[ch] = 0;
        }
        for (int ch = 0; ch < 2; ch++) {
            const int32_t x = v[ch].band[b];
            const int32_t g = gains[ch][b];
            // A step from -5 to 0 crosses, a following 0 to 5 does not, so a cycle is marked once.
            if (x >= 0 && s->prevSignal[b][ch] < 0) {
                s->markedRecord[b][ch] = pos;
                r.gain[ch] = g;
            } else {
                // A cycle longer than the ring lands here on a cleared record and stays 0.
                int32_t &mg = ring[s->markedRecord[b][ch]].gain[ch];
                mg = std::min(mg, g);
            }
            s->prevSignal[b][ch] = x;
        }
        s->pos[b] = pos + 1 == kLookAheadLength[b] ? 0 : pos + 1;
        // At the starting gain MulHi gives about half the sample, and the shift by 7 makes that
        // about 64 times.
        for (int ch = 0; ch < 2; ch++)
            out[ch][b] = WrapShl(MulHi(delayed[ch], s->appliedGain[b][ch]), 7);
    }
}
