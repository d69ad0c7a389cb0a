#pragma once
// The engine's status points A to E: where the stream engine drives the main window's file
// boxes, time displays, CPU meter and transport lamps. The engine only calls them; whoever owns
// the displays fills the table. Each point changes no engine variable.

struct EngineStatusHooks {
    // A, input side: StreamStart, once inputFile is settled. User-interface thread, lock not held.
    void (*inputSettled)(void *user);
    // A, output side: StreamStart, once outputFile is settled. User-interface thread, not held.
    void (*outputSettled)(void *user);
    // B: start of the block step, after the halted test. Capture notification thread, lock held.
    void (*blockStarted)(void *user);
    // C: after the block processor, before the output-file write. Capture thread, lock held.
    void (*blockProcessed)(void *user);
    // D: end of the block step, and every capture notification other than a filled buffer
    // (device opened or closed). Capture notification thread, lock held.
    void (*blockFinished)(void *user);
    // E: StreamStop, after the files have been closed. User-interface thread, lock not held.
    void (*streamStopped)(void *user);
    void *user;
};
