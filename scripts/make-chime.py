#!/usr/bin/env python3
"""Makes the reminder sound, resources/sound/Pinleaf.wav: a short, soft three-note chime
(C6, E6, G6 rising, each a struck bell tone that fades), 44.1 kHz, 16-bit, mono.

The sound is computed here from sine waves, so it is ours to ship. Run it after changing the
chime; the WAV file is committed, so building needs no Python.
"""
import math
import pathlib
import struct
import wave

OUT = pathlib.Path(__file__).resolve().parent.parent / "resources" / "sound" / "Pinleaf.wav"
RATE = 44100
LENGTH = 1.6  # seconds
# (start in seconds, fundamental in Hz)
NOTES = ((0.00, 1046.50), (0.16, 1318.51), (0.32, 1567.98))
# (multiple of the fundamental, loudness, decay per second): a bright strike that settles
# into a round tone.
PARTIALS = ((1.0, 1.00, 3.2), (2.0, 0.38, 5.5), (3.0, 0.16, 8.0), (4.2, 0.07, 12.0))
ATTACK = 0.004  # seconds, so the strike does not click


def sample(t):
    value = 0.0
    for start, freq in NOTES:
        dt = t - start
        if dt < 0:
            continue
        rise = min(1.0, dt / ATTACK)
        for multiple, loudness, decay in PARTIALS:
            value += rise * loudness * math.exp(-decay * dt) * math.sin(
                2 * math.pi * freq * multiple * dt)
    # Fade the last tenth of a second to silence.
    tail = LENGTH - t
    if tail < 0.1:
        value *= max(0.0, tail / 0.1)
    return value


def main():
    count = int(RATE * LENGTH)
    values = [sample(i / RATE) for i in range(count)]
    peak = max(abs(v) for v in values) or 1.0
    scale = 0.5 * 32767 / peak  # half of full scale: a reminder, not an alarm siren
    frames = b"".join(struct.pack("<h", int(round(v * scale))) for v in values)
    OUT.parent.mkdir(parents=True, exist_ok=True)
    with wave.open(str(OUT), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)
    print(f"wrote {OUT} ({len(frames)} bytes of sound)")


if __name__ == "__main__":
    main()
