#pragma once
// Whether a downloaded installer is an authentic one of this application: the standard
// signature of its kind, checked against the publisher identity in the trust folder.
#include <brenk/platform/result.h>

#include <filesystem>

namespace brenk::shell {

// Trust folder files: "publisher.gpg" (OpenPGP public key, for .deb and .appimage),
// "authenticode-ca.pem" and "authenticode-publisher.txt" (for .exe and .msi).
// An error names the reason in a few words.
Result<void> verify_installer(const std::filesystem::path& file,
                              const std::filesystem::path& trust_dir);

}  // namespace brenk::shell
