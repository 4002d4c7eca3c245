// Builds the program's shared precompiled header (cmake/HalvaneBuildTime.cmake).
