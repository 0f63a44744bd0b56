/* A folder whose names are one name whatever their case, as on a FAT or
 * exFAT stick, for the converter's tests: preloaded (LD_PRELOAD), it makes
 * stat and lstat of a name in the folder QUILLET_CASE_BLIND (an absolute
 * path) that is not there find the name there that differs from it only in
 * the case of ASCII letters. Nothing else is changed. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

typedef int (*StatCall)(const char*, struct stat*);

/* The name in the case-blind folder that `path` finds there, into `found`;
 * 0 where `path` is not in that folder or nothing there matches. */
static int find(const char* path, char* found, size_t room) {
    const char* folder = getenv("QUILLET_CASE_BLIND");
    char full[PATH_MAX];
    char here[PATH_MAX];
    if (folder == NULL) return 0;
    int length = -1;
    if (path[0] == '/') {
        length = snprintf(full, sizeof full, "%s", path);
    } else if (getcwd(here, sizeof here) != NULL) {
        length = snprintf(full, sizeof full, "%s/%s", here, path);
    }
    if (length < 0 || (size_t)length >= sizeof full) return 0;
    char* slash = strrchr(full, '/');
    if (slash == NULL) return 0;
    *slash = 0;
    if (strcmp(full, folder) != 0) return 0;
    DIR* listing = opendir(full);
    if (listing == NULL) return 0;
    int matched = 0;
    for (struct dirent* entry; !matched && (entry = readdir(listing)) != NULL;) {
        if (strcasecmp(entry->d_name, slash + 1) == 0) {
            const int written = snprintf(found, room, "%s/%s", full, entry->d_name);
            matched = written >= 0 && (size_t)written < room;
        }
    }
    closedir(listing);
    return matched;
}

static int blind(StatCall real, const char* path, struct stat* info) {
    const int result = real(path, info);
    if (result == 0 || errno != ENOENT) return result;
    char found[PATH_MAX];
    if (find(path, found, sizeof found)) return real(found, info);
    errno = ENOENT;
    return -1;
}

int stat(const char* path, struct stat* info) {
    static StatCall real;
    if (real == NULL) real = (StatCall)dlsym(RTLD_NEXT, "stat");
    return blind(real, path, info);
}

int lstat(const char* path, struct stat* info) {
    static StatCall real;
    if (real == NULL) real = (StatCall)dlsym(RTLD_NEXT, "lstat");
    return blind(real, path, info);
}
