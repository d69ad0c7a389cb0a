#pragma once
// The engine's status points A to E: where the stream engine drives the main window's file
// boxes, time displays, CPU meter and transport lamps. The engine only calls them; this module
// owns and installs the one table. Each point changes no engine variable.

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

// The program's table: A shows the files in the file boxes and binds the time displays to them,
// B marks the CPU meter, C refreshes both time displays, D takes the CPU reading, E unbinds the
// time displays and shows the stopped lamps. Every point does nothing for a display not made.
extern const EngineStatusHooks engineStatusHooks;
// User-interface thread, at start-up before StreamStart: installs that table in the engine.
void EngineStatusInit();

// The points themselves (the user value is unused).
void StatusInputSettled(void *user);
void StatusOutputSettled(void *user);
void StatusBlockStarted(void *user);
void StatusBlockProcessed(void *user);
void StatusBlockFinished(void *user);
void StatusStreamStopped(void *user);
