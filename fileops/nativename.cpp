/*
 * Converts names between QString and the system's bytes, with a shortcut for ASCII both ways. The
 * pointer from data() can refer into the NativeName itself, so it must not outlive that object.
 */
#include "nativename.h"

#include "asciibytes.h"

#include <QFile>

#include <cstring>

NativeName::NativeName(const QString &path) : m_name(m_ascii)
{
    const int n = path.size();
    bool plain = n < int(sizeof m_ascii);
    if (plain) {
        const ushort *chars = reinterpret_cast<const ushort *>(path.constData());
        ushort outside = 0; // without a branch per character, so the loop runs wide
        for (int i = 0; i < n; ++i) {
            // Subtracting 1 wraps a null character to 0xFFFF, so it is turned away like 0x80 and
            // above.
            outside |= ushort(chars[i] - 1) >= 0x7F ? 1 : 0;
            m_ascii[i] = char(chars[i]);
        }
        plain = outside == 0;
    }
    if (plain) {
        m_ascii[n] = '\0';
        return;
    }
    m_encoded = QFile::encodeName(path);
    m_name = m_encoded.constData();
}

QString decodedName(const char *name)
{
    const size_t n = std::strlen(name);
    if (isAscii(name, n))
        return QString::fromLatin1(name, int(n));
    return QFile::decodeName(name);
}
