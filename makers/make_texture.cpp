// Compiles one readable preset source (the format of PresetSource.h) into a
// .texture file: the preset image, byte for byte.
//
//   make_texture <in.preset> <out.texture>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "makers/PresetSource.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_texture <in.preset> <out.texture>\n");
        return 2;
    }
    // The image is stored as the host lays out the struct; the file format is little-endian.
    const std::uint32_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    if (first != 1) {
        std::fprintf(stderr, "make_texture: needs a little-endian host\n");
        return 1;
    }
    static kivander::PresetImage image;
    try {
        std::ifstream in(argv[1]);
        if (!in) throw kivander::presets::ParseError{std::string(argv[1]) + ": cannot open the file"};
        kivander::presets::PresetParser(argv[1], image).parse(in);
    } catch (const kivander::presets::ParseError& e) {
        std::fprintf(stderr, "%s\n", e.message.c_str());
        return 2;
    }
    // Written beside the target and renamed, so a failed run leaves no partial file.
    const std::string out = argv[2], part = out + ".part";
    std::FILE* f = std::fopen(part.c_str(), "wb");
    bool ok = f != nullptr && std::fwrite(&image, sizeof image, 1, f) == 1;
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    if (!ok || std::rename(part.c_str(), out.c_str()) != 0) {
        std::perror(("make_texture: cannot write " + out).c_str());
        std::remove(part.c_str());
        return 1;
    }
    return 0;
}
