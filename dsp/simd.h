#pragma once
// Which vector instructions the block processor's kernels use, chosen once from the processor's
// features: 2 = AVX2, 1 = SSE2 (the x86-64 baseline), 0 = plain C++ (other processors). Every
// level gives the same results; the tests run each.
int SimdLevel();

// Tests only: caps the level (-1 lifts the cap), so that every path can be checked here.
void SimdSetLevelForTest(int level);

// Whether the SSE4.1 kernels may run at level 1 (false below level 1 and where the processor
// lacks SSE4.1, which leaves the plain C++ forms).
bool SimdHasSse41();
// The same for SSE4.2 (the gain divisions' 64-bit compares).
bool SimdHasSse42();
