#ifndef PYTHONTOOLS_H
#define PYTHONTOOLS_H

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Other programs' readers of song files, run through Python: mutagen for ID3 tags and mido for
// MIDI files (Debian packages python3-mutagen and python3-mido).
namespace pythontools {

// A Python 3 that imports `module`: python3 on PATH, else the system's own /usr/bin/python3
// (where Debian's python3-* packages go). Empty when neither does.
QString pythonWith(const QString &module);

// Every ID3v2 frame mutagen reads from the file, by mutagen's key ("TIT2", "APIC:", ...): the
// texts joined with "|", or "data:<sha1>:<length>" for binary frames; "@version" is the tag's
// version as mutagen reports it. Empty with *error set when mutagen cannot read the file.
QVariantMap mutagenFrames(const QString &python, const QString &path, QString *error);

// The messages of every track as mido reads them, each "absolute time|message". Empty with
// *error set when mido cannot read the file.
QList<QStringList> midoTracks(const QString &python, const QString &path, QString *error);

} // namespace pythontools

#endif // PYTHONTOOLS_H
