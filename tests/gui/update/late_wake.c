/* Preloaded into the real updater by the tests: a thread woken from a condition wait gets the
 * processor back late, as on a busy machine. The mutex stays free meanwhile, so the other
 * threads go on as they would while the woken one waits for its turn. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

int pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex)
{
    static int (*wait)(pthread_cond_t*, pthread_mutex_t*);
    if (!wait)
        wait = (int (*)(pthread_cond_t*, pthread_mutex_t*))dlsym(RTLD_NEXT, "pthread_cond_wait");
    const int result = wait(cond, mutex);
    const struct timespec late = { 0, 300 * 1000 * 1000 };
    pthread_mutex_unlock(mutex);
    nanosleep(&late, NULL);
    pthread_mutex_lock(mutex);
    return result;
}
