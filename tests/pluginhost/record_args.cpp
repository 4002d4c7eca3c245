// Stand-in device program: records its arguments, one a line, in the file
// named by HALVANE_RECORD_ARGS, written whole under a temporary name first.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* out = std::getenv("HALVANE_RECORD_ARGS");
    if (!out || !*out)
        return 2;
    const std::string tmp = std::string(out) + ".part";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f)
        return 1;
    std::fprintf(f, "%d\n", argc - 1);
    for (int i = 1; i < argc; ++i)
        std::fprintf(f, "%s\n", argv[i]);
    if (std::fclose(f) != 0)
        return 1;
    return std::rename(tmp.c_str(), out) == 0 ? 0 : 1;
}
