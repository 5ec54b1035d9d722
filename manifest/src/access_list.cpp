// The access list, read from the tables generated at build time.
#include <brenk/manifest/context.h>

#include "acl_tables.h"

namespace brenk::manifest {

std::span<const std::string_view> own_commands() { return generated::kOwnCommands; }
std::span<const std::string_view> granted_commands() { return generated::kGrantedCommands; }

platform::AccessList access_list() {
  platform::AccessList list;
  for (const auto& row : generated::kManifests) {
    platform::AclManifest m;
    m.name = row.name;
    for (std::size_t i = 0; i < row.permission_count; ++i) {
      const auto& p = generated::kPermissions[row.first_permission + i];
      platform::Permission permission{std::string(p.identifier), {}, {}};
      if (!p.allow.empty()) permission.allow.emplace_back(p.allow);
      if (!p.deny.empty()) permission.deny.emplace_back(p.deny);
      m.permissions.push_back(std::move(permission));
    }
    if (row.has_default) {
      platform::PermissionSet set{"default", {}};
      for (std::size_t i = 0; i < row.member_count; ++i)
        set.permissions.emplace_back(generated::kDefaultMembers[row.first_member + i]);
      m.default_set = std::move(set);
    }
    list.emplace(m.name, std::move(m));
  }
  return list;
}

}  // namespace brenk::manifest
