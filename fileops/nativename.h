#ifndef NATIVENAME_H
#define NATIVENAME_H

#include <QByteArray>
#include <QString>

// A path in the system's encoding for one call. An ASCII name (most song names are) is its own
// encoding in every locale and is copied without an allocation; any other takes QFile's.
class NativeName
{
public:
    explicit NativeName(const QString &path);
    NativeName(const NativeName &) = delete;
    NativeName &operator=(const NativeName &) = delete;

    const char *data() const { return m_name; }
    bool isEmpty() const { return !*m_name; }

private:
    char m_ascii[1024];
    QByteArray m_encoded;
    const char *m_name;
};

// The other way: a name as the system gives it (an argument, a folder entry) as a QString, what
// QFile::decodeName gives. An ASCII name is its own decoding in every locale and takes no codec.
QString decodedName(const char *name);

#endif // NATIVENAME_H
