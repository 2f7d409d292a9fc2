#include "mls/group/identity_provider.h"

namespace ZivraMls {

const GroupContext *MemberValidationContext::group_context() const
{
    if (const auto *commit = std::get_if<ForCommit>(&value))
        return commit->current;
    if (const auto *created = std::get_if<ForNewGroup>(&value))
        return created->context;
    return nullptr;
}

namespace {

MlsResult<const BasicCredential *> basic_of(const SigningIdentity &identity)
{
    const auto *basic = std::get_if<BasicCredential>(&identity.credential.content);
    if (!basic)
        return unexpected(MlsError::make(MlsError::Kind::IdentityProvider,
                                         "credential type "
                                             + std::to_string(uint16_t(identity.credential.credential_type()))
                                             + " is not supported"));
    return basic;
}

} // namespace

MlsResult<Bytes> BasicIdentityProvider::identity(const SigningIdentity &identity, const ExtensionList &) const
{
    auto basic = basic_of(identity);
    if (!basic)
        return unexpected(basic.error());
    return (*basic)->identity;
}

MlsResult<bool> BasicIdentityProvider::valid_successor(const SigningIdentity &predecessor,
                                                       const SigningIdentity &successor, const ExtensionList &) const
{
    auto before = basic_of(predecessor);
    if (!before)
        return unexpected(before.error());
    auto after = basic_of(successor);
    if (!after)
        return unexpected(after.error());
    return (*before)->identity == (*after)->identity;
}

MlsResult<void> BasicIdentityProvider::validate_member(const SigningIdentity &identity, std::optional<uint64_t>,
                                                       const MemberValidationContext &) const
{
    auto basic = basic_of(identity);
    if (!basic)
        return unexpected(basic.error());
    if (identity.signature_key.empty())
        return unexpected(MlsError::make(MlsError::Kind::IdentityProvider, "empty signature key"));
    return {};
}

MlsResult<void> BasicIdentityProvider::validate_external_sender(const SigningIdentity &identity,
                                                                std::optional<uint64_t>, const ExtensionList *) const
{
    auto basic = basic_of(identity);
    if (!basic)
        return unexpected(basic.error());
    return {};
}

std::vector<uint16_t> BasicIdentityProvider::supported_types() const
{
    return { uint16_t(CredentialType::basic) };
}

} // namespace ZivraMls
