/*
 * Maps integer image ids to the handles of the dynamic loader. Loading opens the image and records
 * its handle under a fresh id, a symbol lookup turns the id back into the handle, and unloading
 * drops the entry before closing it. One mutex guards the map and the id counter for all threads,
 * while the error text belongs to the thread that failed. Success does not clear that text, so it
 * has a meaning only right after a failing status.
 */
#include "image.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

namespace {

std::mutex images_mutex;
std::map<image_id, void*> images;
image_id next_image_id = 1;

thread_local std::string last_error;

status_t fail(status_t status, std::string text)
{
    last_error = std::move(text);
    return status;
}

// What the dynamic loader says about its last failure; it may have nothing to say.
std::string loader_error()
{
    const char* why = dlerror();
    return why != nullptr ? why : "unknown error";
}

void* handle_of(image_id image)
{
    std::lock_guard lock(images_mutex);
    auto found = images.find(image);
    return found == images.end() ? nullptr : found->second;
}

}  // namespace

image_id load_add_on(const char* path)
{
    if (path == nullptr || *path == '\0')
        return fail(B_BAD_VALUE, "no add-on image path given");
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return fail(B_ENTRY_NOT_FOUND,
                    std::string("cannot load add-on image ") + path + ": " + loader_error());
    std::lock_guard lock(images_mutex);
    // Unloading does not give an id back, so a stale id is reported as not loaded instead of
    // naming a later image.
    image_id id = next_image_id++;
    images.emplace(id, handle);
    return id;
}

status_t get_image_symbol(image_id image, const char* name, int32 /*symbol_type*/, void** location)
{
    if (name == nullptr || location == nullptr)
        return fail(B_BAD_VALUE, "no symbol name or location given");
    void* handle = handle_of(image);
    if (handle == nullptr)
        return fail(B_BAD_VALUE, "no loaded add-on image with id " + std::to_string(image));
    dlerror();
    void* symbol = dlsym(handle, name);
    // A symbol whose address is null counts as missing, and location is then left untouched.
    if (symbol == nullptr)
        return fail(B_ENTRY_NOT_FOUND, std::string("add-on image has no symbol ") + name);
    *location = symbol;
    return B_OK;
}

status_t unload_add_on(image_id image)
{
    void* handle = nullptr;
    {
        std::lock_guard lock(images_mutex);
        auto found = images.find(image);
        if (found == images.end())
            return fail(B_BAD_VALUE, "no loaded add-on image with id " + std::to_string(image));
        handle = found->second;
        // Erased under the same lock as the lookup, so of two threads unloading one id only one
        // closes the handle. The id stays gone even if dlclose then fails.
        images.erase(found);
    }
    if (dlclose(handle) != 0)
        return fail(B_ERROR, "cannot unload add-on image: " + loader_error());
    return B_OK;
}

const char* image_error_text()
{
    // The pointer holds only until this thread's next failure replaces the text.
    return last_error.c_str();
}
