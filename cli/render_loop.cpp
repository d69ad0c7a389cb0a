// The renderer's block loop. Reads and writes go a chunk at a time, so a long file costs a few
// thousand system calls instead of one per block; the last chunk is written whole and the
// output cut back to its blocks. With several threads the chain's stage groups run as a
// pipeline: the file thread hands the blocks in by a count, each group's count of blocks done
// is the next group's ring of blocks to take, and the file thread writes a chunk once the last
// group has done all its blocks. One thread at a time runs a group, on the blocks in time
// order, and each group takes a block only after the group before it, so the bytes are the
// single thread's; which thread runs a group may change from block to block.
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

AudioBlock *BlockOf(int32_t n) {
    return &chunks[(n / kRenderChunkBlocks) % 2].blocks[n % kRenderChunkBlocks];
}

// Each stage group's progress: the blocks it has finished (it takes them in order, so block n
// is done when done > n), and whether a thread runs it now. Each on a line of its own, so that
// the threads polling one do not take the line that another is writing.
struct alignas(64) GroupProgress {
    alignas(64) std::atomic<uint32_t> done{0};
    alignas(64) std::atomic<int> busy{0};
};

GroupProgress groups[kStageGroups];
alignas(64) std::atomic<uint32_t> injected{0}; // blocks the file thread has handed in
alignas(64) std::atomic<int> stopping{0};
// Sleepers wait on `moves`; a thread that makes work ready bumps it only when one sleeps.
alignas(64) std::atomic<uint32_t> moves{0};
alignas(64) std::atomic<int> sleepers{0};

// The blocks group g may take: those its predecessor has finished.
uint32_t Ready(int g) {
    return (g == 0 ? injected : groups[g - 1].done).load(std::memory_order_acquire);
}

// After a block is done, handed in, or a group given up: a sleeping thread may have work.
void Wake() {
    std::atomic_thread_fence(std::memory_order_seq_cst); // the store before the sleepers' count
    if (sleepers.load(std::memory_order_relaxed) > 0) {
        moves.fetch_add(1, std::memory_order_seq_cst);
        moves.notify_all();
    }
}

// Sleeps until something moves, unless ready() already says there is work: the count goes up
// before the last look, so a thread that makes work ready after that look sees a sleeper.
template <typename F> void Sleep(F ready) {
    const uint32_t seen = moves.load(std::memory_order_seq_cst);
    sleepers.fetch_add(1, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!ready()) moves.wait(seen, std::memory_order_seq_cst);
    sleepers.fetch_sub(1, std::memory_order_relaxed);
}

// A block takes tens of microseconds in a group: a thread that finds no work looks again for a
// while before it sleeps, since a wake-up costs a system call on both sides.
constexpr int kSpins = 2000;

