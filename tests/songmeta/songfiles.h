#ifndef SONGFILES_H
#define SONGFILES_H

#include <QByteArray>
#include <QList>
#include <QMap>

// Whole song files for the facade tests, built on the byte builders of support/songbytes.h.
namespace songfiles {

// A format-0 (or other format) MIDI file: one track with `headEvents`, a note and end of track;
// format 1 files get a second track with one note.
QByteArray midi(const QList<QByteArray> &headEvents, int format = 0);

// An MFX header of the given version with fields set at their offsets (bytes as given).
QByteArray mfxHeader(const QByteArray &magic, const QMap<int, QByteArray> &fields);

// Header + LZHUF stream of `midiData`; "_MF4" gets its three extra bytes after the first
// track chunk header. The size fields are filled in as the player's files have them.
QByteArray mfx(const QByteArray &header, const QByteArray &midiData);

// Expands the MIDI part of an MFX file (no "_MF4" fix-up).
QByteArray mfxPayload(const QByteArray &file);

} // namespace songfiles

#endif // SONGFILES_H
