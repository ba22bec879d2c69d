/* Peer of binary_trees.te with the Boehm collector: the same trees, built
   and walked the same way. */
#include <gc.h>
#include <stdio.h>

struct tree {
    struct tree* left;
    struct tree* right;
};

/* At depth 0 both pointers stay null because GC_MALLOC returns zeroed memory; check relies on that
   to recognise a leaf. */
static struct tree* make(unsigned d) {
    struct tree* t = GC_MALLOC(sizeof *t);
    if (d > 0) {
        t->left = make(d - 1);
        t->right = make(d - 1);
    }
    return t;
}

static unsigned long check(const struct tree* t) {
    /* make sets both children or neither, so testing one is enough. */
    if (!t->left) return 1;
    return 1 + check(t->left) + check(t->right);
}

int main(void) {
    GC_INIT();
    struct tree* long_lived = make(16);
    for (unsigned d = 4; d <= 16; d += 2) {
        /* The count falls as trees grow: 65536 at depth 4, 16 at depth 16. */
        unsigned long n = 1ul << (20 - d), sum = 0;
        for (unsigned long i = 0; i < n; ++i) sum += check(make(d));
        printf("%lu trees of depth %u check %lu\n", n, d, sum);
    }
    printf("long lived tree of depth 16 check %lu\n", check(long_lived));
    return 0;
}
