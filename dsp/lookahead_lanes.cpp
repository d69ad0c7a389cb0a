// The look-ahead stage (LookAheadBands in dynamics.cpp) with the eight band-channel lanes side
// by side, every test of the step (the marked record, a positive word, the rising crossing) a
// mask and every choice a blend. The four records at the bands' positions are loaded whole and
// transposed into the lanes' samples and words; the new records (the lanes' values, words 0) go
// back whole. The SSE4.1 form holds each channel's four lanes in a register, the AVX2 form all
// eight in one; each gives the plain form's output and state bit for bit.
// Both forms run the block in stretches over which no band's ring wraps, so that every record
// pointer moves on by one record a frame, and write a crossing's word back to the marked record
// without a branch for up to two lanes a frame. The SSE4.1 form stages its outputs frame by
// frame and transposes them into the bands' rows eight frames at a time; the AVX2 form stages
// two frames a row (each lane's pair in a dword) and transposes sixteen frames at a time.
#include <algorithm>

#include "dsp/kernels.h"
#include "dsp/lanes.h"
#include "dsp/lookahead.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace {

ZRV_TARGET_SSE41 inline __m128i Lanes(const int32_t (*v)[2], int ch) {
    return _mm_setr_epi32(v[0][ch], v[1][ch], v[2][ch], v[3][ch]);
}

ZRV_TARGET_SSE41 inline void Unlanes(__m128i x, int32_t (*v)[2], int ch) {
    alignas(16) int32_t t[kBands];
    _mm_store_si128(reinterpret_cast<__m128i *>(t), x);
    for (int b = 0; b < kBands; b++)
        v[b][ch] = t[b];
}

// The block's outputs frame by frame, lane l = ch * 4 + b, before they go to out[ch][b].
alignas(32) int16_t staged[kBlockFrames][kLanes];

// staged frames [i, count) into out, lane by lane.
void StagedOutTail(int i, int count, int16_t out[2][kBands][kBlockFrames]) {
    for (; i < count; i++)
        for (int l = 0; l < kLanes; l++)
            out[l / kBands][l % kBands][i] = staged[i][l];
}

// Eight rows of eight words into eight columns, within each 128-bit half.
#define ZRV_TRANSPOSE8X16(W, y)                                                                    \
    do {                                                                                           \
        const auto a0 = W##unpacklo_epi16(y[0], y[1]), a1 = W##unpackhi_epi16(y[0], y[1]);         \
        const auto a2 = W##unpacklo_epi16(y[2], y[3]), a3 = W##unpackhi_epi16(y[2], y[3]);         \
        const auto a4 = W##unpacklo_epi16(y[4], y[5]), a5 = W##unpackhi_epi16(y[4], y[5]);         \
        const auto a6 = W##unpacklo_epi16(y[6], y[7]), a7 = W##unpackhi_epi16(y[6], y[7]);         \
        const auto b0 = W##unpacklo_epi32(a0, a2), b1 = W##unpackhi_epi32(a0, a2);                 \
        const auto b2 = W##unpacklo_epi32(a1, a3), b3 = W##unpackhi_epi32(a1, a3);                 \
        const auto b4 = W##unpacklo_epi32(a4, a6), b5 = W##unpackhi_epi32(a4, a6);                 \
        const auto b6 = W##unpacklo_epi32(a5, a7), b7 = W##unpackhi_epi32(a5, a7);                 \
        y[0] = W##unpacklo_epi64(b0, b4), y[1] = W##unpackhi_epi64(b0, b4);                        \
        y[2] = W##unpacklo_epi64(b1, b5), y[3] = W##unpackhi_epi64(b1, b5);                        \
        y[4] = W##unpacklo_epi64(b2, b6), y[5] = W##unpackhi_epi64(b2, b6);                        \
        y[6] = W##unpacklo_epi64(b3, b7), y[7] = W##unpackhi_epi64(b3, b7);                        \
    } while (0)

// The staged frames into out, eight frames at a time.
ZRV_TARGET_SSE41 void StagedOut8(int count, int16_t out[2][kBands][kBlockFrames]) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i y[8];
        for (int k = 0; k < 8; k++)
            y[k] = _mm_load_si128(reinterpret_cast<const __m128i *>(staged[i + k]));
        ZRV_TRANSPOSE8X16(_mm_, y);
        for (int l = 0; l < kLanes; l++)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(&out[l / kBands][l % kBands][i]), y[l]);
    }
    StagedOutTail(i, count, out);
}

// The AVX2 form's outputs two frames a row: frame f at row (f + phase) / 2, in the low word of
// each dword if f + phase is even, else the high; dword d is lane d / 2, channel d % 2. The
// phase is the ring positions' parity at the block's start, so that a pair of frames, which
// starts on an even position, fills one row.
alignas(32) uint32_t stagedPairs[kBlockFrames / 2 + 1][kLanes];

// Frames [i, end) of the staged pair rows into out, lane by lane.
void StagedPairsTail(int i, int end, int phase, int16_t out[2][kBands][kBlockFrames]) {
    for (; i < end; i++) {
        const int k = i + phase;
        for (int d = 0; d < kLanes; d++)
            out[d % 2][d / 2][i] = static_cast<int16_t>(stagedPairs[k / 2][d] >> (k % 2 * 16));
    }
}

