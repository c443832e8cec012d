/*
 * Loads test data as JSON and turns JSON strings into bytes or text for comparisons.
 */
#include "support/test_support.h"
#include "core/json.h"

#include <QFile>

namespace tavlik::test {

Json loadData(const QString &relativePath)
{
    QFile file(QStringLiteral(TAVLIK_TEST_DATA_DIR "/") + relativePath);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read test data %s", qPrintable(file.fileName()));
    const QByteArray bytes = file.readAll();
    return Json::parse(bytes.constData(), bytes.constData() + bytes.size());
}

QByteArray hex(const std::string &text) { return QByteArray::fromHex(QByteArray::fromStdString(text)); }

QByteArray hex(const Json &value) { return hex(value.get<std::string>()); }

QString text(const Json &value) { return fromStd(value.get<std::string>()); }

QString fieldsText(const ItemData &item)
{
    QStringList parts;
    // Fields are joined in the item's order; for example, fields a=1 and b=2 give "a=1|b=2", and
    // no fields give an empty string.
    for (const auto &[key, value] : item.fields)
        parts << key + u'=' + value;
    return parts.join(u'|');
}

QString dumped(const Json &value) { return fromStd(value.dump()); }

} // namespace tavlik::test
