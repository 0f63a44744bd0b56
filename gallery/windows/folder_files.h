// The gallery's files over Win32: folders listed with FindFirstFileExW, files
// read through the Windows file layer, safe to read from any thread.
#pragma once

#include "gallery/gallery.h"

#include <string>
#include <vector>

// The GalleryFiles of Windows' file system, paths in UTF-8 with '/' between
// their parts ("C:" the root of its drive). A file is read only when it is a
// disk file (never a device: a name such as COM1 or NUL is listed as no file
// and never opened). Hidden entries and names that start with "." are left
// out, as Explorer and file managers leave them out; a link counts as what
// it leads to. The place "" lists the paths of `given`, which must outlive
// the GalleryFiles.
gallery::GalleryFiles folderFiles(const std::vector<std::string>* given);
