#include "payvantor/req/CallerTexts.h"

#include <pthread.h>

#include <cstring>
#include <mutex>
#include <string>

namespace vantor::req {

namespace {

constexpr int SLOT_COUNT = static_cast<int>(CallerText::COUNT);

// One thread's texts, in a list of all of them so that the unload frees the
// texts of threads that are still alive.
struct ThreadTexts {
    std::string slots[SLOT_COUNT];
    ThreadTexts* prev = nullptr;
    ThreadTexts* next = nullptr;
};

// Trivially destroyed: the unload runs after the library's static objects
// are gone at process exit.
constinit std::mutex g_textsLock;
pthread_key_t g_key;
bool g_bKeyMade = false;
ThreadTexts* g_pFirst = nullptr;

void unlinkLocked(ThreadTexts* t) {
    if (t->prev != nullptr)
        t->prev->next = t->next;
    else
        g_pFirst = t->next;
    if (t->next != nullptr)
        t->next->prev = t->prev;
}

// Run for a thread that ends with texts.
void freeThreadTexts(void* p) {
    auto* t = static_cast<ThreadTexts*>(p);
    {
        std::lock_guard<std::mutex> guard(g_textsLock);
        unlinkLocked(t);
    }
    delete t;
}

ThreadTexts* myTexts() {
    std::lock_guard<std::mutex> guard(g_textsLock);
    if (!g_bKeyMade) {
        if (pthread_key_create(&g_key, &freeThreadTexts) != 0)
            return nullptr;
        g_bKeyMade = true;
    }
    auto* t = static_cast<ThreadTexts*>(pthread_getspecific(g_key));
    if (t == nullptr) {
        t = new ThreadTexts();
        if (pthread_setspecific(g_key, t) != 0) {
            delete t;
            return nullptr;
        }
        t->next = g_pFirst;
        if (g_pFirst != nullptr)
            g_pFirst->prev = t;
        g_pFirst = t;
    }
    return t;
}

} // namespace

const char* handOut(CallerText which, const char* data, size_t len) {
    ThreadTexts* t = myTexts();
    if (t == nullptr)
        return "";
    std::string& slot = t->slots[static_cast<int>(which)];
    slot.assign(data, len);
    return slot.c_str();
}

const char* handOut(CallerText which, const basalt::base::string_new<char>& text) {
    return handOut(which, text.data(), text.size());
}

void releaseCallerTexts() {
    std::lock_guard<std::mutex> guard(g_textsLock);
    if (g_bKeyMade) {
        pthread_key_delete(g_key);
        g_bKeyMade = false;
    }
    while (g_pFirst != nullptr) {
        ThreadTexts* t = g_pFirst;
        g_pFirst = t->next;
        delete t;
    }
}

} // namespace vantor::req
