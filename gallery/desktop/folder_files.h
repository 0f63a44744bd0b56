// The gallery's files over POSIX: folders listed with opendir, files read
// with open and read, safe to read from any thread.
#pragma once

#include "gallery/gallery.h"

#include <string>
#include <vector>

// The GalleryFiles of the file system. A name that is a link counts as what
// it leads to; a file is read only when it is a regular file at the time it
// is opened (never a FIFO or device, which could wait forever). Names that
// start with "." are left out, as file managers leave them out. The place ""
// lists the paths of `given`, which must outlive the GalleryFiles.
gallery::GalleryFiles folderFiles(const std::vector<std::string>* given = nullptr);
