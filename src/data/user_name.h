// A user as a line names them: the user database's name beside the number.
#pragma once

#include <sys/types.h>

// "user bbs (1234)", or "user 1234" where the user database has no entry.
struct UserName {
    char Chars[96];
};
UserName NameUser(uid_t user);
