// What the WASI C++ runtime leaves out. The module has one thread and is never ended: the worker
// drops it whole (a trap, a closed page), so objects of the thread's lifetime need no destruction.
extern "C" int __cxa_thread_atexit(void (*)(void*), void*, void*) {
    return 0;
}
