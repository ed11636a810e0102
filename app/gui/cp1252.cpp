#include "cp1252.h"

#include <cstring>

#include "code_page.h"

QString fromCp1252(const char* bytes, qsizetype len)
{
    QString out(len, Qt::Uninitialized);
    QChar* d = out.data();
    for (qsizetype i = 0; i < len; ++i)   // every character of the set lies in the BMP
        d[i] = QChar(static_cast<char16_t>(quorin::cp1252_to_unicode(static_cast<unsigned char>(bytes[i]))));
    return out;
}

QString fromCp1252(const std::string& bytes)
{
    return fromCp1252(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString fromCp1252(const char* zstr)
{
    return zstr ? fromCp1252(zstr, static_cast<qsizetype>(std::strlen(zstr))) : QString();
}

std::string toCp1252(const QString& text)
{
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    for (QChar ch : text) {
        if (ch.isLowSurrogate())
            continue;   // one '?' for a character outside the BMP (from its high surrogate)
        out.push_back(quorin::unicode_to_cp1252(ch.unicode()));
    }
    return out;
}