// The staged pair rows into out, sixteen frames (eight rows) at a time by an 8 x 8 dword
// transpose.
ZRV_TARGET_AVX2 void StagedPairsOut16(int count, int phase, int16_t out[2][kBands][kBlockFrames]) {
    // Row group q holds frames 16q - phase to 16q + 15 - phase: the first whole one is q = phase.
    const int first = phase;
    const int groups = (count + phase) / 16;
    StagedPairsTail(0, std::min(count, 16 * first - phase), phase, out);
    for (int q = first; q < groups; q++) {
        __m256i y[8];
        for (int k = 0; k < 8; k++)
            y[k] = _mm256_load_si256(reinterpret_cast<const __m256i *>(stagedPairs[8 * q + k]));
        const auto a0 = _mm256_unpacklo_epi32(y[0], y[1]), a1 = _mm256_unpackhi_epi32(y[0], y[1]);
        const auto a2 = _mm256_unpacklo_epi32(y[2], y[3]), a3 = _mm256_unpackhi_epi32(y[2], y[3]);
        const auto a4 = _mm256_unpacklo_epi32(y[4], y[5]), a5 = _mm256_unpackhi_epi32(y[4], y[5]);
        const auto a6 = _mm256_unpacklo_epi32(y[6], y[7]), a7 = _mm256_unpackhi_epi32(y[6], y[7]);
        const auto b0 = _mm256_unpacklo_epi64(a0, a2), b1 = _mm256_unpackhi_epi64(a0, a2);
        const auto b2 = _mm256_unpacklo_epi64(a1, a3), b3 = _mm256_unpackhi_epi64(a1, a3);
        const auto b4 = _mm256_unpacklo_epi64(a4, a6), b5 = _mm256_unpackhi_epi64(a4, a6);
        const auto b6 = _mm256_unpacklo_epi64(a5, a7), b7 = _mm256_unpackhi_epi64(a5, a7);
        // b0..b3: dwords 0..3 (low half) and 4..7 (high half) of rows 0..3; b4..b7 of rows 4..7.
        const __m256i lanes[kLanes] = {
            _mm256_permute2x128_si256(b0, b4, 0x20), _mm256_permute2x128_si256(b1, b5, 0x20),
            _mm256_permute2x128_si256(b2, b6, 0x20), _mm256_permute2x128_si256(b3, b7, 0x20),
            _mm256_permute2x128_si256(b0, b4, 0x31), _mm256_permute2x128_si256(b1, b5, 0x31),
            _mm256_permute2x128_si256(b2, b6, 0x31), _mm256_permute2x128_si256(b3, b7, 0x31)};
        for (int d = 0; d < kLanes; d++)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(&out[d % 2][d / 2][16 * q - phase]),
                                lanes[d]);
    }
    StagedPairsTail(std::max(16 * first - phase, 16 * groups - phase), count, phase, out);
}

// One frame's outputs (sample16 in each dword, record order) into its half of staged pair row
// k / 2, k the frame plus the phase.
ZRV_TARGET_AVX2 inline void StageFrame(int k, __m256i a) {
    __m256i *const row = reinterpret_cast<__m256i *>(stagedPairs[k / 2]);
    const __m256i old = _mm256_load_si256(row);
    _mm256_store_si256(row, k % 2 != 0 ? _mm256_blend_epi16(old, _mm256_slli_epi32(a, 16), 0xAA)
                                       : _mm256_blend_epi16(old, a, 0x55));
}

// Whether a crossing mask has more than two lanes set.
struct MaskTable {
    bool moreThanTwo[1 << kLanes];
};
constexpr MaskTable MoreThanTwo() {
    MaskTable t{};
    for (unsigned m = 0; m < (1u << kLanes); m++) {
        const unsigned rest = m & (m - 1);
        t.moreThanTwo[m] = (rest & (rest - 1)) != 0;
    }
    return t;
}
constexpr MaskTable kMaskTable = MoreThanTwo();
constexpr const bool *kMoreThanTwo = kMaskTable.moreThanTwo;

// The lanes' look-ahead state in registers over the block, channel ch's four bands in the
// registers [ch]. Positions and marked records are byte offsets of the lane's word in the
// rings, so that a marked record's word is written back without arithmetic.
struct Lanes4State {
    __m128i at[2], marked[2], gain[2], prev[2], mg[2];
};

// The marked records' words of the crossing lanes back to the rings: at and word hold the
// lanes' offsets and words. The lowest and the highest crossing lane are written without a
// branch, and only a frame with more crossings goes lane by lane: a branch taken in a quarter
// of the frames would mostly be mispredicted. Writing a lane's word back when it does not cross
// changes nothing that is read (the marked record's word is taken from mg until the mark moves
// on, and mg goes back at the end of the block), so with fewer crossings lanes 0 and 7 go too.
__attribute__((always_inline)) inline void WriteBack(char *__restrict rings, unsigned lanes,
                                                     const int32_t at[kLanes],
                                                     const int32_t word[kLanes]) {
    const int first = _bit_scan_forward(static_cast<int>(lanes | 0x80));
    const int last = _bit_scan_reverse(static_cast<int>(lanes | 1));
    *reinterpret_cast<int32_t *>(rings + at[first]) = word[first];
    *reinterpret_cast<int32_t *>(rings + at[last]) = word[last];
    if (kMoreThanTwo[lanes]) {
        for (unsigned rest = lanes; rest; rest &= rest - 1) {
            const int l = __builtin_ctz(rest);
            *reinterpret_cast<int32_t *>(rings + at[l]) = word[l];
        }
    }
}

