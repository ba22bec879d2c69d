/* Peer of large_objects.te with the Boehm collector: 8 KiB objects, each
   garbage by the next round. */
#include <gc.h>
#include <stdio.h>

struct big {
    unsigned long data[1024];
};

int main(void) {
    GC_INIT();
    unsigned long sum = 0;
    for (unsigned long i = 0; i < 20000; ++i) {
        struct big* volatile b = GC_MALLOC(sizeof(struct big));
        if (b) sum += 1;
    }
    printf("allocated %lu\n", sum);
    return 0;
}
