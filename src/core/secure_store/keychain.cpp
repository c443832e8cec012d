/*
 * Records a keychain job's outcome once and signals whoever waits on it.
 */
#include "core/secure_store/keychain.h"

namespace tavlik {

void KeychainJob::finish(bool succeeded, std::optional<QString> value)
{
    if (finished_)
        return;
    finished_ = true;
    succeeded_ = succeeded;
    value_ = std::move(value);
    emit finished();
}

} // namespace tavlik
