/*
 * Writes a sample storage medium from two lists of relative paths. The same lists are public, so
 * whoever needs the file names gets exactly those that create writes. Each file's content is a
 * line naming the file itself, which tells the files apart.
 */
#include "SampleMedium.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "host/Tavo_Factory_Mode.h"

namespace {

// The host's pattern with its wildcard taken by a serial number.
std::string credentialName(const std::string& serial) {
    std::string name = Tavo_Factory_Mode::CI_PLUS_PROD_SRC_PATH;
    const auto wildcard = name.find('*');
    if (wildcard != std::string::npos) name.replace(wildcard, 1, serial);
    // Leading slashes have to go: joining a root with an absolute path would yield the absolute
    // path and write outside the medium.
    return name.substr(name.find_first_not_of('/'));
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Streams do not throw by default, so this one check catches a failed open as well as a failed
    // write.
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

std::vector<std::string> SampleMedium::credentialFiles() {
    return {credentialName("0001"), credentialName("0002")};
}

std::vector<std::string> SampleMedium::channelFiles() {
    std::vector<std::string> files;
    // The empty suffix gives the plain tables: three tables by two suffixes make six files, the
    // plain ones first.
    for (const char* suffix : {"", ".Brazil"}) {
        for (const char* table : {"atv_cmdb.bin", "atv_cmdb_cable.bin", "dtv_cmdb_0.bin"}) {
            files.push_back(std::string("Channel/") + table + suffix);
        }
    }
    return files;
}

void SampleMedium::create(const std::string& folder) {
    const std::filesystem::path root(folder);
    for (const auto& file : credentialFiles()) writeFile(root / file, "sample CI+ credential " + file + "\n");
    for (const auto& file : channelFiles()) writeFile(root / file, "sample channel table " + file + "\n");
}
