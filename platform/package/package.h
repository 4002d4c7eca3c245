// Loading a shared library by path, looking up an export by name, unloading.
// Failures carry the loader's own text (dlerror).
#pragma once

#include <string>

namespace Package {

using Handle = void*;

// Loads the library at `path` with every symbol bound at once, so a missing
// dependency fails here and not in the middle of a call. nullptr on failure,
// with the loader's text in `error`.
Handle LoadPackage(const std::string& path, std::string* error = nullptr);
// The address of the export `name`, or nullptr with the loader's text.
void* GetProcAddress(Handle h, const std::string& name, std::string* error = nullptr);
// Unloads; false with the loader's text on failure.
bool UnloadPackage(Handle h, std::string* error = nullptr);

// Owns one loaded library and unloads it when it goes, whatever happened.
class TPackage {
public:
    TPackage() = default;
    explicit TPackage(const std::string& path) { Load(path); }
    ~TPackage() { Unload(); }
    TPackage(const TPackage&) = delete;
    TPackage& operator=(const TPackage&) = delete;

    bool Load(const std::string& path);
    bool IsLoaded() const { return handle_ != nullptr; }
    void* Symbol(const std::string& name);
    template <typename Fn>
    Fn Function(const std::string& name) { return reinterpret_cast<Fn>(Symbol(name)); }
    bool Unload();
    const std::string& ErrorString() const { return error_; }

private:
    Handle handle_ = nullptr;
    std::string error_;
};

}  // namespace Package