// One frame on the records r[b] at the bands' positions, the lanes' values and gains in rows
// v and g. Returns the frame's outputs as eight sample16.
__attribute__((always_inline)) ZRV_TARGET_SSE41 inline __m128i
LookAheadFrame4(char *__restrict rings, Lanes4State &t, LookAheadRecord *const r[kBands],
                const int32_t *v_, const int32_t *g_) {
    const __m128i zero = _mm_setzero_si128();
    // The records leaving: r[b] = {sample 0, sample 1, word 0, word 1} of band b.
    __m128i rec[kBands];
    for (int b = 0; b < kBands; b++)
        rec[b] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(r[b]));
    const __m128i s01 = _mm_unpacklo_epi32(rec[0], rec[1]),
                  s23 = _mm_unpacklo_epi32(rec[2], rec[3]);
    const __m128i g01 = _mm_unpackhi_epi32(rec[0], rec[1]),
                  g23 = _mm_unpackhi_epi32(rec[2], rec[3]);
    const __m128i delayed[2] = {_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23)};
    const __m128i word[2] = {_mm_unpacklo_epi64(g01, g23), _mm_unpackhi_epi64(g01, g23)};
    const __m128i v[2] = {_mm_loadu_si128(reinterpret_cast<const __m128i *>(v_)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i *>(v_ + kBands))};
    const __m128i g[2] = {_mm_loadu_si128(reinterpret_cast<const __m128i *>(g_)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i *>(g_ + kBands))};
    // The records arriving: the lanes' values, words 0.
    const __m128i v01 = _mm_unpacklo_epi32(v[0], v[1]), v23 = _mm_unpackhi_epi32(v[0], v[1]);
    const __m128i arriving[kBands] = {_mm_move_epi64(v01), _mm_srli_si128(v01, 8),
                                      _mm_move_epi64(v23), _mm_srli_si128(v23, 8)};
    for (int b = 0; b < kBands; b++)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(r[b]), arriving[b]);
    alignas(16) int32_t at[kLanes], word0[kLanes];
    __m128 crossing[2];
    for (int ch = 0; ch < 2; ch++) {
        const __m128i isMarked = _mm_cmpeq_epi32(t.at[ch], t.marked[ch]);
        const __m128i wd = _mm_blendv_epi8(word[ch], t.mg[ch], isMarked);
        t.gain[ch] = _mm_blendv_epi8(t.gain[ch], wd, _mm_cmpgt_epi32(wd, zero));
        t.mg[ch] = _mm_andnot_si128(isMarked, t.mg[ch]);
        // A rising crossing, in the sign bit: the previous value negative, this one not.
        crossing[ch] = _mm_castsi128_ps(_mm_andnot_si128(v[ch], t.prev[ch]));
        _mm_store_si128(reinterpret_cast<__m128i *>(at + ch * kBands), t.marked[ch]);
        _mm_store_si128(reinterpret_cast<__m128i *>(word0 + ch * kBands), t.mg[ch]);
    }
    WriteBack(rings,
              static_cast<unsigned>(_mm_movemask_ps(crossing[0]) | _mm_movemask_ps(crossing[1])
                                                                       << kBands),
              at, word0);
    __m128i result[2];
    for (int ch = 0; ch < 2; ch++) {
        t.marked[ch] = _mm_castps_si128(_mm_blendv_ps(_mm_castsi128_ps(t.marked[ch]),
                                                      _mm_castsi128_ps(t.at[ch]), crossing[ch]));
        t.mg[ch] = _mm_castps_si128(_mm_blendv_ps(_mm_castsi128_ps(_mm_min_epi32(t.mg[ch], g[ch])),
                                                  _mm_castsi128_ps(g[ch]), crossing[ch]));
        t.prev[ch] = v[ch];
        t.at[ch] = _mm_add_epi32(t.at[ch], _mm_set1_epi32(sizeof(LookAheadRecord)));
        // ToSample16(WrapShl(MulHi(delayed, gain), 7)) is bits 41 to 56 of the 64-bit product:
        // moved to the upper word of each lane, then shifted down with the sign.
        const __m128i lo = _mm_mul_epi32(delayed[ch], t.gain[ch]);
        const __m128i hi =
            _mm_mul_epi32(_mm_srli_epi64(delayed[ch], 32), _mm_srli_epi64(t.gain[ch], 32));
        result[ch] = _mm_srai_epi32(
            _mm_blend_epi16(_mm_srli_epi64(lo, 25), _mm_slli_epi64(hi, 7), 0xCC), 16);
    }
    return _mm_packs_epi32(result[0], result[1]);
}

