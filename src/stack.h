// How much stack the calling thread has left, for the embedded engine's
// recursive passes (cmake/engine-patches/07-stack-guard.patch): a pattern
// nested deeper than the thread's stack allows fails to compile with
// ONIGERR_PARSE_DEPTH_LIMIT_OVER instead of overflowing it.
//
// Plain C names, because the engine's C code calls them; hidden, so they
// are not exports (none of the version script's patterns matches them, and
// the DLL exports only the names the engine's archive defines).
#ifndef PATLINK_STACK_H
#define PATLINK_STACK_H

#ifdef __cplusplus
extern "C" {
#endif

// Starts a compilation on the calling thread: takes the floor that its
// recursion may not pass (the thread's lowest stack address plus a
// margin) and clears the thread's record of having reached it.
void patlink_stack_begin(void);

// The calling thread's floor, or null where its stack is not measured: a
// pass that has it at hand compares its own frame with it first and calls
// patlink_stack_short() only below it.
char* patlink_stack_floor(void);

// Whether the caller is below the floor; a yes is remembered until the
// next patlink_stack_begin(). Passes that cannot return an error give a
// harmless answer instead, and the compilation fails at its end on that
// record.
int patlink_stack_short(void);

// Whether any check since patlink_stack_begin() came out short.
int patlink_stack_exhausted(void);

#ifdef __cplusplus
}
#endif

#endif
