/*
 * Resets a song's metadata to the defaults of its declaration and prints it to the debug output.
 * Both functions name the fields one by one, so a field added to the class has to be added to each
 * by hand.
 */
#include "songinfo.h"

#include <QDebug>

void SongInfo::clear()
{
    title = QString();
    artist = QString();
    genre = QString();
    author = QString();
    length = 0;
    userBpm = 0;
    key = QString();
    filename = QString();
    isTravox = false;
    // With the markers emptied too, one object can be reused for the next song without bars of the
    // last one carried over.
    markers.clear();
    format = QString();
    mfxLongName = QString();
    mfxFlags = 0;
}

void SongInfo::dbgDump()
{
    qDebug() << "Dump Info song ----------------------------------------------";
    qDebug() << "Format     :" << format;
    qDebug() << "Filename   :" << filename;
    qDebug() << "Is Travox  :" << isTravox;
    qDebug() << "Title      :" << title;
    qDebug() << "Artist     :" << artist;
    qDebug() << "Genre      :" << genre;
    qDebug() << "Author     :" << author;
    qDebug() << "Length     :" << length;
    qDebug() << "userBpm    :" << userBpm;
    qDebug() << "Key        :" << key;
    if (!markers.isEmpty()) {
        qDebug() << "Markers:";
        for (const Marker &m : markers)
            qDebug() << "  bar:" << m.bar << "  text:" << m.text;
    } else {
        qDebug() << "NO Markers";
    }
    qDebug() << "MfxLongName:" << mfxLongName;
    // Signed byte: a negative value keeps its minus sign rather than a two's complement run of f's.
    const int flags = mfxFlags;
    // The width of 2 pads the digits only, and the sign goes in front afterwards: 10 prints as
    // 0x0a, -1 as 0x-01.
    const QString hex = QString("%1").arg(flags < 0 ? -flags : flags, 2, 16, QLatin1Char('0'));
    qDebug() << "MfxFlags   :" << QString("0x%1").arg(flags < 0 ? QLatin1Char('-') + hex : hex);
    qDebug() << "Dump END ----------------------------------------------------";
}