inline void Relax() {
#if defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

// Threads that have looked for work a while (kEagerSpins) without finding any.
alignas(64) std::atomic<int> eagerThreads{0};
int pipelineThreads;

// Scheduling. Each worker t has a home group, t + 1, that it runs whenever it has blocks ready;
// the other groups (stages 1-5, and with fewer than four threads the last groups) float: any
// worker without home work takes their next block. A home group moves only to a thread that
// has found no work for a while, and only when it lags by kStealBacklog blocks; its own worker
// steps aside for one pick when it lags by kYieldBacklog with such a thread waiting. So on a
// processor that runs slower than the others the group it lags on passes to a faster one,
// while each group's state stays on one thread's cache most of the time (the look-ahead's
// rings are 65 KB).
constexpr int kEagerSpins = 200;
constexpr uint32_t kStealBacklog = 8;
constexpr uint32_t kYieldBacklog = 8;
// Blocks a home or a taken group runs before its thread looks again.
constexpr uint32_t kHomeBatch = 16;

bool Floats(int g) {
    return g == 0 || g > pipelineThreads;
}

bool AnyWork() {
    for (int g = 0; g < kStageGroups; g++)
        if (!groups[g].busy.load(std::memory_order_relaxed) &&
            Ready(g) != groups[g].done.load(std::memory_order_relaxed))
            return true;
    return false;
}

// A group with blocks ready and no thread on it, claimed for worker `index`; -1 if none. Its
// home first, then the floating group with the most blocks waiting; eager (it found no work
// for a while): also another's home group that lags, and its own even if it was to avoid it.
int Claim(int index, bool eager, int avoid) {
    for (;;) {
        int best = -1;
        uint32_t bestScore = 0;
        for (int g = kStageGroups - 1; g >= 0; g--) {
            if (groups[g].busy.load(std::memory_order_relaxed)) continue;
            const uint32_t backlog = Ready(g) - groups[g].done.load(std::memory_order_relaxed);
            if (!backlog) continue;
            uint32_t score = backlog;
            if (g == index + 1 && (g != avoid || eager))
                score += 2 * kStageCarrySlots;
            else if (Floats(g))
                score += kStageCarrySlots;
            else if (!eager || backlog < kStealBacklog)
                continue;
            if (score > bestScore) best = g, bestScore = score;
        }
        if (best < 0) return -1;
        if (!groups[best].busy.exchange(1, std::memory_order_acquire)) return best;
    }
}

void Worker(int index) {
    for (int avoid = -1;;) {
        int g, spins = 0;
        while ((g = Claim(index, spins > kEagerSpins, avoid)) < 0) {
            if (stopping.load(std::memory_order_acquire)) {
                if (spins > kEagerSpins) eagerThreads.fetch_sub(1, std::memory_order_relaxed);
                return;
            }
            if (++spins == kEagerSpins + 1) eagerThreads.fetch_add(1, std::memory_order_relaxed);
            if (spins < kSpins) {
                Relax();
            } else {
                Sleep([] { return AnyWork() || stopping.load(std::memory_order_acquire); });
                spins = kEagerSpins + 1; // still eager after a sleep
            }
        }
        if (spins > kEagerSpins) eagerThreads.fetch_sub(1, std::memory_order_relaxed);
        // The input stage one block at a time: it fills the gaps of the threads' home groups.
        const uint32_t batch = g == 0 ? 1 : kHomeBatch;
        GroupProgress &p = groups[g];
        uint32_t n = p.done.load(std::memory_order_relaxed);
        for (uint32_t ready = Ready(g), k = 0; k < batch && n < ready; k++) {
            ProcessStageGroup(g, BlockOf(static_cast<int32_t>(n)),
                              StageCarrySlot(static_cast<int>(n % kStageCarrySlots)), index);
            p.done.store(++n, std::memory_order_release);
            Wake();
            if (n == ready) ready = Ready(g);
        }
        avoid = !Floats(g) && Ready(g) - n >= kYieldBacklog &&
                        eagerThreads.load(std::memory_order_relaxed) > 0
                    ? g
                    : -1;
        p.busy.store(0, std::memory_order_release);
        Wake();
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
    pipelineThreads = threads;
    for (GroupProgress &g : groups) {
        g.done.store(0, std::memory_order_relaxed);
        g.busy.store(0, std::memory_order_relaxed);
    }
    injected.store(0, std::memory_order_relaxed);
    stopping.store(0, std::memory_order_relaxed);
    std::thread workers[kRenderMaxThreads];
    for (int t = 0; t < threads; t++)
        workers[t] = std::thread(Worker, t);
    std::atomic<uint32_t> &finished = groups[kStageGroups - 1].done;
    uint32_t pushed = 0, completed = 0;
    int chunksRead = 0, written = 0;
    // The next block back from the pipeline; a chunk whose blocks are all back is written.
    auto completeOne = [&] {
        for (int spins = 0; finished.load(std::memory_order_acquire) == completed;) {
            if (++spins < kSpins) {
                Relax();
            } else {
                Sleep([&] { return finished.load(std::memory_order_acquire) != completed; });
                spins = 0;
            }
        }
        completed++;
        while (written < chunksRead &&
               completed == static_cast<uint32_t>(written * kRenderChunkBlocks +
                                                  chunks[written % 2].count)) {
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
            while (pushed - completed >= kStageCarrySlots)
                completeOne();
            injected.store(++pushed, std::memory_order_release);
            Wake();
        }
    }
    while (completed < pushed)
        completeOne();
    stopping.store(1, std::memory_order_release);
    moves.fetch_add(1, std::memory_order_seq_cst);
    moves.notify_all();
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
