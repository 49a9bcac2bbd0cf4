#pragma once
// Desktop sounds: the freedesktop sound events of the user's sound theme ("dialog-warning"),
// played through libcanberra, which is loaded at the first sound.
//
// Playing never fails towards the caller: with no sound device, no sound server or an
// unknown event the call returns at once and nothing is heard; so it does when libcanberra
// cannot be loaded.

#include <QString>

#include <chrono>

namespace pinleaf {

// The warning sound of the questions and error messages.
inline const QString kWarningSound = QStringLiteral("dialog-warning");
// What a sound file that cannot be played is replaced by.
inline const QString kAlarmFallbackSound = QStringLiteral("alarm-clock-elapsed");

class SoundPlayer {
  public:
    virtual ~SoundPlayer() = default;
    // Starts the sound event `eventId` and returns at once.
    virtual void playEvent(const QString& eventId) = 0;
    // Plays the sound event `eventId` and returns when it has ended, or after `limit` at the
    // latest (the sound then plays on by itself).
    virtual void playEventAndWait(const QString& eventId, std::chrono::milliseconds limit) = 0;
    // Starts the sound file `path` and returns at once. A file started earlier this way that
    // is still playing is cut off. A missing, empty or unplayable file (or an empty path)
    // plays the sound event kAlarmFallbackSound instead.
    virtual void playFile(const QString& path) = 0;
};

// The player in force: libcanberra, or the one set for testing.
SoundPlayer& Sound();
// Puts `player` in force (it stays owned by the caller); nullptr gives the real one back.
void setSoundForTesting(SoundPlayer* player);
// The file name the real player loads libcanberra from ("libcanberra.so.0"); takes effect only
// before its first sound.
void setSoundLibraryForTesting(const QString& fileName);

}  // namespace pinleaf
