// Recovery deep links ("tavlik://recover?email=…&kit=…") as other programs
// hand them over, and the links the app prints.

#include "core/export/paper_pdf.h"
#include "core/recovery_link_query.h"
#include "fuzz_support.h"

using namespace tavlik;

namespace {

// The app ignores longer links.
constexpr size_t kMaxLinkLength = 8 * 1024;

// Any link decodes without failing.
void decode(const QString &text) { formParameters(QUrl(text)); }

// A printed link gives back its e-mail address and kit (the input split at
// its first line break).
void roundTrip(const QString &text)
{
    const qsizetype split = text.indexOf(u'\n');
    const QString email = split < 0 ? text : text.left(split);
    const QString kit = split < 0 ? QString() : text.mid(split + 1);
    const QHash<QString, QString> parameters = formParameters(QUrl(recoveryLink(email, kit)));
    fuzz::require(parameters.value(QStringLiteral("email")) == email, "a link gives back its e-mail address");
    fuzz::require(parameters.value(QStringLiteral("kit")) == kit, "a link gives back its kit");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxLinkLength)
        return -1;
    const QString text = fuzz::textOf(data, size);
    decode(text);
    roundTrip(text);
    return 0;
}
