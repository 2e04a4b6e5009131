// What mpadec prints on standard output itself (help, version, --info) must arrive: lost on
// its way, it fails the run as an unreadable input does.
#pragma once

// Flushes standard output; gives status when all of it was written, else says why on standard
// error and gives the status of a failed input.
int flush_standard_output(int status);
