/*
 * Generates into the one folder named; exits 0, 1 on failure, 2 on misuse.
 */
#include "fsgen.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fsgen <data folder>\n");
        return 2;
    }
    return fsgen::Generate(argv[1]) ? 0 : 1;
}