// The look-ahead stage with each channel's four lanes in one SSE4.1 register. The block goes
// in stretches over which no band's position wraps, so that each band's record moves on by one
// record a frame.
ZRV_TARGET_SSE41 void LookAheadLanesBody(LookAheadState *__restrict s,
                                         const LaneArrays *__restrict w, int count,
                                         int16_t out[2][kBands][kBlockFrames]) {
    constexpr int32_t kRecord = sizeof(LookAheadRecord);
    char *rings = reinterpret_cast<char *>(s->ring);
    // Lane l's word in record i of its ring is at wordAt[l] + i * kRecord bytes.
    alignas(16) int32_t wordAt[kLanes], length[kLanes], atStart[kLanes], marked[kLanes];
    alignas(16) int32_t mg[kLanes];
    int pos[kBands];
    for (int l = 0; l < kLanes; l++) {
        const int b = l % kBands, ch = l / kBands;
        wordAt[l] = static_cast<int32_t>(reinterpret_cast<char *>(&s->ring[b][0].gain[ch]) - rings);
        length[l] = kLookAheadLength[b] * kRecord;
        atStart[l] = wordAt[l] + s->pos[b] * kRecord;
        marked[l] = wordAt[l] + s->markedRecord[b][ch] * kRecord;
        mg[l] = s->ring[b][s->markedRecord[b][ch]].gain[ch];
    }
    for (int b = 0; b < kBands; b++)
        pos[b] = s->pos[b];
    Lanes4State t;
    __m128i end[2], span[2];
    for (int ch = 0; ch < 2; ch++) {
        const int l = ch * kBands;
        span[ch] = _mm_load_si128(reinterpret_cast<const __m128i *>(length + l));
        end[ch] =
            _mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i *>(wordAt + l)), span[ch]);
        t.at[ch] = _mm_load_si128(reinterpret_cast<const __m128i *>(atStart + l));
        t.marked[ch] = _mm_load_si128(reinterpret_cast<const __m128i *>(marked + l));
        t.mg[ch] = _mm_load_si128(reinterpret_cast<const __m128i *>(mg + l));
        t.gain[ch] = Lanes(s->appliedGain, ch);
        t.prev[ch] = Lanes(s->prevSignal, ch);
    }
    for (int i = 0; i < count;) {
        int n = count - i;
        for (int b = 0; b < kBands; b++)
            n = std::min(n, kLookAheadLength[b] - pos[b]);
        LookAheadRecord *r[kBands];
        for (int b = 0; b < kBands; b++)
            r[b] = &s->ring[b][pos[b]];
        for (int j = 0; j < n; j++) {
            LookAheadRecord *const at[kBands] = {r[0] + j, r[1] + j, r[2] + j, r[3] + j};
            _mm_store_si128(reinterpret_cast<__m128i *>(staged[i + j]),
                            LookAheadFrame4(rings, t, at, w->laneValue[i + j], w->laneGain[i + j]));
        }
        i += n;
        for (int b = 0; b < kBands; b++)
            pos[b] = pos[b] + n == kLookAheadLength[b] ? 0 : pos[b] + n;
        for (int ch = 0; ch < 2; ch++)
            t.at[ch] = _mm_sub_epi32(t.at[ch],
                                     _mm_and_si128(_mm_cmpeq_epi32(t.at[ch], end[ch]), span[ch]));
    }
    for (int ch = 0; ch < 2; ch++) {
        const int l = ch * kBands;
        _mm_store_si128(reinterpret_cast<__m128i *>(marked + l), t.marked[ch]);
        _mm_store_si128(reinterpret_cast<__m128i *>(mg + l), t.mg[ch]);
        Unlanes(t.gain[ch], s->appliedGain, ch);
        Unlanes(t.prev[ch], s->prevSignal, ch);
    }
    for (int l = 0; l < kLanes; l++) {
        const int b = l % kBands, ch = l / kBands;
        const int k = (marked[l] - wordAt[l]) / kRecord;
        s->markedRecord[b][ch] = k;
        s->ring[b][k].gain[ch] = mg[l];
    }
    for (int b = 0; b < kBands; b++)
        s->pos[b] = pos[b];
    StagedOut8(count, out);
}

ZRV_TARGET_AVX2 inline __m256i Lanes8(const int32_t (*v)[2]) {
    return _mm256_set_m128i(Lanes(v, 1), Lanes(v, 0));
}

ZRV_TARGET_AVX2 inline void Unlanes8(__m256i x, int32_t (*v)[2]) {
    Unlanes(_mm256_castsi256_si128(x), v, 0);
    Unlanes(_mm256_extracti128_si256(x, 1), v, 1);
}

