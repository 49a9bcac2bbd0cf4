#include "Sound.h"

#include <QFile>
#include <QFileInfo>

#include <canberra.h>
#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <unordered_set>

namespace pinleaf {

namespace {

// Plays which a caller is waiting for, and those of them that have ended. libcanberra reports
// the end from a thread of its own, possibly after the caller has stopped waiting: only the
// ids still awaited are recorded, so nothing is left behind.
struct Waits {
    std::mutex mutex;
    std::condition_variable ended;
    std::unordered_set<uint32_t> awaited;
    std::unordered_set<uint32_t> done;
};

Waits& waits() {
    static Waits w;
    return w;
}

void finished(ca_context*, uint32_t id, int, void*) {
    Waits& w = waits();
    std::lock_guard lock(w.mutex);
    if (w.awaited.count(id)) {
        w.done.insert(id);
        w.ended.notify_all();
    }
}

// ALSA reports every failed attempt to find a sound card on standard error, which on a machine
// without sound means a screenful at each question. A missing device only means silence here.
void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void quietAlsaErrors() {
    using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(ErrorHandler);
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) {
        return;
    }
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
        set(ignoreAlsaError);
    }
    // Stays loaded: libcanberra uses the same library.
}

class CanberraPlayer : public SoundPlayer {
  public:
    void playEvent(const QString& eventId) override {
        if (ca_context* c = context()) {
            ca_context_play(c, 0, CA_PROP_EVENT_ID, eventId.toUtf8().constData(), nullptr);
        }
    }

    void playEventAndWait(const QString& eventId, std::chrono::milliseconds limit) override {
        ca_context* c = context();
        if (!c) {
            return;
        }
        static std::atomic<uint32_t> lastId{0};
        const uint32_t id = ++lastId;
        Waits& w = waits();
        {
            std::lock_guard lock(w.mutex);
            w.awaited.insert(id);
        }
        ca_proplist* props = nullptr;
        int result = ca_proplist_create(&props);
        if (result == CA_SUCCESS) {
            ca_proplist_sets(props, CA_PROP_EVENT_ID, eventId.toUtf8().constData());
            result = ca_context_play_full(c, id, props, finished, nullptr);
            ca_proplist_destroy(props);
        }
        std::unique_lock lock(w.mutex);
        if (result == CA_SUCCESS) {
            w.ended.wait_for(lock, limit, [&] { return w.done.count(id) > 0; });
        }
        w.awaited.erase(id);
        w.done.erase(id);
    }

    void playFile(const QString& path) override {
        ca_context* c = context();
        if (!c) {
            return;
        }
        // One id for every file play, so that the next play can cut off the last one.
        constexpr uint32_t kFileId = 0x50464c45;
        ca_context_cancel(c, kFileId);
        const QFileInfo file(path);
        int result = CA_ERROR_NOTFOUND;
        if (!path.isEmpty() && file.isFile() && file.size() > 0) {
            result =
                ca_context_play(c, kFileId, CA_PROP_MEDIA_FILENAME,
                                QFile::encodeName(file.absoluteFilePath()).constData(), nullptr);
        }
        // A device that is missing fails both ways, silently; a file that cannot be read or
        // decoded falls back to the desktop's alarm sound.
        if (result != CA_SUCCESS) {
            ca_context_play(c, kFileId, CA_PROP_EVENT_ID, kAlarmFallbackSound.toUtf8().constData(),
                            nullptr);
        }
    }

  private:
    ca_context* context() {
        if (!tried_) {
            tried_ = true;
            quietAlsaErrors();
            if (ca_context_create(&context_) == CA_SUCCESS) {
                ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Pinleaf",
                                        CA_PROP_APPLICATION_ID, "pinleaf", nullptr);
            } else {
                context_ = nullptr;
            }
        }
        return context_;
    }

    // Lives for the whole run: a sound may still be playing at exit.
    ca_context* context_ = nullptr;
    bool tried_ = false;
};

SoundPlayer* g_testPlayer = nullptr;

}  // namespace

SoundPlayer& Sound() {
    static CanberraPlayer real;
    return g_testPlayer ? *g_testPlayer : real;
}

void setSoundForTesting(SoundPlayer* player) {
    g_testPlayer = player;
}

}  // namespace pinleaf
