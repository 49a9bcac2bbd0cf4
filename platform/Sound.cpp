#include "Sound.h"

#include "Module.h"

#include <QFile>
#include <QFileInfo>

#include <canberra.h>
#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <type_traits>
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

// libcanberra is loaded at the first sound, not at start: with it come its decoders (Vorbis,
// Ogg) and its own plug-in loader, which a run without a sound does not need. The functions
// the player calls, with their types from canberra.h.
struct Canberra {
    decltype(&ca_context_create) context_create = nullptr;
    decltype(&ca_context_change_props) context_change_props = nullptr;
    decltype(&ca_context_play) context_play = nullptr;
    decltype(&ca_context_play_full) context_play_full = nullptr;
    decltype(&ca_context_cancel) context_cancel = nullptr;
    decltype(&ca_proplist_create) proplist_create = nullptr;
    decltype(&ca_proplist_sets) proplist_sets = nullptr;
    decltype(&ca_proplist_destroy) proplist_destroy = nullptr;
};

QByteArray& libraryName() {
    static QByteArray name = QByteArrayLiteral("libcanberra.so.0");
    return name;
}

// Loads the library and finds every function, or none: a library that cannot be loaded or
// lacks one of them leaves the player silent, like one without a sound device. It stays
// loaded for the run: a sound may still be playing at exit.
bool loadCanberra(Canberra& ca) {
    const LoadedModule library = loadModule(
        QString::fromLocal8Bit(libraryName()),
        {"ca_context_create", "ca_context_change_props", "ca_context_play", "ca_context_play_full",
         "ca_context_cancel", "ca_proplist_create", "ca_proplist_sets", "ca_proplist_destroy"});
    if (!library.usable()) {
        return false;
    }
    int next = 0;
    auto take = [&](auto& function) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
            library.functions[next++]);
    };
    take(ca.context_create);
    take(ca.context_change_props);
    take(ca.context_play);
    take(ca.context_play_full);
    take(ca.context_cancel);
    take(ca.proplist_create);
    take(ca.proplist_sets);
    take(ca.proplist_destroy);
    return true;
}

class CanberraPlayer : public SoundPlayer {
  public:
    void playEvent(const QString& eventId) override {
        if (ca_context* c = context()) {
            ca_.context_play(c, 0, CA_PROP_EVENT_ID, eventId.toUtf8().constData(), nullptr);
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
        int result = ca_.proplist_create(&props);
        if (result == CA_SUCCESS) {
            ca_.proplist_sets(props, CA_PROP_EVENT_ID, eventId.toUtf8().constData());
            result = ca_.context_play_full(c, id, props, finished, nullptr);
            ca_.proplist_destroy(props);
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
        ca_.context_cancel(c, kFileId);
        const QFileInfo file(path);
        int result = CA_ERROR_NOTFOUND;
        if (!path.isEmpty() && file.isFile() && file.size() > 0) {
            result =
                ca_.context_play(c, kFileId, CA_PROP_MEDIA_FILENAME,
                                 QFile::encodeName(file.absoluteFilePath()).constData(), nullptr);
        }
        // A device that is missing fails both ways, silently; a file that cannot be read or
        // decoded falls back to the desktop's alarm sound.
        if (result != CA_SUCCESS) {
            ca_.context_play(c, kFileId, CA_PROP_EVENT_ID, kAlarmFallbackSound.toUtf8().constData(),
                             nullptr);
        }
    }

  private:
    ca_context* context() {
        if (!tried_) {
            tried_ = true;
            quietAlsaErrors();
            if (loadCanberra(ca_) && ca_.context_create(&context_) == CA_SUCCESS) {
                ca_.context_change_props(context_, CA_PROP_APPLICATION_NAME, "Pinleaf",
                                         CA_PROP_APPLICATION_ID, "pinleaf", nullptr);
            } else {
                context_ = nullptr;
            }
        }
        return context_;
    }

    Canberra ca_;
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

void setSoundLibraryForTesting(const QString& fileName) {
    libraryName() = QFile::encodeName(fileName);
}

}  // namespace pinleaf
