// Ctrl-C (SIGINT) and SIGTERM while decoding: the first asks mpadec to stop after the PCM in
// hand, finishing every output so that a WAV file's sizes match the PCM it holds; a second one
// ends mpadec at once, as it would have without this.
#pragma once

// From here on the two signals only ask for a stop.
void catch_interruptions();
// The signal that asked for a stop, 0 while none has.
int interruption();
// Ends the process by that signal, so that its parent sees mpadec ended by it. Only once
// interruption() has given one.
[[noreturn]] void end_by_interruption();
