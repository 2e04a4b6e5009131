// Layer III decoding.

#include "layer3.h"

// ---- Tables, side information, scale factors, Huffman decoding, requantisation, frame driver ----

// ---- Stereo processing, alias reduction, hybrid filterbank ----
