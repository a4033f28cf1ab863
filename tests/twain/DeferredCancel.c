/* Preloaded (LD_PRELOAD) into the Wine processes of the tests that scan through Wine's SANE
 * source. SANE's test device reads each page on a thread that sanei_thread switches to
 * asynchronous cancellation. Wine's source starts the next page as a transfer ends and, on a
 * flatbed, is told at once to cancel it: a thread cancelled inside malloc keeps the allocator's
 * lock and deadlocks itself as it exits. Cancellation stays deferred here, so the thread is
 * cancelled only where it waits (its write to the pipe, its sleeps). */
#include <pthread.h>

int pthread_setcanceltype(int type, int* oldtype) {
    (void)type;
    if (oldtype != 0) {
        *oldtype = PTHREAD_CANCEL_DEFERRED;
    }
    return 0;
}
