/* Holds MB megabytes of memory, every page written, until it is killed;
   prints "held" once it holds them. For bench/pressure-*.sh.
     memory-hog MB */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    size_t n = (size_t)atol(argv[1]) << 20;
    char* p = malloc(n);
    if (!p) return 1;
    for (size_t i = 0; i < n; i += 4096) p[i] = 1;
    puts("held");
    fflush(stdout);
    pause();
    return 0;
}
