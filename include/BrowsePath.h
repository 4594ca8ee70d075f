#pragma once

#include <string>
#include <vector>

#include "TavoCustomerExport.h"

// Appends to names the entries of the directory at path ("." and ".." included, in
// the order the directory yields them) for which filter returns nonzero on
// path + "/" + entry; with no filter nothing is appended. 1 when the directory was
// read, 0 when it could not be opened. names is never cleared first. Any thread, as long
// as no other thread uses the same names list.
TAVO_CUSTOMER_API int BrowsePath(const char* path, std::vector<std::string>* names,
                                 int (*filter)(const char*));

// 1 when path, with symbolic links followed, is a regular file (IsFile) or a directory
// (IsDir); 0 otherwise, also when it cannot be examined. 64-bit file sizes and inode
// numbers, so large files on a 32-bit set are found too. Any thread.
TAVO_CUSTOMER_API int IsFile(const char* path);
TAVO_CUSTOMER_API int IsDir(const char* path);
