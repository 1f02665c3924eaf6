#ifndef TESTREGISTRY_H
#define TESTREGISTRY_H

#include <functional>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// Test classes of tst_songmeta register themselves here; main.cpp runs each in turn.
// Usage at the end of a tst_*.cpp file:   L4_SONGMETA_TEST(TstLzHuff)
// Run a single class:                     tst_songmeta TstLzHuff [qtest options / functions]
struct SongmetaTestEntry
{
    QString name;
    std::function<QObject *()> make;
};

QList<SongmetaTestEntry> &songmetaTests();

struct SongmetaTestRegistration
{
    SongmetaTestRegistration(const char *name, std::function<QObject *()> make)
    {
        songmetaTests().append({QString::fromLatin1(name), std::move(make)});
    }
};

#define L4_SONGMETA_TEST(Class) \
    static SongmetaTestRegistration l4_reg_##Class(#Class, [] { return new Class; });

// Collects the messages written through qDebug()/qInfo()/... while it is alive.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    QStringList lines;
    bool contains(const QString &text) const;

private:
    QtMessageHandler m_previous;
};

#endif // TESTREGISTRY_H
