// The renderer's block loop. Reads and writes go a chunk at a time, so a long file costs a few
// thousand system calls instead of one per block; the last chunk is written whole and the
// output cut back to its blocks. With several threads the chain's stage groups run as a
// pipeline: the file thread hands each block's number through a bounded single-producer,
// single-consumer ring to the first worker, each worker to the next, and the last back to the
// file thread, which writes a chunk once all its blocks are back. Blocks leave the pipeline in
// the order they entered, and each group sees them in time order, so the bytes are the
// single thread's.
#include "cli/render_loop.h"

#include <atomic>
#include <thread>

#include "dsp/backend.h"

namespace {

struct Chunk {
    AudioBlock blocks[kRenderChunkBlocks];
    int count;      // blocks of audio in it
    uint32_t bytes; // bytes of audio read into it; the rest of the last block is padding
};

RenderObserveFn observer;
void *observerUser;

// Two chunks: the file thread reads one while the workers finish the other.
Chunk chunks[2];

// Fewer blocks in flight than carry slots, so each block's slot (its number modulo the slot
// count) is its own; the rings are as long, so a push never waits.
constexpr uint32_t kRingCapacity = kStageCarrySlots;

// The consumer's index, the producer's index and the items each on a cache line of its own,
// and each ring on its own lines, so that a thread spinning on one index does not take the line
// that another thread is writing.
struct alignas(64) Ring {
    alignas(64) std::atomic<uint32_t> head{0};
    alignas(64) std::atomic<uint32_t> tail{0};
    alignas(64) int32_t item[kRingCapacity];
};

constexpr int32_t kStop = -1;

void Push(Ring *r, int32_t v) {
    const uint32_t t = r->tail.load(std::memory_order_relaxed);
    for (uint32_t h = r->head.load(std::memory_order_acquire); t - h == kRingCapacity;
         h = r->head.load(std::memory_order_acquire))
        r->head.wait(h, std::memory_order_acquire);
    r->item[t % kRingCapacity] = v;
    r->tail.store(t + 1, std::memory_order_release);
    r->tail.notify_one();
}

// A block takes tens of microseconds in a group: a consumer that finds its ring empty looks
// again for a while before it sleeps, since a wake-up costs a system call on both sides.
constexpr int kSpins = 2000;

inline void Relax() {
#if defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

int32_t Pop(Ring *r) {
    const uint32_t h = r->head.load(std::memory_order_relaxed);
    for (int i = 0; i < kSpins && r->tail.load(std::memory_order_acquire) == h; i++)
        Relax();
    for (uint32_t t = r->tail.load(std::memory_order_acquire); t == h;
         t = r->tail.load(std::memory_order_acquire))
        r->tail.wait(t, std::memory_order_acquire);
    const int32_t v = r->item[h % kRingCapacity];
    r->head.store(h + 1, std::memory_order_release);
    r->head.notify_one();
    return v;
}

// Ring k feeds worker k; ring `threads` goes back to the file thread.
Ring rings[kRenderMaxThreads + 1];

// The first stage group of each worker, by thread count, with a last entry of kStageGroups.
// Each group alone on a thread balances best: the first (input stage, split and the gain
// control's levels), the dearest, bounds four threads.
constexpr int kFirstGroup[kRenderMaxThreads + 1][kRenderMaxThreads + 1] = {
    {}, {0, 4}, {0, 2, 4}, {0, 1, 2, 4}, {0, 1, 2, 3, 4}};

AudioBlock *BlockOf(int32_t n) {
    return &chunks[(n / kRenderChunkBlocks) % 2].blocks[n % kRenderChunkBlocks];
}

void Worker(int index, int threads) {
    const int first = kFirstGroup[threads][index], end = kFirstGroup[threads][index + 1];
    for (;;) {
        const int32_t n = Pop(&rings[index]);
        if (n != kStop) {
            StageCarry *carry = StageCarrySlot(n % kStageCarrySlots);
            for (int g = first; g < end; g++)
                ProcessStageGroup(g, BlockOf(n), carry);
        }
        Push(&rings[index + 1], n);
        if (n == kStop) return;
    }
}

// The next chunk of in: the blocks the block-by-block loop would process there (a short read,
// the file cut behind its data chunk's back, ends with one padded or silent block). *last: no
// chunk follows.
int ReadChunk(WaveFile *in, Chunk *c, int *last) {
    if (in->position >= in->dataEnd) {
        *last = 1;
        return c->count = 0;
    }
    const uint32_t remaining = in->dataEnd - in->position;
    const uint32_t want = remaining < uint32_t{kRenderChunkBytes} ? remaining : kRenderChunkBytes;
    const uint32_t before = in->position;
    WaveFileReadBlock(in, c->blocks);
    const uint32_t got = in->position - before;
    c->bytes = got;
    const int cut = got < want;
    c->count =
        static_cast<int>(cut ? got / kBlockBytes + 1 : (got + kBlockBytes - 1) / kBlockBytes);
    *last = cut || in->position >= in->dataEnd;
    return c->count;
}

// The chunk's blocks onto out: a whole chunk in one write; a last, shorter one written whole
// and the file cut back behind its blocks.
int WriteChunk(WaveFile *out, const Chunk *c) {
    const uint32_t start = out->position;
    if (!WaveFileWriteBlock(out, c->blocks)) return 0;
    if (c->count == kRenderChunkBlocks) return 1;
    return WaveFileSeek(out, start + static_cast<uint32_t>(c->count) * kBlockBytes) &&
           WaveFileTruncate(out);
}

RenderResult RenderOneThread(WaveFile *in, WaveFile *out, CriticalSection *lock,
                             RenderProgressFn progress, void *user) {
    RenderResult r = {0, 0};
    Chunk *c = &chunks[0];
    for (int last = 0; !last;) {
        if (!ReadChunk(in, c, &last)) break;
        for (int i = 0; i < c->count; i++) {
            AudioBlock input;
            if (observer) input = c->blocks[i];
            EnterCriticalSection(lock);
            ProcessBlock(&c->blocks[i]);
            LeaveCriticalSection(lock);
            if (observer) {
                const uint32_t at = static_cast<uint32_t>(i) * kBlockBytes;
                const uint32_t left = c->bytes > at ? c->bytes - at : 0;
                const int frames = static_cast<int>((left < kBlockBytes ? left : kBlockBytes) / 4);
                observer(observerUser, &input, frames, &c->blocks[i]);
            }
        }
        if (!WriteChunk(out, c)) {
            r.failed = 1;
            break;
        }
        r.blocks += static_cast<uint32_t>(c->count);
        if (progress) progress(user, r.blocks);
    }
    return r;
}

RenderResult RenderPipeline(WaveFile *in, WaveFile *out, int threads, RenderProgressFn progress,
                            void *user) {
    RenderResult r = {0, 0};
    for (Ring &ring : rings)
        ring.head = ring.tail = 0;
    std::thread workers[kRenderMaxThreads];
    for (int t = 0; t < threads; t++)
        workers[t] = std::thread(Worker, t, threads);
    int32_t injected = 0, completed = 0;
    int chunksRead = 0, written = 0;
    // One block back from the pipeline; a chunk whose blocks are all back is written.
    auto completeOne = [&] {
        Pop(&rings[threads]);
        completed++;
        while (written < chunksRead &&
               completed == written * kRenderChunkBlocks + chunks[written % 2].count) {
            const Chunk *c = &chunks[written % 2];
            if (!r.failed && WriteChunk(out, c)) {
                r.blocks += static_cast<uint32_t>(c->count);
                if (progress) progress(user, r.blocks);
            } else {
                r.failed = 1;
            }
            written++;
        }
    };
    for (int k = 0, last = 0; !last && !r.failed; k++) {
        while (written < k - 1) // chunk k takes chunk k - 2's place
            completeOne();
        if (r.failed || !ReadChunk(in, &chunks[k % 2], &last)) break;
        chunksRead = k + 1;
        for (int i = 0; i < chunks[k % 2].count; i++) {
            while (injected - completed >= kStageCarrySlots)
                completeOne();
            Push(&rings[0], k * kRenderChunkBlocks + i);
            injected++;
        }
    }
    while (completed < injected)
        completeOne();
    Push(&rings[0], kStop);
    for (int t = 0; t < threads; t++)
        workers[t].join();
    return r;
}

} // namespace

void RenderSetObserver(RenderObserveFn observe, void *user) {
    observer = observe;
    observerUser = user;
}

RenderResult RenderBlocks(WaveFile *in, WaveFile *out, int threads, CriticalSection *lock,
                          RenderProgressFn progress, void *user) {
    if (threads <= 1 || observer) return RenderOneThread(in, out, lock, progress, user);
    return RenderPipeline(in, out, threads < kRenderMaxThreads ? threads : kRenderMaxThreads,
                          progress, user);
}
