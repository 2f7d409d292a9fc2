// Who the members of a group are, as the application sees them: the
// identity behind a credential, whether a new credential may succeed an old
// one, and whether a member or external sender is acceptable. The engine
// asks; the application's provider answers. A provider is shared between
// groups and threads, so its calls are const and must be thread-safe.
#pragma once

#include "mls/group/mls_error.h"
#include "mls/messages/messages.h"

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace ZivraMls {

// A member's signature public key with the credential that vouches for it.
struct SigningIdentity
{
    Bytes signature_key;
    Credential credential;

    static SigningIdentity of(const LeafNode &leaf) { return { leaf.signature_key, leaf.credential }; }

    bool operator==(const SigningIdentity &) const = default;
};

// In which situation a member is validated: a leaf arriving in a commit of
// the current group (its context given), a leaf of a group being created or
// joined (the context of the epoch joined), or neither (a key package on
// its own).
struct MemberValidationContext
{
    struct None
    {
    };
    struct ForCommit
    {
        const GroupContext *current = nullptr;
    };
    struct ForNewGroup
    {
        const GroupContext *context = nullptr;
    };

    std::variant<None, ForCommit, ForNewGroup> value;

    static MemberValidationContext none() { return { None {} }; }
    static MemberValidationContext for_commit(const GroupContext &current) { return { ForCommit { &current } }; }
    static MemberValidationContext for_new_group(const GroupContext &context) { return { ForNewGroup { &context } }; }

    // The group context involved, or null for None.
    const GroupContext *group_context() const;
};

class IdentityProvider
{
public:
    virtual ~IdentityProvider() = default;

    // The application's identity of the credential's holder (stable across
    // its key changes); extensions are the group context's.
    virtual MlsResult<Bytes> identity(const SigningIdentity &identity, const ExtensionList &extensions) const = 0;
    // Whether successor may replace predecessor in the same leaf (an Update,
    // a commit's path leaf, an external rejoin).
    virtual MlsResult<bool> valid_successor(const SigningIdentity &predecessor, const SigningIdentity &successor,
                                            const ExtensionList &extensions) const = 0;
    // Refuses a member the application does not accept. timestamp: seconds
    // since 1970 the check is made for, when known.
    virtual MlsResult<void> validate_member(const SigningIdentity &identity, std::optional<uint64_t> timestamp,
                                            const MemberValidationContext &context) const = 0;
    // Refuses an external sender listed in external_senders. extensions:
    // the group context's, when there is a group.
    virtual MlsResult<void> validate_external_sender(const SigningIdentity &identity, std::optional<uint64_t> timestamp,
                                                     const ExtensionList *extensions) const = 0;
    // The credential types the provider understands.
    virtual std::vector<uint16_t> supported_types() const = 0;
};

// For tests: basic credentials only; the identity is the credential's
// identity bytes; a successor must have the same identity; any other
// credential type is refused.
class BasicIdentityProvider final : public IdentityProvider
{
public:
    MlsResult<Bytes> identity(const SigningIdentity &identity, const ExtensionList &extensions) const override;
    MlsResult<bool> valid_successor(const SigningIdentity &predecessor, const SigningIdentity &successor,
                                    const ExtensionList &extensions) const override;
    MlsResult<void> validate_member(const SigningIdentity &identity, std::optional<uint64_t> timestamp,
                                    const MemberValidationContext &context) const override;
    MlsResult<void> validate_external_sender(const SigningIdentity &identity, std::optional<uint64_t> timestamp,
                                             const ExtensionList *extensions) const override;
    std::vector<uint16_t> supported_types() const override;
};

} // namespace ZivraMls
