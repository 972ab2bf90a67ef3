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

bool IsValidUtf8(const QByteArray &bytes)
{
    QStringDecoder dec(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString s = dec.decode(bytes);
    return !dec.hasError();
}

} // namespace vkt
