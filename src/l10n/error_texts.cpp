/*
 * Maps failures to texts from the given catalogue. errorText checks the exception's dynamic type
 * in a fixed order, and anything unrecognised gets the generic text. accountErrorText compares the
 * service's code string against known codes. Unknown codes also get the generic text, except codes
 * starting with "http_", which stay visible after it.
 */
#include "l10n/error_texts.h"

#include "core/api/api_types.h"
#include "core/crypto/key_derivation.h"
#include "core/crypto/recovery_key.h"
#include "core/crypto/seal.h"
#include "core/errors.h"

namespace tavlik {

namespace {

QString stateText(const AppLocalizations &l10n, StateCode code)
{
    // Every StateCode enumerator has an arm; the return after the switch covers values outside the
    // enumeration.
    switch (code) {
    case StateCode::noVault: return l10n.errorNoVault();
    case StateCode::locked: return l10n.errorLocked();
    // A read-only vault gets its notice text rather than an error text.
    case StateCode::readOnly: return l10n.vaultReadOnlyNotice();
    case StateCode::throttled: return l10n.errorThrottled();
    case StateCode::recoveryKeyWrong: return l10n.recoverKitWrong();
    case StateCode::noRecovery: return l10n.recoverNoKit();
    // A kit prepared for a replaced vault, or an account route without a
    // service: nothing the person can act on beyond trying again.
    case StateCode::kitStale:
    case StateCode::vaultExists:
    case StateCode::accountUnavailable: return l10n.errorGeneric();
    }
    return l10n.errorGeneric();
}

} // namespace

QString accountErrorText(const AppLocalizations &l10n, const QString &code, const QString &email)
{
    if (code == u"invalid_credentials")
        return l10n.authInvalidCredentials();
    if (code == u"email_taken")
        return l10n.authEmailTaken();
    if (code == u"totp_required")
        return l10n.totpRequired();
    // The only code whose text uses the email address.
    if (code == u"email_code_required")
        return l10n.accountLoginCodeBody(email);
    if (code == u"invalid_code")
        return l10n.authInvalidCode();
    if (code == u"vault_mismatch")
        return l10n.accountVaultMismatch();
    if (code == u"email_unverified")
        return l10n.accountVerifyTitle();
    if (code == u"too_many_attempts")
        return l10n.errorTooManyAttempts();
    if (code == u"revision_ahead")
        return l10n.errorRevisionAhead();
    if (code == u"signed_out")
        return l10n.errorSignedOut();
    // For example, "http_503" gives the generic text followed by " (http_503)".
    if (code.startsWith(u"http_"))
        return QStringLiteral("%1 (%2)").arg(l10n.errorGeneric(), code);
    if (code == u"offline")
        return l10n.errorOffline();
    return l10n.errorGeneric();
}

QString errorText(const AppLocalizations &l10n, const std::exception &error)
{
    // StateError is checked first, so a StateError is always described by its code.
    if (const auto *state = dynamic_cast<const StateError *>(&error))
        return stateText(l10n, state->code());
    // An ApiException that is not offline falls through to the later checks and, if none matches,
    // to the generic text.
    if (const auto *api = dynamic_cast<const ApiException *>(&error); api && api->isOffline())
        return l10n.errorOffline();
    if (dynamic_cast<const RecoveryKeyFormatException *>(&error))
        return l10n.recoverKitFormat();
    // Key-derivation, format and type errors all read to the person as unreadable input.
    if (dynamic_cast<const KdfException *>(&error) || dynamic_cast<const FormatError *>(&error) ||
        dynamic_cast<const TypeError *>(&error))
        return l10n.importUnreadable();
    return l10n.errorGeneric();
}

} // namespace tavlik