// Lanes in lane order l = ch * 4 + b, as the values and band gains come, into record order
// b * 2 + ch, as the records hold them.
ZRV_TARGET_AVX2 inline __m256i ToRecordOrder(__m256i x) {
    return _mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// The lanes' look-ahead state in registers over the block, lane l = ch * 4 + b, but the applied
// gains in record order (b * 2 + ch): they meet only the leaving records' words and samples,
// which then need no lane permute. Positions and marked records are byte offsets of the lane's
// word in the rings, so that a marked record's word is written back without arithmetic.
struct Lanes8State {
    __m256i at, marked, gain, prev, mg;
};

// The AVX2 form's write-back, with BMI1: the lowest and the next crossing lane go without a
// branch, a missing one (tzcnt of 0 is 64) to a spare word that the block's end rewrites, so
// that no table is read; a frame with more crossings goes lane by lane.
constexpr int kSpareLane = 64;
struct WriteBack8 {
    alignas(32) int32_t at[kSpareLane + 1], word[kSpareLane + 1];
};

__attribute__((always_inline)) ZRV_TARGET_AVX2_BMI inline void
WriteBackSpare(char *__restrict rings, uint64_t lanes, const WriteBack8 &wb) {
    const uint64_t rest = _blsr_u64(lanes);
    const uint64_t first = _tzcnt_u64(lanes), second = _tzcnt_u64(rest);
    *reinterpret_cast<int32_t *>(rings + wb.at[first]) = wb.word[first];
    *reinterpret_cast<int32_t *>(rings + wb.at[second]) = wb.word[second];
    if (__builtin_expect(_blsr_u64(rest) != 0, 0)) {
        for (uint64_t more = rest; more; more = _blsr_u64(more)) {
            const uint64_t l = _tzcnt_u64(more);
            *reinterpret_cast<int32_t *>(rings + wb.at[l]) = wb.word[l];
        }
    }
}

// b where m's sign is set, else a: vblendvps itself, which GCC would otherwise precede with a
// compare that widens the sign to a whole mask.
ZRV_TARGET_AVX2 inline __m256i BlendOnSign(__m256i a, __m256i b, __m256 m) {
    __m256 r;
    __asm__("vblendvps %3, %2, %1, %0"
            : "=x"(r)
            : "x"(_mm256_castsi256_ps(a)), "x"(_mm256_castsi256_ps(b)), "x"(m));
    return _mm256_castps_si256(r);
}

// One frame on the records r[b] at the bands' positions (none of which wraps here), the lanes'
// values and gains in rows v and g. Returns the frame's outputs, sample16 in each lane (record
// order). Without
// kMayLeave, no lane's marked record is the one leaving (the caller knows the frames until the
// first marked record leaves), so its word comes from the ring and mg stays.
template <bool kMayLeave>
__attribute__((always_inline)) ZRV_TARGET_AVX2_BMI inline __m256i
LookAheadFrame8(char *__restrict rings, Lanes8State &t, WriteBack8 &wb,
                LookAheadRecord *const r[kBands], const int32_t *v_, const int32_t *g_) {
    const __m256i zero = _mm256_setzero_si256();
    // The records leaving, {sample 0, sample 1, word 0, word 1} each: bands 0 and 2 in one
    // register, 1 and 3 in the other; the unpacks give the samples and words in record order.
    const __m256i r02 = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(r[0]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(r[2])), 1);
    const __m256i r13 = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(r[1]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(r[3])), 1);
    const __m256i delayed = _mm256_unpacklo_epi64(r02, r13);
    const __m256i word = _mm256_unpackhi_epi64(r02, r13);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(v_));
    const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(g_));
    // The records arriving: the lanes' values, words 0. After the permute each qword holds one
    // band's two channels.
    const __m256i pairs = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    const __m256i even = _mm256_unpacklo_epi64(pairs, zero),
                  odd = _mm256_unpackhi_epi64(pairs, zero);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(r[0]), _mm256_castsi256_si128(even));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(r[1]), _mm256_castsi256_si128(odd));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(r[2]), _mm256_extracti128_si256(even, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(r[3]), _mm256_extracti128_si256(odd, 1));
    __m256i wd = word, mg = t.mg;
    if constexpr (kMayLeave) {
        const __m256i isMarked = _mm256_cmpeq_epi32(t.at, t.marked);
        wd = _mm256_blendv_epi8(word, ToRecordOrder(t.mg), ToRecordOrder(isMarked));
        mg = _mm256_andnot_si256(isMarked, t.mg);
    }
    t.gain = _mm256_blendv_epi8(t.gain, wd, _mm256_cmpgt_epi32(wd, zero));
    // A rising crossing, in the sign bit: the previous value negative, this one not. The
    // marked record's word goes back to its ring.
    const __m256 crossing = _mm256_castsi256_ps(_mm256_andnot_si256(v, t.prev));
    const uint64_t lanes = static_cast<unsigned>(_mm256_movemask_ps(crossing));
    _mm256_store_si256(reinterpret_cast<__m256i *>(wb.at), t.marked);
    _mm256_store_si256(reinterpret_cast<__m256i *>(wb.word), mg);
    WriteBackSpare(rings, lanes, wb);
    t.marked = BlendOnSign(t.marked, t.at, crossing);
    t.mg = BlendOnSign(_mm256_min_epi32(mg, g), g, crossing);
    t.prev = v;
    t.at = _mm256_add_epi32(t.at, _mm256_set1_epi32(sizeof(LookAheadRecord)));
    // ToSample16(WrapShl(MulHi(delayed, gain), 7)) is bits 41 to 56 of the 64-bit product:
    // moved to the upper word of each lane, then shifted down with the sign.
    const __m256i lo = _mm256_mul_epi32(delayed, t.gain);
    const __m256i hi =
        _mm256_mul_epi32(_mm256_srli_epi64(delayed, 32), _mm256_srli_epi64(t.gain, 32));
    return _mm256_srai_epi32(
        _mm256_blend_epi32(_mm256_srli_epi64(lo, 25), _mm256_slli_epi64(hi, 7), 0xAA), 16);
}

