#pragma once
// The program lock: the one critical section, created first at start-up and handed to every
// module. Re-entrant for the thread that holds it, as critical sections are.
#include <mutex>

typedef std::recursive_mutex CriticalSection;

inline void EnterCriticalSection(CriticalSection *cs) { cs->lock(); }
inline void LeaveCriticalSection(CriticalSection *cs) { cs->unlock(); }
