// The quorvel program: `quorvel run BUNDLE [--sandbox DIR]`.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "run") != 0) {
        std::fprintf(stderr, "usage: quorvel run BUNDLE [--sandbox DIR]\n");
        return 2;
    }
    std::fprintf(stderr, "quorvel: the application host is not built yet\n");
    return 1;
}
