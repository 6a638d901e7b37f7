/*
 * Names a user by a getpwuid_r lookup whose strings lie in one static buffer, so calls must not
 * overlap.
 */
#include "data/user_name.h"

#include <pwd.h>

#include <cstdio>
#include <cstring>

namespace {

// Where getpwuid_r puts the strings of an entry.
char UserBuffer[16384];

}  // namespace

UserName NameUser(uid_t user) {
    UserName name;
    passwd entry;
    passwd* found = nullptr;
    // No entry also returns 0, with found null. A 63-byte name gives at most 81 characters, which
    // fit Chars.
    if (getpwuid_r(user, &entry, UserBuffer, sizeof UserBuffer, &found) == 0 && found != nullptr &&
        found->pw_name[0] != '\0' && std::strlen(found->pw_name) < 64)
        std::snprintf(name.Chars, sizeof name.Chars, "user %s (%u)", found->pw_name, static_cast<unsigned>(user));
    else
        std::snprintf(name.Chars, sizeof name.Chars, "user %u", static_cast<unsigned>(user));
    return name;
}
