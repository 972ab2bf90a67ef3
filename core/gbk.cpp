#include "gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace vkt {

QByteArray ToGbk(const QString &text)
{
    QStringEncoder enc("GBK");
    Q_ASSERT(enc.isValid());
    return enc.encode(text);
}

QString FromGbk(const QByteArray &bytes)
{
    QStringDecoder dec("GBK");
    Q_ASSERT(dec.isValid());
    return dec.decode(bytes);
}

int GbkLength(const QString &text) { return int(ToGbk(text).size()); }

QString GbkLeft(const QString &text, int maxBytes)
{
    int used = 0;
    int i = 0;
    while (i < text.size()) {
        const int n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        used += GbkLength(text.mid(i, n));
        if (used > maxBytes)
            break;
        i += n;
    }
    return text.left(i);
}

bool IsValidUtf8(const QByteArray &bytes)
{
    QStringDecoder dec(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString s = dec.decode(bytes);
    return !dec.hasError();
}

} // namespace vkt
