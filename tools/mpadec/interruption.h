// Ctrl-C (SIGINT), SIGTERM, SIGHUP and SIGQUIT while decoding: the first asks mpadec to stop
// after the PCM in hand, finishing every output so that a WAV file's sizes match the PCM it
// holds; a second one ends mpadec at once, as it would have without this.
//
// A flag alone does not reach a thread blocked in I/O: writing into a FIFO or pipe nobody
// reads, reading a pipe whose writer has gone quiet, opening a FIFO nobody opens from the other
// side. So the calls such a signal cuts short are not restarted, and from the first signal on
// the thread that caught the interruptions is sent a wake signal every 20 ms, which cuts short
// whatever blocking call it is in or enters next (EINTR, which the I/O code reports as an
// interruption). A thread that waits for others passes the wake on to them (wake).
#pragma once

#include <pthread.h>

// From here on the four signals only ask for a stop; the calling thread is the one woken.
void catch_interruptions();
// The signal that asked for a stop, 0 while none has.
int interruption();
// Cuts short the blocking call thread is in, if any; repeat it for a thread that may only be
// about to enter one.
void wake(pthread_t thread);
// Ends the process by that signal, so that its parent sees mpadec ended by it. Only once
// interruption() has given one.
[[noreturn]] void end_by_interruption();
