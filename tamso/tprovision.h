// Relay provisioning data compiled into the library at build time (generated
// from the file named by the CMake option TAMSO_RELAY_PROVISION; empty without it).
#pragma once

#include <cstddef>

// Built-in relay certificate (PKCS#12 bytes).
extern const unsigned char tamso_provision_relay_pfx[];
extern const size_t tamso_provision_relay_pfx_size;
// Default relay passwords, each stored as two parts of at most 15 characters:
// for a relay certificate named by FileNameSolviaPfx, and for the built-in one.
extern const char tamso_provision_pass_named[2][16];
extern const char tamso_provision_pass_builtin[2][16];
