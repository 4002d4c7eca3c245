/*
 * Wraps the loader calls dlopen, dlsym and dlclose, turning each failure into text in an optional
 * error string; TPackage owns one handle and keeps the last such text.
 */
#include "platform/package/package.h"

#include <dlfcn.h>

namespace Package {

namespace {
void setError(std::string* error, const char* fallback) {
    if (!error)
        return;
    // dlerror can return null when it has recorded nothing; the fixed fallback text stands in
    // then.
    const char* e = dlerror();
    *error = e ? e : fallback;
}
}  // namespace

Handle LoadPackage(const std::string& path, std::string* error) {
    if (path.empty()) {
        if (error)
            *error = "No library name given";
        return nullptr;
    }
    // Clears any older loader error so the text read after dlopen belongs to this call.
    dlerror();
    Handle h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h)
        setError(error, "Cannot load library");
    return h;
}

void* GetProcAddress(Handle h, const std::string& name, std::string* error) {
    if (!h) {
        if (error)
            *error = "Library not loaded";
        return nullptr;
    }
    dlerror();
    void* p = dlsym(h, name.c_str());
    // A symbol may legitimately be null; only dlerror tells a failure apart.
    const char* e = dlerror();
    if (e) {
        if (error)
            *error = e;
        return nullptr;
    }
    // Found but null: the null is returned, with a note in error.
    if (!p && error)
        *error = "Symbol " + name + " is null";
    return p;
}

bool UnloadPackage(Handle h, std::string* error) {
    if (!h)
        return true;
    dlerror();
    if (dlclose(h) != 0) {
        setError(error, "Cannot unload library");
        return false;
    }
    return true;
}

bool TPackage::Load(const std::string& path) {
    Unload();
    error_.clear();
    handle_ = LoadPackage(path, &error_);
    return handle_ != nullptr;
}

void* TPackage::Symbol(const std::string& name) {
    return GetProcAddress(handle_, name, &error_);
}

bool TPackage::Unload() {
    if (!handle_)
        return true;
    Handle h = handle_;
    // Cleared before dlclose, so even a failed unload leaves the object empty and the destructor
    // does not close the handle a second time.
    handle_ = nullptr;
    return UnloadPackage(h, &error_);
}

}  // namespace Package
