#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace pocavel::platform {

// One generic password per (service, account) in the user's secret store. Only those two names are
// stored beside the secret as searchable attributes, and those are kept in the clear: a secret is
// only ever the item's value.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The item's bytes; none when no such item exists.
    virtual Result<std::optional<std::string>> read(const std::string& service, const std::string& account) const = 0;
    // Creates the item or replaces its value.
    virtual Result<void> write(const std::string& service, const std::string& account, std::string_view secret) const = 0;
    // Removes the item; a missing one is not an error.
    virtual Result<void> erase(const std::string& service, const std::string& account) const = 0;
};

// The system's store: the Secret Service on the session bus (GNOME Keyring, KeePassXC, ...).
const SecretStore& system_secret_store();

}  // namespace pocavel::platform
