// Stand-in for the platform's add-on image loading, over the dynamic loader.
#pragma once

#include "support_defs.h"

using image_id = int32;

constexpr int32 B_SYMBOL_TYPE_DATA = 0x1;
constexpr int32 B_SYMBOL_TYPE_TEXT = 0x2;
constexpr int32 B_SYMBOL_TYPE_ANY = 0x5;

// Loads the image at path. Returns its id, or a negative status on failure.
image_id load_add_on(const char* path);
// Looks up an exported symbol of a loaded image.
status_t get_image_symbol(image_id image, const char* name, int32 symbol_type, void** location);
status_t unload_add_on(image_id image);
// What the last failing call of this thread could not do, and why.
const char* image_error_text();