// A pair's two write-backs (offsets and words), made in the next pair's step after its loads:
// their addresses come late, from the crossing mask, and loads behind such stores wait for
// them. Neither target is a record of the next pair, since no mark leaves in the run.
struct PendingWriteBack {
    int64_t at[2];
    int32_t word[2];
};

__attribute__((always_inline)) inline void Flush(char *__restrict rings,
                                                 const PendingWriteBack &p) {
    *reinterpret_cast<int32_t *>(rings + p.at[0]) = p.word[0];
    *reinterpret_cast<int32_t *>(rings + p.at[1]) = p.word[1];
}

// Two frames j and j + 1 on the record pairs r[b] (records j and j + 1 of band b), where no lane's
// marked record leaves. Each band's two records go in and out in one load and one store, and the
// two frames share one write-back: a lane crosses in at most one of two frames running (a crossing
// needs the value before it negative), so the marks of both frames' crossings are the marks at j,
// and the words they take back are mg at j for a crossing at j and min(mg, g[j]) for one at j + 1.
// The lowest two crossing lanes' write-backs are left in pending (the previous pair's made
// here), a third one and more go at once. Returns both frames' outputs as sample16, a staged
// pair row.
__attribute__((always_inline)) ZRV_TARGET_AVX2_BMI inline __m256i
LookAheadPair8(char *__restrict rings, Lanes8State &t, WriteBack8 &wb, PendingWriteBack &pending,
               LookAheadRecord *const r[kBands], const int32_t (*v_)[kLanes],
               const int32_t (*g_)[kLanes]) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i rec0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r[0]));
    __m256i rec1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r[1]));
    __m256i rec2 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r[2]));
    __m256i rec3 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r[3]));
    // In registers: GCC would otherwise load each record twice, once into a register and once
    // as the other unpack's operand.
    __asm__("" : "+x"(rec0), "+x"(rec1), "+x"(rec2), "+x"(rec3));
    // In each 128-bit half (frame j low, j + 1 high): two bands' samples or words, then each
    // frame's four bands into one register, in record order.
    const __m256i s01 = _mm256_unpacklo_epi64(rec0, rec1), s23 = _mm256_unpacklo_epi64(rec2, rec3);
    const __m256i w01 = _mm256_unpackhi_epi64(rec0, rec1), w23 = _mm256_unpackhi_epi64(rec2, rec3);
    const __m256i delayed0 = _mm256_permute2x128_si256(s01, s23, 0x20),
                  delayed1 = _mm256_permute2x128_si256(s01, s23, 0x31);
    const __m256i word0 = _mm256_permute2x128_si256(w01, w23, 0x20),
                  word1 = _mm256_permute2x128_si256(w01, w23, 0x31);
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(v_[0]));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(v_[1]));
    const __m256i g0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(g_[0]));
    const __m256i g1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(g_[1]));
    Flush(rings, pending);
    // The records arriving: both frames' values of one channel in a register, then each band's
    // two channels, words 0 (the even bands' by a blend, the odd ones' by a byte shift).
    const __m256i left = _mm256_permute2x128_si256(v0, v1, 0x20),
                  right = _mm256_permute2x128_si256(v0, v1, 0x31);
    const __m256i b01 = _mm256_unpacklo_epi32(left, right),
                  b23 = _mm256_unpackhi_epi32(left, right);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(r[0]), _mm256_blend_epi32(b01, zero, 0xCC));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(r[1]), _mm256_srli_si256(b01, 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(r[2]), _mm256_blend_epi32(b23, zero, 0xCC));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(r[3]), _mm256_srli_si256(b23, 8));
    const __m256i gain0 = _mm256_blendv_epi8(t.gain, word0, _mm256_cmpgt_epi32(word0, zero));
    t.gain = _mm256_blendv_epi8(gain0, word1, _mm256_cmpgt_epi32(word1, zero));
    // The outputs before the write-back: fewer values live across it, and in the harness
    // 1-2 % faster than after it.
    const __m256i lo0 = _mm256_mul_epi32(delayed0, gain0);
    const __m256i hi0 =
        _mm256_mul_epi32(_mm256_srli_epi64(delayed0, 32), _mm256_srli_epi64(gain0, 32));
    const __m256i lo1 = _mm256_mul_epi32(delayed1, t.gain);
    const __m256i hi1 =
        _mm256_mul_epi32(_mm256_srli_epi64(delayed1, 32), _mm256_srli_epi64(t.gain, 32));
    // Bits 41 to 56 of each product, shifted into word 0 (frame j, left), 1 (j + 1, left),
    // 2 (j, right) or 3 (j + 1, right) of the band's qword: each lane's two frames in a dword.
    const __m256i outL =
        _mm256_blend_epi16(_mm256_srli_epi64(lo0, 41), _mm256_srli_epi64(lo1, 25), 0x22);
    const __m256i outR =
        _mm256_blend_epi16(_mm256_srli_epi64(hi0, 9), _mm256_slli_epi64(hi1, 7), 0x88);
    const __m256i result = _mm256_blend_epi16(outL, outR, 0xCC);
    const __m256 crossing0 = _mm256_castsi256_ps(_mm256_andnot_si256(v0, t.prev));
    const __m256 crossing1 = _mm256_castsi256_ps(_mm256_andnot_si256(v1, v0));
    const uint64_t lanes =
        static_cast<unsigned>(_mm256_movemask_ps(_mm256_or_ps(crossing0, crossing1)));
    const __m256i least0 = _mm256_min_epi32(t.mg, g0);
    _mm256_store_si256(reinterpret_cast<__m256i *>(wb.at), t.marked);
    _mm256_store_si256(reinterpret_cast<__m256i *>(wb.word), BlendOnSign(least0, t.mg, crossing0));
    {
        const uint64_t rest = _blsr_u64(lanes);
        const uint64_t first = _tzcnt_u64(lanes), second = _tzcnt_u64(rest);
        pending.at[0] = wb.at[first], pending.word[0] = wb.word[first];
        pending.at[1] = wb.at[second], pending.word[1] = wb.word[second];
        if (__builtin_expect(_blsr_u64(rest) != 0, 0)) {
            for (uint64_t more = _blsr_u64(rest); more; more = _blsr_u64(more)) {
                const uint64_t l = _tzcnt_u64(more);
                *reinterpret_cast<int32_t *>(rings + wb.at[l]) = wb.word[l];
            }
        }
    }
    const __m256i step = _mm256_set1_epi32(sizeof(LookAheadRecord));
    const __m256i at1 = _mm256_add_epi32(t.at, step);
    t.marked = BlendOnSign(BlendOnSign(t.marked, t.at, crossing0), at1, crossing1);
    const __m256i mg1 = BlendOnSign(least0, g0, crossing0);
    t.mg = BlendOnSign(_mm256_min_epi32(mg1, g1), g1, crossing1);
    t.prev = v1;
    t.at = _mm256_add_epi32(at1, step);
    return result;
}

