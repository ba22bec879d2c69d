/* Peer of str_loop.te with the Boehm collector: two concatenations into
   fresh collected byte blocks per iteration. */
#include <gc.h>
#include <stdio.h>
#include <string.h>

struct text {
    const char* p;
    size_t n;
};

static struct text concat(struct text a, struct text b) {
    char* p = GC_MALLOC_ATOMIC(a.n + b.n);
    memcpy(p, a.p, a.n);
    memcpy(p + a.n, b.p, b.n);
    return (struct text){p, a.n + b.n};
}

int main(void) {
    GC_INIT();
    struct text a = {"some text of moderate length, ", 30};
    struct text b = {"and some more behind it", 23};
    unsigned long total = 0;
    for (unsigned long i = 0; i < 10000000; ++i) {
        struct text s = concat(a, b);
        struct text t = concat(s, a);
        total += t.n;
    }
    printf("total %lu\n", total);
    return 0;
}