// Frames until the first lane's marked record is the one at the ring's position (0: it leaves
// now): the byte offset from the position to the mark, around the ring.
ZRV_TARGET_AVX2 inline int FramesToLeave(const Lanes8State &t, __m256i span) {
    __m256i d = _mm256_sub_epi32(t.marked, t.at);
    d = _mm256_add_epi32(d, _mm256_and_si256(_mm256_srai_epi32(d, 31), span));
    d = _mm256_min_epu32(d, _mm256_permute2x128_si256(d, d, 1));
    d = _mm256_min_epu32(d, _mm256_shuffle_epi32(d, 0x4E));
    d = _mm256_min_epu32(d, _mm256_shuffle_epi32(d, 0xB1));
    return _mm256_cvtsi256_si32(d) / static_cast<int>(sizeof(LookAheadRecord));
}

// The same with all eight lanes in one AVX2 register. The block goes in stretches over which
// no band's position wraps, so that each band's record moves on by one record a frame.
ZRV_TARGET_AVX2_BMI void LookAheadLanesBody8(LookAheadState *__restrict s,
                                             const LaneArrays *__restrict w, int count,
                                             int16_t out[2][kBands][kBlockFrames]) {
    char *rings = reinterpret_cast<char *>(s->ring);
    // Lane l's word in record k of its ring is at wordAt[l] + k * 16 bytes; the ring ends at
    // wordAt[l] + length[l].
    alignas(32) int32_t wordAt[kLanes], length[kLanes], atStart[kLanes], marked[kLanes];
    alignas(32) int32_t mg[kLanes];
    int pos[kBands];
    for (int l = 0; l < kLanes; l++) {
        const int b = l % kBands, ch = l / kBands;
        wordAt[l] = static_cast<int32_t>(reinterpret_cast<char *>(&s->ring[b][0].gain[ch]) - rings);
        length[l] = kLookAheadLength[b] * static_cast<int32_t>(sizeof(LookAheadRecord));
        atStart[l] = wordAt[l] + s->pos[b] * static_cast<int32_t>(sizeof(LookAheadRecord));
        marked[l] =
            wordAt[l] + s->markedRecord[b][ch] * static_cast<int32_t>(sizeof(LookAheadRecord));
        mg[l] = s->ring[b][s->markedRecord[b][ch]].gain[ch];
    }
    for (int b = 0; b < kBands; b++)
        pos[b] = s->pos[b];
    const __m256i base = _mm256_load_si256(reinterpret_cast<const __m256i *>(wordAt));
    const __m256i span = _mm256_load_si256(reinterpret_cast<const __m256i *>(length));
    const __m256i end = _mm256_add_epi32(base, span);
    Lanes8State t;
    t.at = _mm256_load_si256(reinterpret_cast<const __m256i *>(atStart));
    t.marked = _mm256_load_si256(reinterpret_cast<const __m256i *>(marked));
    t.mg = _mm256_load_si256(reinterpret_cast<const __m256i *>(mg));
    t.gain = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s->appliedGain));
    t.prev = Lanes8(s->prevSignal);
    const int phase = s->pos[0] & 1;
    // The spare word is prevSignal's first, which the block's end rewrites.
    WriteBack8 wb;
    wb.at[kSpareLane] =
        static_cast<int32_t>(reinterpret_cast<char *>(&s->prevSignal[0][0]) - rings);
    wb.word[kSpareLane] = 0;
    for (int i = 0; i < count;) {
        int n = count - i;
        for (int b = 0; b < kBands; b++)
            n = std::min(n, kLookAheadLength[b] - pos[b]);
        LookAheadRecord *r[kBands];
        for (int b = 0; b < kBands; b++)
            r[b] = &s->ring[b][pos[b]];
        for (int j = 0; j < n;) {
            // Frames until the first marked record leaves: none before, since a mark set
            // meanwhile leaves a ring's length later.
            const int until = FramesToLeave(t, span);
            if (until == 0) {
                LookAheadRecord *const at0[kBands] = {r[0] + j, r[1] + j, r[2] + j, r[3] + j};
                const __m256i a = LookAheadFrame8<true>(rings, t, wb, at0, w->laneValue[i + j],
                                                        w->laneGain[i + j]);
                StageFrame(i + j + phase, a);
                j++;
                continue;
            }
            const int stop = j + std::min(n - j, until);
            // Every band's position has the parity of the frames run since the start (the
            // rings' lengths are even), so one frame puts all record pairs on 32 bytes.
            if (((pos[0] + j) & 1) != 0 && j < stop) {
                LookAheadRecord *const at0[kBands] = {r[0] + j, r[1] + j, r[2] + j, r[3] + j};
                const __m256i a = LookAheadFrame8<false>(rings, t, wb, at0, w->laneValue[i + j],
                                                         w->laneGain[i + j]);
                StageFrame(i + j + phase, a);
                j++;
            }
            // Nothing pending before the first pair (the spare word twice); the last pair's
            // write-backs are made before any frame after the pairs reads the rings.
            PendingWriteBack pending = {{wb.at[kSpareLane], wb.at[kSpareLane]}, {0, 0}};
            uint32_t(*row)[kLanes] = stagedPairs + static_cast<unsigned>(i + j + phase) / 2;
            for (; j + 2 <= stop; j += 2, row++) {
                LookAheadRecord *const at0[kBands] = {r[0] + j, r[1] + j, r[2] + j, r[3] + j};
                _mm256_store_si256(reinterpret_cast<__m256i *>(*row),
                                   LookAheadPair8(rings, t, wb, pending, at0, w->laneValue + i + j,
                                                  w->laneGain + i + j));
            }
            Flush(rings, pending);
            if (j < stop) {
                LookAheadRecord *const at0[kBands] = {r[0] + j, r[1] + j, r[2] + j, r[3] + j};
                const __m256i a = LookAheadFrame8<false>(rings, t, wb, at0, w->laneValue[i + j],
                                                         w->laneGain[i + j]);
                StageFrame(i + j + phase, a);
                j++;
            }
        }
        i += n;
        for (int b = 0; b < kBands; b++)
            pos[b] = pos[b] + n == kLookAheadLength[b] ? 0 : pos[b] + n;
        t.at = _mm256_sub_epi32(t.at, _mm256_and_si256(_mm256_cmpeq_epi32(t.at, end), span));
    }
    _mm256_store_si256(reinterpret_cast<__m256i *>(marked), t.marked);
    _mm256_store_si256(reinterpret_cast<__m256i *>(mg), t.mg);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(s->appliedGain), t.gain);
    Unlanes8(t.prev, s->prevSignal);
    for (int l = 0; l < kLanes; l++) {
        const int b = l % kBands, ch = l / kBands;
        const int k = (marked[l] - wordAt[l]) / static_cast<int32_t>(sizeof(LookAheadRecord));
        s->markedRecord[b][ch] = k;
        s->ring[b][k].gain[ch] = mg[l];
    }
    for (int b = 0; b < kBands; b++)
        s->pos[b] = pos[b];
    StagedPairsOut16(count, phase, out);
}

} // namespace

ZRV_TARGET_SSE41 void LookAheadLanesSse41(LookAheadState *s, const LaneArrays *w, int count,
                                          int16_t out[2][kBands][kBlockFrames]) {
    LookAheadLanesBody(s, w, count, out);
}

ZRV_TARGET_AVX2 void LookAheadLanesAvx2(LookAheadState *s, const LaneArrays *w, int count,
                                        int16_t out[2][kBands][kBlockFrames]) {
    // Every AVX2 processor known has BMI1; one without it takes the SSE4.1 form.
    static const bool bmi = __builtin_cpu_supports("bmi");
    if (bmi)
        LookAheadLanesBody8(s, w, count, out);
    else
        LookAheadLanesBody(s, w, count, out);
}
#endif
